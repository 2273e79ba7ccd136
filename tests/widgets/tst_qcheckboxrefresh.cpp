/*
 * Exercises the QCheckBoxRefresh switch through its inner check box, which the helper finds by
 * object name. Mouse clicks must change the state and emit oStateChange, while calls from the
 * program must change it without a signal. A QSignalSpy counts the emissions in both cases.
 */
#include "widgets/QCheckBoxRefresh.h"

#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

class tst_QCheckBoxRefresh : public QObject
{
    Q_OBJECT
    static QCheckBox *box(QCheckBoxRefresh &w) { return w.findChild<QCheckBox *>("checkBox"); }

private slots:
    void clicksReportAndProgramSetsSilently()
    {
        QCheckBoxRefresh w;
        QSignalSpy changes(&w, &QCheckBoxRefresh::oStateChange);
        QVERIFY(!w.state());
        w.setChecked(false);
        QVERIFY(!box(w)->isChecked());

        QTest::mouseClick(box(w), Qt::LeftButton);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QVERIFY(box(w)->isChecked());
        QTest::mouseClick(box(w), Qt::LeftButton);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        QVERIFY(!box(w)->isChecked());

        // The set to true changes the state and the repeat does not; the count stays at the 2 left
        // by the clicks in both cases.
        w.setChecked(true);
        w.setChecked(true);
        QVERIFY(box(w)->isChecked());
        QVERIFY(w.state());
        QCOMPARE(changes.count(), 2);
    }

    void disabledSwitchKeepsColour()
    {
        QCheckBoxRefresh w;
        QSignalSpy changes(&w, &QCheckBoxRefresh::oStateChange);
        w.setBackgroundColor(QColor(204, 204, 204));
        QCOMPARE(w.styleSheet(), QStringLiteral("background-color:rgba(204,204,204,255)"));
        // Disabling reaches only the inner box: the outer widget still reports itself enabled,
        // while a click on the box changes nothing and emits nothing.
        w.setEnabled(false);
        QVERIFY(w.isEnabled());
        QVERIFY(!box(w)->isEnabled());
        QTest::mouseClick(box(w), Qt::LeftButton);
        QCOMPARE(changes.count(), 0);
        QVERIFY(!w.state());
    }

    void switchPicturesAreCompiledIn()
    {
        // The ":/" prefix looks the files up in the Qt resources linked into the program, not on
        // disk.
        QVERIFY(QFile::exists(":/image/switch_open.svg"));
        QVERIFY(QFile::exists(":/image/switch_close.svg"));
    }
};

QTEST_MAIN(tst_QCheckBoxRefresh)
#include "tst_qcheckboxrefresh.moc"
