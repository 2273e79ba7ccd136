/*
 * Checks the ZarnBase helpers that turn configuration text into codes, and item values into
 * numbers or text. The conversions depend on the value's dataType; bitLength matters for Bits, and
 * groupClass decides the byte order of 32-bit reads. makeValue() fills these fields, and the
 * table-driven tests run once for each row that the slot with the same name plus _data supplies.
 * Numbers are stored high byte first, but 16-bit reads start with the low byte, so writing and
 * reading are not always inverse.
 */
#include "model/ItemInfo.h"

#include <QtTest>

namespace {

// The default group is one where 32-bit values are read high byte first; pass GROUP_CONFIG_DATA
// for the other order. The length is narrowed to 8 bits, so it must stay below 256.
ItemValue makeValue(int dataType, const QByteArray &bytes, int bitLength = 0, int groupClass = GROUP_OUTPUT_PDO)
{
    ItemValue value;
    value.dataType = dataType;
    value.bytes = bytes;
    value.bitLength = quint8(bitLength);
    value.groupClass = groupClass;
    return value;
}

} // namespace

class TestItemValue : public QObject
{
    Q_OBJECT
private slots:
    void dataTypeFromName_data();
    void dataTypeFromName();
    void indexClassFromText_data();
    void indexClassFromText();
    void styleAndRoleFromText();
    void roleIsARegisteredMetaType();
    void setValueFromInt_data();
    void setValueFromInt();
    void valueToInt_data();
    void valueToInt();
    void valueToText_data();
    void valueToText();
    void sixteenBitValuesComeBackSwapped();
};

void TestItemValue::dataTypeFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::newRow("BOOL") << "BOOL" << 0;
    QTest::newRow("Bits") << "Bits" << 1;
    QTest::newRow("CHAR") << "CHAR" << 2;
    QTest::newRow("INT") << "INT" << 3;
    QTest::newRow("UINT") << "UINT" << 4;
    QTest::newRow("DINT") << "DINT" << 5;
    QTest::newRow("UDINT") << "UDINT" << 6;
    QTest::newRow("STRING") << "STRING" << 7;
    QTest::newRow("STRING_SN") << "STRING_SN" << 8;
    // Case and blanks count in the comparison. A name that does not match gives 10, a type that
    // setValueFromInt() leaves unchanged and valueToInt() reads as 0.
    QTest::newRow("lower-case bool") << "bool" << 10;
    QTest::newRow("Int") << "Int" << 10;
    QTest::newRow("BITS") << "BITS" << 10;
    QTest::newRow("STRING with a blank") << "STRING " << 10;
    QTest::newRow("empty") << "" << 10;
    QTest::newRow("unknown") << "REAL" << 10;
}

void TestItemValue::dataTypeFromName()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QCOMPARE(ZarnBase::dataTypeFromName(name), code);
}

void TestItemValue::indexClassFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("groupClass");
    QTest::newRow("#x8000") << "#x8000" << 0x8000;
    QTest::newRow("#xF800") << "#xF800" << 0xF800;
    QTest::newRow("#xf900") << "#xf900" << 0xF900;
    QTest::newRow("#X4000 upper-case X") << "#X4000" << 0x4000;
    // Here the index has to be the whole text: a further digit or a blank leads to the fallback
    // 0x1A01.
    QTest::newRow("#x4000 with a further digit") << "#x40001" << 0x1A01;
    QTest::newRow("#x8000 with a blank") << "#x8000 " << 0x1A01;
    // #x1600 and #x1A00 are found inside a longer text, so a suffix or prefix does not matter. If
    // both occur, #x1600 wins even when it stands second.
    QTest::newRow("#x1600:01") << "#x1600:01" << 0x1600;
    QTest::newRow("#x1A00 inside") << "obj#x1A00" << 0x1A00;
    QTest::newRow("#x1600 before #x1a00") << "#x1a00#x1600" << 0x1600;
    QTest::newRow("empty") << "" << 0x1A01;
    QTest::newRow("decimal") << "16384" << 0x1A01;
}

void TestItemValue::indexClassFromText()
{
    QFETCH(QString, text);
    QFETCH(int, groupClass);
    QCOMPARE(ZarnBase::indexClassFromText(text), groupClass);
}

void TestItemValue::styleAndRoleFromText()
{
    QCOMPARE(ZarnBase::styleFromText("ComboBox_Label"), int(STYLE_COMBOBOX_LABEL));
    QCOMPARE(ZarnBase::styleFromText("CIRLEBTN"), int(STYLE_CIRLEBTN));
    QCOMPARE(ZarnBase::styleFromText("LineEdit"), int(STYLE_LINEEDIT));
    // Text that matches no style falls back to a label, and an unknown or empty role to
    // PARAM_OTHER.
    QCOMPARE(ZarnBase::styleFromText("spinbox"), int(STYLE_LABEL));
    QCOMPARE(ZarnBase::paramTypeFromText("SID"), int(PARAM_SID));
    QCOMPARE(ZarnBase::paramTypeFromText("Output"), int(PARAM_OUTPUT));
    QCOMPARE(ZarnBase::paramTypeFromText("uuid"), int(PARAM_UUID));
    QCOMPARE(ZarnBase::paramTypeFromText("status"), int(PARAM_OTHER));
    QCOMPARE(ZarnBase::paramTypeFromText(""), int(PARAM_OTHER));
}

// A queued connection looks up its argument types by name at run time, and an unregistered name
// yields QMetaType::UnknownType. The name therefore has to lead to the same id as the type itself.
void TestItemValue::roleIsARegisteredMetaType()
{
    // The views pass roles in queued signals.
    QCOMPARE(QMetaType::type("XML_ItemParamType"), qMetaTypeId<XML_ItemParamType>());
    QVERIFY(QMetaType::isRegistered(qMetaTypeId<XML_ItemParamType>()));
}

void TestItemValue::setValueFromInt_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("bitLength");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("BOOL keeps bit 0") << 0 << 0 << 6 << QByteArray::fromHex("00");
    QTest::newRow("BOOL odd") << 0 << 0 << 3 << QByteArray::fromHex("01");
    QTest::newRow("Bits 3") << 1 << 3 << 0xFF << QByteArray::fromHex("07");
    QTest::newRow("Bits 8") << 1 << 8 << 0x1FF << QByteArray::fromHex("ff");
    // Bits occupy one byte, so widths 1..8 work as a mask, such as 0xFF & 7 = 07 for width 3.
    // Widths 0 and 9 fall outside and store a zero byte.
    QTest::newRow("Bits 0") << 1 << 0 << 0xFF << QByteArray::fromHex("00");
    QTest::newRow("Bits 9") << 1 << 9 << 0xFF << QByteArray::fromHex("00");
    // 258 is 0x0102, and CHAR keeps just the low byte. The wider types below store all their
    // bytes, high byte first, so UINT gives 01 02.
    QTest::newRow("CHAR 258") << 2 << 0 << 258 << QByteArray::fromHex("02");
    QTest::newRow("INT -2") << 3 << 0 << -2 << QByteArray::fromHex("fffe");
    QTest::newRow("UINT 258") << 4 << 0 << 258 << QByteArray::fromHex("0102");
    QTest::newRow("DINT -2") << 5 << 0 << -2 << QByteArray::fromHex("fffffffe");
    QTest::newRow("UDINT 258") << 6 << 0 << 258 << QByteArray::fromHex("00000102");
    QTest::newRow("STRING unchanged") << 7 << 0 << 258 << QByteArray("abc");
    QTest::newRow("unknown unchanged") << 10 << 0 << 258 << QByteArray("abc");
}

void TestItemValue::setValueFromInt()
{
    QFETCH(int, dataType);
    QFETCH(int, bitLength);
    QFETCH(int, number);
    QFETCH(QByteArray, bytes);
    // Starting from three bytes shows that a numeric type replaces both content and length, while
    // STRING and the unknown type leave "abc" in place.
    ItemValue value = makeValue(dataType, "abc", bitLength);
    ZarnBase::setValueFromInt(value, number);
    QCOMPARE(value.bytes.toHex(), bytes.toHex());
}

void TestItemValue::valueToInt_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("bitLength");
    QTest::addColumn<int>("groupClass");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("number");

    const int other = GROUP_OUTPUT_PDO;
    const int config = GROUP_CONFIG_DATA;
    QTest::newRow("empty value") << 4 << 0 << other << QByteArray() << 0;
    QTest::newRow("BOOL 0xFE") << 0 << 0 << other << QByteArray::fromHex("fe") << 0;
    QTest::newRow("BOOL 0x03") << 0 << 0 << other << QByteArray::fromHex("03") << 1;
    QTest::newRow("Bits 0xFF width 3") << 1 << 3 << other << QByteArray::fromHex("ff") << 7;
    QTest::newRow("Bits 0xFF width 0") << 1 << 0 << other << QByteArray::fromHex("ff") << 0;
    QTest::newRow("Bits 0xFF width 12") << 1 << 12 << other << QByteArray::fromHex("ff") << 0;
    QTest::newRow("CHAR 0xFF") << 2 << 0 << other << QByteArray::fromHex("ff") << 255;
    QTest::newRow("INT FE FF") << 3 << 0 << other << QByteArray::fromHex("feff") << -2;
    // A missing second byte counts as zero, so 80 becomes 0x0080 = 128 and not -128. The sign
    // comes from bit 15, as in FE FF, which is 0xFFFE = -2.
    QTest::newRow("INT single 0x80") << 3 << 0 << other << QByteArray::fromHex("80") << 128;
    QTest::newRow("UINT FE FF") << 4 << 0 << other << QByteArray::fromHex("feff") << 65534;
    QTest::newRow("UINT three bytes") << 4 << 0 << other << QByteArray::fromHex("010203") << 0x0201;
    // Outside the configuration group the first byte is the highest and missing bytes at the end
    // are zero. Inside it the first byte is the lowest: 1 + 2 * 256 = 513.
    QTest::newRow("DINT 01 02 outside config") << 5 << 0 << other << QByteArray::fromHex("0102") << 0x01020000;
    QTest::newRow("DINT 01 02 in config") << 5 << 0 << config << QByteArray::fromHex("0102") << 513;
    QTest::newRow("DINT one byte outside config") << 5 << 0 << other << QByteArray::fromHex("01") << 0x01000000;
    QTest::newRow("UDINT four bytes") << 6 << 0 << other << QByteArray::fromHex("01020304") << 0x01020304;
    QTest::newRow("UDINT five bytes in config") << 6 << 0 << config << QByteArray::fromHex("0102030405")
                                                << 0x04030201;
    QTest::newRow("DINT negative") << 5 << 0 << other << QByteArray::fromHex("fffffffe") << -2;
    QTest::newRow("STRING") << 7 << 0 << other << QByteArray("12") << 0;
    QTest::newRow("unknown") << 10 << 0 << other << QByteArray::fromHex("01") << 0;
}

void TestItemValue::valueToInt()
{
    QFETCH(int, dataType);
    QFETCH(int, bitLength);
    QFETCH(int, groupClass);
    QFETCH(QByteArray, bytes);
    QFETCH(int, number);
    QCOMPARE(ZarnBase::valueToInt(makeValue(dataType, bytes, bitLength, groupClass)), number);
}

void TestItemValue::valueToText_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("BOOL without bytes") << 0 << QByteArray() << "FALSE";
    QTest::newRow("BOOL set") << 0 << QByteArray::fromHex("01") << "TRUE";
    QTest::newRow("BOOL 0x02") << 0 << QByteArray::fromHex("02") << "FALSE";
    QTest::newRow("CHAR empty") << 2 << QByteArray() << "0";
    QTest::newRow("INT -2") << 3 << QByteArray::fromHex("feff") << "-2";
    QTest::newRow("UINT 65534") << 4 << QByteArray::fromHex("feff") << "65534";
    QTest::newRow("DINT -2") << 5 << QByteArray::fromHex("fffffffe") << "-2";
    // As an int these four bytes are -1, so the text needs an unsigned reading of them.
    QTest::newRow("UDINT all ones") << 6 << QByteArray::fromHex("ffffffff") << "4294967295";
    // The length is passed because the constructor would otherwise stop at the embedded zero and
    // drop the two characters after it.
    QTest::newRow("STRING up to zero") << 7 << QByteArray("normal\0xx", 9) << "normal";
    // A lone E9 is not valid UTF-8, so the expected text comes out only if the bytes are decoded
    // as Latin-1.
    QTest::newRow("STRING Latin-1") << 7 << QByteArray("\xe9t\xe9") << QString::fromLatin1("\xe9t\xe9");
    QTest::newRow("STRING_SN") << 8 << QByteArray::fromHex("0abc") << "0ABC";
    // The first byte is printed as a character and the others as signed decimals joined by dots,
    // hence FF as -1 below. Two dashes after the letter are a special case: they are shown without
    // the letter and not as 45.45.
    QTest::newRow("version V 1 2 3") << 9 << QByteArray("V\x01\x02\x03") << "V1.2.3";
    QTest::newRow("version negative byte") << 9 << QByteArray("A\x01\xff") << "A1.-1";
    QTest::newRow("version with --") << 9 << QByteArray("V--") << "--";
    QTest::newRow("version one byte") << 9 << QByteArray("V") << "V";
    QTest::newRow("version empty") << 9 << QByteArray() << "";
    QTest::newRow("unknown") << 10 << QByteArray("abc") << "";
}

void TestItemValue::valueToText()
{
    QFETCH(int, dataType);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(ZarnBase::valueToText(makeValue(dataType, bytes)), text);
}

void TestItemValue::sixteenBitValuesComeBackSwapped()
{
    // Stored high byte first, read low byte first: process data carries 16-bit values in this
    // order, so the pair must stay as it is.
    ItemValue value = makeValue(ITEM_UINT, QByteArray());
    ZarnBase::setValueFromInt(value, 1);
    QCOMPARE(value.bytes.toHex(), QByteArray("0001"));
    // The bytes 00 01 read from the low end give 0 + 1 * 256.
    QCOMPARE(ZarnBase::valueToInt(value), 256);
    // 32-bit values round-trip outside the configuration group.
    value = makeValue(ITEM_UDINT, QByteArray());
    // In GROUP_CONFIG_DATA the same bytes would read as 0x04030201.
    ZarnBase::setValueFromInt(value, 0x01020304);
    QCOMPARE(ZarnBase::valueToInt(value), 0x01020304);
}

QTEST_GUILESS_MAIN(TestItemValue)
#include "tst_itemvalue.moc"
