/*
 * Checks how typed text is turned into a number and compared with a range or a bit length.
 * ValueRange::read takes explicit limits and a base, while readBits derives the limit from the
 * item's width. Both tell text that is no number from a number that is too small or too large, and
 * both are run from data tables.
 */
#include "model/ValueRange.h"

#include <QtTest>

// What a typed value must be before anything is sent: a number, and one its item holds. Texts
// that plain integer parsing would turn into 0 or cut to fewer bits are the cases that matter.
class tst_ValueRange : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void itemBits_data();
    void itemBits();
};

void tst_ValueRange::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("base");
    QTest::addColumn<qlonglong>("minimum");
    QTest::addColumn<qlonglong>("maximum");
    QTest::addColumn<int>("check");
    QTest::addColumn<qlonglong>("value");
    // Stored as int because the check column is an int, which spares a cast in each row.
    const int fits = ValueRange::Fits, nan = ValueRange::NotANumber, out = ValueRange::OutOfRange;
    QTest::newRow("inside") << "1500" << 10 << 201ll << 2999ll << fits << 1500ll;
    QTest::newRow("blanks around") << " 201 " << 10 << 201ll << 2999ll << fits << 201ll;
    QTest::newRow("last") << "2999" << 10 << 201ll << 2999ll << fits << 2999ll;
    QTest::newRow("below") << "200" << 10 << 201ll << 2999ll << out << 0ll;
    QTest::newRow("above, cut to 16 bits it would fit") << "99999" << 10 << 201ll << 2999ll << out << 0ll;
    QTest::newRow("negative") << "-1" << 10 << 0ll << 128ll << out << 0ll;
    // 2^64 - 1 does not fit a signed 64-bit integer, yet the answer must be out of range, not "not
    // a number".
    QTest::newRow("past 64 bits is still a number") << "18446744073709551615" << 10 << 0ll << 128ll << out << 0ll;
    QTest::newRow("letters") << "abc" << 10 << 0ll << 128ll << nan << 0ll;
    QTest::newRow("empty") << "" << 10 << 0ll << 128ll << nan << 0ll;
    QTest::newRow("fraction") << "1.5" << 10 << 0ll << 128ll << nan << 0ll;
    QTest::newRow("digits then letters") << "12a" << 10 << 0ll << 128ll << nan << 0ll;
    QTest::newRow("hexadecimal with prefix") << "0xBEEF" << 16 << 0ll << 0xFFFFll << fits << 0xBEEFll;
    QTest::newRow("hexadecimal without") << "ffff" << 16 << 0ll << 0xFFFFll << fits << 0xFFFFll;
    QTest::newRow("hexadecimal garbage") << "0xZZ" << 16 << 0ll << 0xFFFFll << nan << 0ll;
    QTest::newRow("prefix alone") << "0x" << 16 << 0ll << 0xFFFFll << nan << 0ll;
}

void tst_ValueRange::read()
{
    QFETCH(QString, text);
    QFETCH(int, base);
    QFETCH(qlonglong, minimum);
    QFETCH(qlonglong, maximum);
    QFETCH(qlonglong, value);
    // The rows that fail expect 0, so a rejected text must not leave a partly parsed number here.
    qint64 number = 0;
    QTEST(int(ValueRange::read(text, minimum, maximum, &number, base)), "check");
    QCOMPARE(qlonglong(number), value);
}

void tst_ValueRange::itemBits_data()
{
    QTest::addColumn<int>("bitLength");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("check");
    const int fits = ValueRange::Fits, out = ValueRange::OutOfRange;
    QTest::newRow("8 bits hold 255") << 8 << "255" << fits;
    QTest::newRow("8 bits do not hold 256") << 8 << "256" << out;
    QTest::newRow("1 bit") << 1 << "2" << out;
    QTest::newRow("32 bits hold every unsigned value") << 32 << "4294967295" << fits;
    QTest::newRow("32 bits do not hold 2^32") << 32 << "4294967296" << out;
    // With 0 bits the largest value is 0, so 1 is already too much.
    QTest::newRow("no bits hold nothing but 0") << 0 << "1" << out;
    QTest::newRow("16 bits, text") << 16 << "abc" << int(ValueRange::NotANumber);
}

void tst_ValueRange::itemBits()
{
    QFETCH(int, bitLength);
    QFETCH(QString, text);
    // No accepted row yields 7, so finding it afterwards shows that readBits left the output
    // alone.
    quint32 value = 7;
    const ValueRange::Check check = ValueRange::readBits(text, bitLength, &value);
    QTEST(int(check), "check");
    if (check == ValueRange::Fits)
        QCOMPARE(QString::number(value), text);
    else
        QCOMPARE(value, 7u); // untouched
    QCOMPARE(ValueRange::fitsBits(ValueRange::bitsMax(bitLength), bitLength), true);
    // Widened before adding: at 32 bits, 4294967295 + 1 would wrap to 0 in 32-bit arithmetic, and
    // 0 fits.
    QCOMPARE(ValueRange::fitsBits(quint64(ValueRange::bitsMax(bitLength)) + 1, bitLength), false);
}

// These are plain function calls without events, so no application object is created.
QTEST_APPLESS_MAIN(tst_ValueRange)
#include "tst_valuerange.moc"
