/*
 * Drives small input widgets with synthetic mouse, wheel and key events and reads the outcome from
 * signal spies or from the widget's own state. Each slot builds its widgets on the stack, so no
 * click state, text or selection carries over to the next slot. The exception is the registry
 * checked in the last slot, one instance for the whole process.
 */
#include "widgets/dialogs/mainWindowManagement.h"
#include "widgets/MyWidgets.h"

#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class tst_MyWidgets : public QObject
{
    Q_OBJECT
private slots:
    void labelTogglesOnEveryRelease()
    {
        MyLabel label;
        QSignalSpy clicks(&label, &MyLabel::sigClick);
        QSignalSpy doubles(&label, &MyLabel::sigDoubleClick);
        // Releases without a press are enough to toggle the label. The state starts false, so
        // three releases report true, false, true, and each one emits sigDoubleClick as well.
        for (int i = 0; i < 3; ++i)
            QTest::mouseRelease(&label, Qt::LeftButton);
        QCOMPARE(clicks.count(), 3);
        QCOMPARE(clicks.at(0).at(0).toBool(), true);
        QCOMPARE(clicks.at(1).at(0).toBool(), false);
        QCOMPARE(clicks.at(2).at(0).toBool(), true);
        QCOMPARE(doubles.count(), 3);
        QCOMPARE(doubles.at(0).at(0).toInt(), 1);

        // Three toggles left the state true. Without this reset the next release would report
        // false; after it, true.
        label.setClickState(false);
        QCOMPARE(clicks.count(), 3); // silent
        QTest::mouseRelease(&label, Qt::LeftButton);
        QCOMPARE(clicks.last().at(0).toBool(), true);
    }

    void labelSwallowsDoubleClick()
    {
        MyLabel label;
        QSignalSpy clicks(&label, &MyLabel::sigClick);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        // Qt creates events as accepted, so the flag is cleared first; otherwise the check below
        // would pass even if nothing handled the event.
        dbl.setAccepted(false);
        QApplication::sendEvent(&label, &dbl);
        QVERIFY(dbl.isAccepted());
        QCOMPARE(clicks.count(), 0);
    }

    void lineEditRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("0") << "0" << true;
        QTest::newRow("512") << "512" << true;
        QTest::newRow("513") << "513" << false;
        QTest::newRow("-1") << "-1" << false;
        QTest::newRow("letters") << "ab" << false;
    }
    void lineEditRange()
    {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        MyLineEdit edit;
        int pos = 0;
        // Intermediate counts as refused here just like Invalid, so a false row does not tell
        // which of the two the validator returned.
        QCOMPARE(edit.validator()->validate(text, pos) == QValidator::Acceptable, acceptable);
    }

    void lineEditPressDoesNotPlaceCursor()
    {
        MyLineEdit edit;
        edit.setText("123");
        edit.setCursorPosition(3);
        QSignalSpy pressed(&edit, &MyLineEdit::sigPressEvent);
        // A press at x = 2 would move a plain line edit's cursor towards the start of "123"; here
        // it must stay at 3.
        QTest::mousePress(&edit, Qt::LeftButton, {}, QPoint(2, edit.height() / 2));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(edit.cursorPosition(), 3);
    }

    // An ignored wheel event is what lets Qt hand it on to the scrolled view around the box.
    void comboWheelKeepsValueAndIsIgnored()
    {
        QScrollArea area;
        auto *inner = new QWidget;
        auto *layout = new QVBoxLayout(inner);
        auto *combo = new MyComboBox;
        combo->addItems({"a", "b", "c"});
        layout->addWidget(combo);
        // Makes the content far taller than the 200 pixel view, so there is something to scroll.
        // The layout is filled before setWidget, which takes ownership of inner.
        layout->addSpacing(2000);
        area.setWidget(inner);
        area.resize(200, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        const QPoint at = combo->rect().center();
        // One notch down, which would normally move a combo box from "a" to "b".
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(!wheel.isAccepted());
    }

    void buttonIgnoresKeys()
    {
        MyButton button;
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QTest::keyClick(&button, Qt::Key_Space);
        QTest::keyClick(&button, Qt::Key_Return);
        QCOMPARE(clicked.count(), 0);
        // Shows that the button still clicks, so the zero above comes from the keys being ignored.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void registryStartsEmptyAndIsOne()
    {
        mainWindowManagement *r = mainWindowManagement::instance();
        QCOMPARE(r, mainWindowManagement::instance());
        // Holds only while no earlier slot in this program fills the shared instance.
        QVERIFY(!r->loading && !r->mainWindow && !r->tabWidget && !r->projectView
                && !r->productView);
    }
};

QTEST_MAIN(tst_MyWidgets)
#include "tst_mywidgets.moc"
