/*
 * Checks the widgets that the ParameterEditors factories build: their pinned or plain class, their
 * starting text, what their validators accept and which entry a choice box shows. The data-driven
 * tests get their rows from the slot of the same name ending in _data, and Qt Test runs the test
 * body once per row. Validators are asked directly through validate(), so no widget has to be
 * shown or typed into. Each factory result is held in a unique_ptr, because the widgets are
 * created here without a parent that would delete them.
 */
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
    void wideKeyedChoice_data();
    void wideKeyedChoice();
    void digitsTyping_data();
    void digitsTyping();
    void onOffSwitch();
};

// Pinned editors ignore the press and the wheel; plain ones are the standard widgets.
void tst_ParameterEditors::looks()
{
    // numberEdit gives the plain widget unless Pinned is passed, while choiceBox further down
    // gives the pinned one unless Plain is passed. The casts tell the two looks apart by class.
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
    // Index -1 is a valid request: the box keeps its entries but none of them is current.
    std::unique_ptr<QComboBox> none(ParameterEditors::choiceBox(texts, -1, ParameterEditors::Plain));
    QVERIFY(!qobject_cast<MyComboBox *>(none.get()));
    QCOMPARE(none->currentIndex(), -1);
}

void tst_ParameterEditors::speedTyping_data()
{
    // The state column holds an int, so the enumerator is cast here and the validator's answer is
    // cast in the test before the two are compared.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("0") << "0" << int(QValidator::Acceptable);
    QTest::newRow("99") << "99" << int(QValidator::Acceptable);
    QTest::newRow("100") << "100" << int(QValidator::Acceptable);
    QTest::newRow("101") << "101" << int(QValidator::Invalid);
    // Invalid rather than Intermediate means the keystroke itself is refused, so a second digit
    // after a leading 0 never gets into the field.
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
    // validate() takes the text and the cursor position by non-const reference, so both must be
    // variables.
    int position = 0;
    QCOMPARE(int(edit->validator()->validate(text, position)), state);
}

void tst_ParameterEditors::keyedChoice_data()
{
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<int>("index");
    QTest::newRow("key 3") << QVariant(3) << 1;
    // The key may arrive as text: "7" converts to 7, which is the last of the sorted keys 0, 3, 7
    // and so index 2.
    QTest::newRow("key as text") << QVariant(QStringLiteral("7")) << 2;
    QTest::newRow("no such key") << QVariant(4) << -1;
    // "B" is the shown text of key 3, yet it must select nothing: the box matches on keys, not on
    // texts.
    QTest::newRow("not a number") << QVariant(QStringLiteral("B")) << -1;
    // An invalid QVariant would convert to 0, which is the key of entry "A". The expected -1 makes
    // sure that a missing key is not taken for key 0.
    QTest::newRow("no key") << QVariant() << -1;
}

// Each entry carries its key, in the enumeration's order; the shown entry is the key's.
void tst_ParameterEditors::keyedChoice()
{
    QFETCH(QVariant, key);
    QFETCH(int, index);
    // The keys are listed out of order on purpose. QMap sorts them to 0, 3, 7, so "A" is expected
    // at index 0 and key 7 at index 2.
    const QMap<int, QString> enumeration{{7, QStringLiteral("C")}, {0, QStringLiteral("A")}, {3, QStringLiteral("B")}};
    std::unique_ptr<QComboBox> box(ParameterEditors::keyedChoiceBox(enumeration, key));
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QStringLiteral("A"));
    QCOMPARE(box->itemData(2).toInt(), 7);
    QCOMPARE(box->currentIndex(), index);
}

void tst_ParameterEditors::wideKeyedChoice_data()
{
    QTest::addColumn<quint64>("key");
    QTest::addColumn<int>("index");
    // The indexes follow the sorted keys of the test's map: 0, 2, 2^32 - 1 and 2^32 + 5 stand at
    // 0, 1, 2 and 3.
    QTest::newRow("0") << quint64(0) << 0;
    QTest::newRow("2^32 - 1") << quint64(0xFFFFFFFFull) << 2;
    QTest::newRow("above 32 bits") << quint64(0x100000005ull) << 3;
    // The low 32 bits of the key above: the box must not match on a narrowed key.
    QTest::newRow("narrowed twin") << quint64(5) << -1;
    QTest::newRow("no such key") << quint64(7) << -1;
}

// Keys beyond an int stay whole: carried as qulonglong, kept in order and matched exactly.
void tst_ParameterEditors::wideKeyedChoice()
{
    QFETCH(quint64, key);
    QFETCH(int, index);
    // Key 2 has an empty text and must still get an entry of its own; dropping it would shift the
    // indexes of the two large keys.
    const QMap<quint64, QString> choices{{0x100000005ull, QStringLiteral("wide")},
                                         {0xFFFFFFFFull, QStringLiteral("top")},
                                         {0, QStringLiteral("zero (0)")},
                                         {2, QString()}};
    std::unique_ptr<QComboBox> box(ParameterEditors::keyedChoiceBox(choices, key));
    QVERIFY(!qobject_cast<MyComboBox *>(box.get()));
    QCOMPARE(box->count(), 4);
    QCOMPARE(box->itemText(0), QStringLiteral("zero (0)"));
    QCOMPARE(box->itemText(1), QString());
    // The stored type is checked as well as the value, because toULongLong() would also convert a
    // narrower type and so hide a change of type.
    QCOMPARE(box->itemData(2).userType(), int(QMetaType::ULongLong));
    QCOMPARE(box->itemData(2).toULongLong(), 0xFFFFFFFFull);
    QCOMPARE(box->itemData(3).toULongLong(), 0x100000005ull);
    QCOMPARE(box->currentIndex(), index);
}

void tst_ParameterEditors::digitsTyping_data()
{
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    // The limit is on the number of digits, not on the value: 4294967296 no longer fits 32 bits
    // but has ten digits, so it is accepted.
    QTest::newRow("ten: 2^32") << 10 << "4294967296" << int(QValidator::Acceptable);
    QTest::newRow("ten: leading zero") << 10 << "0000000007" << int(QValidator::Acceptable);
    QTest::newRow("ten: eleven digits") << 10 << "12345678901" << int(QValidator::Invalid);
    // Blank is Intermediate: the user may clear the field and go on typing, but the content does
    // not count as finished.
    QTest::newRow("ten: blank") << 10 << "" << int(QValidator::Intermediate);
    QTest::newRow("ten: sign") << 10 << "-1" << int(QValidator::Invalid);
    QTest::newRow("ten: plus") << 10 << "+1" << int(QValidator::Invalid);
    QTest::newRow("ten: hex") << 10 << "0x1F" << int(QValidator::Invalid);
    QTest::newRow("ten: space") << 10 << "1 2" << int(QValidator::Invalid);
    QTest::newRow("three: 999") << 3 << "999" << int(QValidator::Acceptable);
    QTest::newRow("three: 1000") << 3 << "1000" << int(QValidator::Invalid);
}

// A digits field takes up to its count of decimal digits and nothing else; it is a plain field.
void tst_ParameterEditors::digitsTyping()
{
    QFETCH(int, digits);
    QFETCH(QString, text);
    QFETCH(int, state);
    std::unique_ptr<QLineEdit> edit(ParameterEditors::digitsEdit(QStringLiteral("42"), digits));
    QVERIFY(!qobject_cast<MyLineEdit *>(edit.get()));
    QCOMPARE(edit->text(), QStringLiteral("42"));
    QVERIFY(edit->toolTip().isEmpty());
    QVERIFY(edit->validator());
    int position = 0;
    QCOMPARE(int(edit->validator()->validate(text, position)), state);
    // The same row runs against the pinned variant, so both looks must validate alike. The empty
    // starting text has no influence, since validate() gets its own text.
    std::unique_ptr<QLineEdit> pinned(ParameterEditors::digitsEdit(QString(), digits, ParameterEditors::Pinned));
    QVERIFY(qobject_cast<MyLineEdit *>(pinned.get()));
    QCOMPARE(int(pinned->validator()->validate(text, position)), state);
}

void tst_ParameterEditors::onOffSwitch()
{
    // Both start values are tried, and the inner check box, found by its object name, has to agree
    // with state(). The colour is expected as a style sheet with its alpha written out, 255 for an
    // opaque QColor.
    for (bool on : {false, true}) {
        std::unique_ptr<QCheckBoxRefresh> toggle(ParameterEditors::onOffSwitch(on, QColor(10, 20, 30)));
        QCOMPARE(toggle->state(), on);
        QCOMPARE(toggle->findChild<QCheckBox *>(QStringLiteral("checkBox"))->isChecked(), on);
        QCOMPARE(toggle->styleSheet(), QStringLiteral("background-color:rgba(10,20,30,255)"));
    }
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included below it;
// without that include the meta-object code would be missing at link time.
QTEST_MAIN(tst_ParameterEditors)
#include "tst_parametereditors.moc"
