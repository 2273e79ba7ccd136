/*
 * Checks the byte layouts exchanged with a module: the 22-byte RIDURURA, the 66-byte VUDOREDO and
 * the helpers that read and write bits in them. Multi-byte numbers lie low byte first. Both
 * records carry the area words at 2 and 4 and a 16-byte parameter field, which starts at 6 in the
 * short record and at 16 in the long one; widened() turns the first into the second. Parameter
 * access refuses a range that does not fit, whereas the Slave functions for process images cut it
 * off at the image end.
 */
#include "model/ModuleRecords.h"
#include "model/Slave.h"

#include <QtTest>

using namespace ModuleRecords;

class tst_ModuleRecords : public QObject
{
    Q_OBJECT

private slots:
    void areaWord_data();
    void areaWord();
    void parameterBits_data();
    void parameterBits();
    void parameterRange_data();
    void parameterRange();
    void readBits_data();
    void readBits();
    void writeBitsKeepsNeighboursAndImageEnd();
    void workedInfoReply();
    void widening();
    void resetPayload();
    void queuedRecords();
    void namedFields();
    void flagByte_data();
    void flagByte();
};

void tst_ModuleRecords::areaWord_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("field");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("addressBack");
    QTest::addColumn<int>("fieldBack");

    // A word is address * 128 + channels: 5 * 128 + 5 = 645 = 0x0285, stored as 85 02.
    QTest::newRow("address 5, 5 channels") << 5 << 5 << QByteArray::fromHex("8502") << 5 << 5;
    QTest::newRow("address 32, 9 channels") << 32 << 9 << QByteArray::fromHex("0910") << 32 << 9;
    QTest::newRow("byte unit start 128 is still bit 128") << 128 << 8 << QByteArray::fromHex("0840") << 128 << 8;
    QTest::newRow("last address, full field") << 511 << 127 << QByteArray::fromHex("ffff") << 511 << 127;
    // The address has 9 bits and the channel field 7. Larger numbers are cut and do not spill into
    // the other part: 520 - 512 = 8, and in the next row 129 - 128 = 1.
    QTest::newRow("520 wraps to 8") << 520 << 3 << QByteArray::fromHex("0304") << 8 << 3;
    QTest::newRow("field wraps in 7 bits") << 0 << 129 << QByteArray::fromHex("0100") << 0 << 1;
}

// The address field is a bit address whatever the address unit: a word read back gives what was put in.
void tst_ModuleRecords::areaWord()
{
    QFETCH(int, address);
    QFETCH(int, field);
    QFETCH(QByteArray, bytes);
    QFETCH(int, addressBack);
    QFETCH(int, fieldBack);

    RIDURURA record;
    // The qualifier is needed: inside this class areaWord names the test slot, which hides the
    // function brought in by the using directive.
    record.setInputWord(ModuleRecords::areaWord(address, field));
    record.setOutputWord(ModuleRecords::areaWord(address, field));
    QCOMPARE(record.toByteArray().mid(2, 2), bytes);
    QCOMPARE(record.toByteArray().mid(4, 2), bytes);

    const RIDURURA back = RIDURURA::fromBytes(record.toByteArray());
    QCOMPARE(areaAddress(back.inputWord()), addressBack);
    QCOMPARE(areaChannelField(back.outputWord()), fieldBack);
}

void tst_ModuleRecords::parameterBits_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("bit 0") << 0 << 1 << 1u << QByteArray::fromHex("01000000000000000000000000000000");
    QTest::newRow("bit 7, byte edge") << 7 << 1 << 1u << QByteArray::fromHex("80000000000000000000000000000000");
    QTest::newRow("bit 8, next byte") << 8 << 1 << 1u << QByteArray::fromHex("00010000000000000000000000000000");
    // Value 6 is 0, 1, 1 from its lowest bit up: bit 14 stays 0, bit 15 makes byte 1 80, and bit
    // 16 makes byte 2 01.
    QTest::newRow("3 bits across bytes 1 and 2") << 14 << 3 << 6u
                                                 << QByteArray::fromHex("00800100000000000000000000000000");
    QTest::newRow("bit 127") << 127 << 1 << 1u << QByteArray::fromHex("00000000000000000000000000000080");
    QTest::newRow("32 bits ending at 127") << 96 << 32 << 0x12345678u
                                           << QByteArray::fromHex("00000000000000000000000078563412");
    // 0x1ABCD is cut to 0xABCD and moved up 4 bits to 0xABCD0, which is D0 BC 0A from the low
    // byte.
    QTest::newRow("unaligned 16 bits, value cut to length") << 4 << 16 << 0x1ABCDu
                                                            << QByteArray::fromHex("d0bc0a00000000000000000000000000");
}

void tst_ModuleRecords::parameterBits()
{
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(quint32, value);
    QFETCH(QByteArray, field);

    RIDURURA record;
    QVERIFY(writeParameter(record.parameterField(), address, length, value));
    QCOMPARE(record.toByteArray().mid(RIDURURA::ParameterOffset), field);
    // Shifting a 32-bit number by 32 is undefined in C++, so the full length gets its mask
    // directly.
    const quint32 mask = length == 32 ? 0xFFFFFFFFu : (1u << length) - 1;
    QCOMPARE(readParameter(record.parameterField(), address, length), value & mask);
    // The widened record carries the field at 16..31, where an information record has it.
    QCOMPARE(readParameter(record.widened().parameterField(), address, length), value & mask);
}

void tst_ModuleRecords::parameterRange_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");

    // 96 + 32 = 128 ends exactly with the field, whose last bit is 127; starting at 97 the range
    // would need bit 128.
    QTest::newRow("32 bits at 96") << 96 << 32 << true;
    QTest::newRow("32 bits at 97") << 97 << 32 << false;
    QTest::newRow("length 0") << 0 << 0 << false;
    QTest::newRow("length 33") << 0 << 33 << false;
    QTest::newRow("bit 127") << 127 << 1 << true;
    QTest::newRow("bit 128") << 128 << 1 << false;
    QTest::newRow("negative") << -1 << 1 << false;
}

void tst_ModuleRecords::parameterRange()
{
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(bool, fits);

    RIDURURA record;
    const QByteArray before = record.toByteArray();
    QCOMPARE(writeParameter(record.parameterField(), address, length, 0xFFFFFFFFu), fits);
    QCOMPARE(isParameterRange(address, length), fits);
    // A refused write must leave the record as it was, including the bits that would still have
    // fitted, such as 97..127 in the second row.
    if (!fits)
        QCOMPARE(record.toByteArray(), before);
}

void tst_ModuleRecords::readBits_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<quint32>("value");

    QTest::newRow("3 bits at 6: bits 6, 7 of byte 0 and bit 0 of byte 1") << QByteArray::fromHex("c001") << 6 << 3 << 7u;
    QTest::newRow("16 bits in full") << QByteArray::fromHex("00ffff00") << 8 << 16 << 0xFFFFu;
    QTest::newRow("32 bits keep the upper half") << QByteArray::fromHex("78563412") << 0 << 32 << 0x12345678u;
    // Bits 4..7 of FF supply the low half of the result, and the four bits beyond the image count
    // as 0.
    QTest::newRow("past the image reads 0") << QByteArray::fromHex("ff") << 4 << 8 << 0x0Fu;
    QTest::newRow("wholly past the image") << QByteArray::fromHex("ff") << 8 << 8 << 0u;
    // A negative start gives 0 for the whole field, although bits 0..2 of this range lie inside
    // the image.
    QTest::newRow("negative address") << QByteArray::fromHex("ff") << -1 << 4 << 0u;
    QTest::newRow("empty length") << QByteArray::fromHex("ff") << 0 << 0 << 0u;
}

void tst_ModuleRecords::readBits()
{
    QFETCH(QByteArray, image);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(quint32, value);

    QCOMPARE(Slave::readBits(address, length, image), value);
}

void tst_ModuleRecords::writeBitsKeepsNeighboursAndImageEnd()
{
    QByteArray image(4, char(0xFF));
    uchar *bytes = reinterpret_cast<uchar *>(image.data());
    // The last argument is the image size in bytes, here smaller than the buffer. Clearing bit 6
    // turns byte 0 into BF and clearing bit 9 turns byte 1 into FD, while bits 7 and 8 stay set.
    Slave::writeBits(6, 4, bytes, 0x6, 2); // bits 6..9 = 0,1,1,0
    QCOMPARE(image, QByteArray::fromHex("bffdffff"));

    // A field running past the image writes only the bits inside it.
    QByteArray guarded = QByteArray(2, '\0') + QByteArray(2, char(0xAA));
    // Bits 12..15 fill the upper half of byte 1. Bits 16..19 lie past the two bytes given as size;
    // writing them would turn the first AA into AF.
    Slave::writeBits(12, 8, reinterpret_cast<uchar *>(guarded.data()), 0xFF, 2);
    QCOMPARE(guarded, QByteArray::fromHex("00f0aaaa"));
}

// The worked information reply of the bus: station 3, input word 0x0808 (address 16, 8 channels),
// output word 0x0004, product code 0x3305, parameter field A0 23 01, UUID 01..0C, model "TK-DIO-8".
void tst_ModuleRecords::workedInfoReply()
{
    const QByteArray frame = QByteArray::fromHex(
        "01 00 fe 25 03 02 01 03 08 08 04 00 00 00 05 33 00 00 00 00 00 00 a0 23 01 00"
        "00 00 00 00 00 00 00 00 00 00 00 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 54 4b"
        "2d 44 49 4f 2d 38 00 00 00 00 00 00 00 00 00 00 00 00 77 fa");
    QCOMPARE(frame.size(), 72);
    // The record follows 6 frame bytes and is 64 bytes long here, two fewer than VUDOREDO holds,
    // so fromBytes() has to fill the end with zeros.
    const VUDOREDO record = VUDOREDO::fromBytes(frame.mid(6, 64));
    QCOMPARE(record.toByteArray().size(), 66);
    QCOMPARE(record.toByteArray().right(2), QByteArray(2, '\0'));
    QCOMPARE(record.statusByte1(), quint8(0x01));
    QCOMPARE(record.station(), quint8(3));
    QCOMPARE(areaAddress(record.inputWord()), 16);
    QCOMPARE(areaChannelField(record.inputWord()), 8);
    QCOMPARE(areaAddress(record.outputWord()), 0);
    QCOMPARE(areaChannelField(record.outputWord()), 4);
    QCOMPARE(record.productCode(), quint16(0x3305));
    QCOMPARE(readParameter(record.parameterField(), 0, 24), 0x0123A0u);
    QCOMPARE(record.uuid(), QByteArray::fromHex("0102030405060708090a0b0c"));
}

void tst_ModuleRecords::widening()
{
    // Byte 0 (05) is not carried over and becomes 0. Byte 1 and the area words keep their places,
    // while the parameter field moves from 6 to 16. From 32 on, where an information record has
    // its UUID and model text, the result is zero.
    const RIDURURA record = RIDURURA::fromBytes(QByteArray::fromHex("0507" "8502" "0910") +
                                                QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0"));
    const QByteArray wide = record.widened().toByteArray();
    QCOMPARE(wide.size(), 66);
    QCOMPARE(wide.left(16), QByteArray::fromHex("00078502091000000000000000000000"));
    QCOMPARE(wide.mid(16, 16), QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0"));
    QCOMPARE(wide.mid(32), QByteArray(34, '\0'));
    // A short source is zero-filled.
    QCOMPARE(RIDURURA::fromBytes(QByteArray::fromHex("0102")).toByteArray(), QByteArray::fromHex("0102") + QByteArray(20, '\0'));
}

void tst_ModuleRecords::resetPayload()
{
    RIDURURA record;
    record.setStation(9);
    record.parameterField()[0] = 0x05;
    const QByteArray uuid = QByteArray::fromHex("0102030405060708090a0b0c");
    // The payload is the 12-byte UUID, the 22-byte record and zeros up to 64, so parameter byte 0
    // lands at 12 + 6 = 18. With the 50-byte UUID below the sum is 72, and the last 8 record bytes
    // are dropped.
    const QByteArray payload = ModuleRecords::resetPayload(uuid, record);
    QCOMPARE(payload.size(), 64);
    QCOMPARE(payload.left(12), uuid);
    QCOMPARE(payload.mid(12, 6), QByteArray::fromHex("090000000000"));
    QCOMPARE(payload.mid(18, 16), QByteArray::fromHex("05000000000000000000000000000000"));
    QCOMPARE(payload.mid(34), QByteArray(30, '\0'));
    // A manual module's UUID is longer text; the payload is cut to 64 bytes.
    QCOMPARE(ModuleRecords::resetPayload(QByteArray(50, 'u'), record).size(), 64);
}

// The records travel through queued connections between the module and its adapter.
void tst_ModuleRecords::queuedRecords()
{
    // Queued connections find argument types by these names, so both must be registered before
    // such a signal is sent.
    QVERIFY(QMetaType::type("RIDURURA") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("VUDOREDO") != QMetaType::UnknownType);
    RIDURURA record;
    record.setStationToSet(7);
    // A queued call copies its arguments through the meta type; storing the record in a QVariant
    // and taking it out exercises the same kind of copy.
    const QVariant carried = QVariant::fromValue(record);
    QCOMPARE(carried.value<RIDURURA>(), record);
}

// The named fields of both records against a hand-made 66-byte record.
void tst_ModuleRecords::namedFields()
{
    QByteArray bytes(66, '\0');
    // Byte i holds A0 + i, so an expected value shows its own offset: relayLevel A6 is byte 6, and
    // productCode A9A8 is bytes 8 and 9, low byte first.
    for (int i = 0; i < 32; ++i)
        bytes[i] = char(0xA0 + i);
    const VUDOREDO info = VUDOREDO::fromBytes(bytes);
    QCOMPARE(info.relayLevel(), quint8(0xA6));
    QCOMPARE(info.statusByte2(), quint8(0xA7));
    QCOMPARE(info.productCode(), quint16(0xA9A8));
    QCOMPARE(info.hardwareVersion(), quint8(0xAA));
    QCOMPARE(info.appVersion(), quint8(0xAB));
    QCOMPARE(info.inputDescription(), quint8(0xAC));
    QCOMPARE(info.outputDescription(), quint8(0xAD));
    QCOMPARE(info.controlRegister(), quint16(0xAFAE));
    QCOMPARE(info.parameterWord(0), quint16(0xB1B0));
    QCOMPARE(info.parameterWord(7), quint16(0xBFBE));
    QCOMPARE(info.parameterWord(8), quint16(0));

    // Taking 22 bytes from offset 10 puts B0 at offset 6, where the short record's parameter field
    // starts.
    RIDURURA record = RIDURURA::fromBytes(bytes.mid(10, 22));
    QCOMPARE(record.parameterWord(0), quint16(0xB1B0));
    record.setParameterWord(7, 0x1234);
    // Words run from 0 to 7 and the writes at -1 and 8 are ignored. Without that check, -1 would
    // hit the output word at 4..5 and 8 would go past the last byte.
    record.setParameterWord(-1, 0xFFFF);
    record.setParameterWord(8, 0xFFFF);
    QCOMPARE(record.toByteArray().toHex(), (bytes.mid(10, 20) + QByteArray::fromHex("3412")).toHex());
    // Byte 2 was AC. Its top bit is the lowest bit of the address and survives, while the low
    // seven become 0x85 & 0x7F = 05.
    record.setInputChannelField(0x85); // seven bits only, the address bit kept
    QCOMPARE(quint8(record.bytes[2]), quint8(0x80 | 0x05));
    record.setOutputChannelField(0);
    QCOMPARE(quint8(record.bytes[4]), quint8(0x80));

    VUDOREDO made;
    // The model field has 20 bytes and needs no closing zero: 25 characters are cut to 20, and all
    // 20 are read back.
    made.setModelText(QByteArray(25, 'x'));
    QCOMPARE(made.modelText(), QString(20, QLatin1Char('x')));
    // The shorter text must also clear the rest of the field, or the earlier x characters would
    // still follow it.
    made.setModelText("VZ");
    QCOMPARE(made.modelText(), QStringLiteral("VZ"));
    QCOMPARE(made.toByteArray().mid(44, 20), QByteArray("VZ") + QByteArray(18, '\0'));
}

void tst_ModuleRecords::flagByte_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("result");
    QTest::newRow("set bit 0") << 0x00 << 0 << true << 0x01;
    QTest::newRow("set bit 7") << 0x01 << 7 << true << 0x81;
    QTest::newRow("clear bit 3") << 0xFF << 3 << false << 0xF7;
    QTest::newRow("set a set bit") << 0x04 << 2 << true << 0x04;
    // Flags are numbered 0..7; a number outside that range returns the byte as it was, whether the
    // call sets or clears.
    QTest::newRow("bit 8 changes nothing") << 0x5A << 8 << true << 0x5A;
    QTest::newRow("bit -1 changes nothing") << 0x5A << -1 << false << 0x5A;
}

void tst_ModuleRecords::flagByte()
{
    QFETCH(int, flags);
    QFETCH(int, bit);
    QFETCH(bool, set);
    QFETCH(int, result);
    QCOMPARE(int(ModuleRecords::withFlag(quint8(flags), bit, set)), result);
}

QTEST_GUILESS_MAIN(tst_ModuleRecords)
#include "tst_modulerecords.moc"
