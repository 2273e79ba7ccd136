#include "widgets/MyWidgets.h"
#include "widgets/ParameterEditors.h"
#include "widgets/QCheckBoxRefresh.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QValidator>
#include <QtTest>

#include <memory>

class tst_ParameterEditors : public QObject
{
    Q_OBJECT

private slots:
    void looks();
    void speedTyping_data();
    void speedTyping();
    void keyedChoice_data();
    void keyedChoice();
    void onOffSwitch();
};

// Pinned editors ignore the press and the wheel; plain ones are the standard widgets.
void tst_ParameterEditors::looks()
{
    std::unique_ptr<QLineEdit> pinned(ParameterEditors::numberEdit(QStringLiteral("12"), ParameterEditors::Pinned));
    std::unique_ptr<QLineEdit> plain(ParameterEditors::numberEdit(QStringLiteral("7")));
    QVERIFY(qobject_cast<MyLineEdit *>(pinned.get()));
    QVERIFY(!qobject_cast<MyLineEdit *>(plain.get()));
    QCOMPARE(pinned->text(), QStringLiteral("12"));
    QCOMPARE(plain->text(), QStringLiteral("7"));
    QVERIFY(!plain->validator());

    const QStringList texts{QStringLiteral("关"), QStringLiteral("开"), QStringLiteral("自动")};
    std::unique_ptr<QComboBox> box(ParameterEditors::choiceBox(texts, 2));
    QVERIFY(qobject_cast<MyComboBox *>(box.get()));
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->currentText(), QStringLiteral("自动"));
    std::unique_ptr<QComboBox> none(ParameterEditors::choiceBox(texts, -1, ParameterEditors::Plain));
    QVERIFY(!qobject_cast<MyComboBox *>(none.get()));
    QCOMPARE(none->currentIndex(), -1);
}

void tst_ParameterEditors::speedTyping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("0") << "0" << int(QValidator::Acceptable);
    QTest::newRow("99") << "99" << int(QValidator::Acceptable);
    QTest::newRow("100") << "100" << int(QValidator::Acceptable);
    QTest::newRow("101") << "101" << int(QValidator::Invalid);
    QTest::newRow("leading zero") << "05" << int(QValidator::Invalid);
    QTest::newRow("sign") << "-1" << int(QValidator::Invalid);
    QTest::newRow("letters") << "abc" << int(QValidator::Invalid);
}

// A speed field lets no number above 100 be typed, and says so in its tool tip.
void tst_ParameterEditors::speedTyping()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    std::unique_ptr<QLineEdit> edit(ParameterEditors::speedEdit(QStringLiteral("50")));
    QCOMPARE(edit->text(), QStringLiteral("50"));
    QCOMPARE(edit->toolTip(), QStringLiteral("请输入 0～100 的整数。"));
    QVERIFY(edit->validator());
    int position = 0;
    QCOMPARE(int(edit->validator()->validate(text, position)), state);
}

void tst_ParameterEditors::keyedChoice_data()
{
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<int>("index");
    QTest::newRow("key 3") << QVariant(3) << 1;
    QTest::newRow("key as text") << QVariant(QStringLiteral("7")) << 2;
    QTest::newRow("no such key") << QVariant(4) << -1;
    QTest::newRow("no key") << QVariant() << -1;
}

// Each entry carries its key, in the enumeration's order; the shown entry is the key's.
void tst_ParameterEditors::keyedChoice()
{
    QFETCH(QVariant, key);
    QFETCH(int, index);
    const QMap<int, QString> enumeration{{7, QStringLiteral("C")}, {0, QStringLiteral("A")}, {3, QStringLiteral("B")}};
    std::unique_ptr<QComboBox> box(ParameterEditors::keyedChoiceBox(enumeration, key));
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QStringLiteral("A"));
    QCOMPARE(box->itemData(2).toInt(), 7);
    QCOMPARE(box->currentIndex(), index);
}

void tst_ParameterEditors::onOffSwitch()
{
    for (bool on : {false, true}) {
        std::unique_ptr<QCheckBoxRefresh> toggle(ParameterEditors::onOffSwitch(on, QColor(10, 20, 30)));
        QCOMPARE(toggle->state(), on);
        QCOMPARE(toggle->findChild<QCheckBox *>(QStringLiteral("checkBox"))->isChecked(), on);
        QCOMPARE(toggle->styleSheet(), QStringLiteral("background-color:rgba(10,20,30,255)"));
    }
}

QTEST_MAIN(tst_ParameterEditors)
#include "tst_parametereditors.moc"
