/*
 * Feeds hand-built module information records to ItemsInfo::parseConfigInfo() and checks what the
 * items hold afterwards. record() puts the station, area words and parameter field at fixed
 * offsets, and Group supplies items whose role decides which part of the record they take.
 * Parameter items name their bit range in advance, while input and output items receive address
 * and channels from the area words. Items made by add() start with the bytes "keep", which tells
 * an untouched value from one that was set.
 */
#include "model/ItemInfo.h"

#include <QtTest>
#include <memory>

namespace {

// A 66-byte module information record with the given station, area words and parameter field.
QByteArray record(int station, const QByteArray &inputWord, const QByteArray &outputWord,
                  const QByteArray &field = QByteArray())
{
    QByteArray r(66, '\0');
    r[1] = char(station);
    // The words must be two bytes long: QByteArray::replace() resizes the array when the lengths
    // differ, and the later fields would shift. A field shorter than 16 bytes leaves zeros behind
    // it.
    Q_ASSERT(inputWord.size() == 2 && outputWord.size() == 2 && field.size() <= 16);
    r.replace(2, 2, inputWord);
    r.replace(4, 2, outputWord);
    r.replace(16, field.size(), field);
    return r;
}

// Owns a group and its items, as a module object would.
struct Group
{
    ItemsInfo group;
    // The list holds plain pointers, so the group frees them; deleting a null entry does nothing.
    // Pointers returned by add() are valid only while the Group lives.
    ~Group() { qDeleteAll(group.items); }
    ItemInfo *add(int role, int bitAddress = 0, int bitLength = 0)
    {
        auto *item = new ItemInfo;
        item->paramType = role;
        item->bitAddress = quint16(bitAddress);
        item->bitLength = quint16(bitLength);
        item->value.bytes = "keep";
        group.items.append(item);
        return item;
    }
};

} // namespace

class TestItemsInfo : public QObject
{
    Q_OBJECT
private slots:
    void workedRecord();
    void areaWord_data();
    void areaWord();
    void parameterBits_data();
    void parameterBits();
    void shortRecordLeavesItemsAlone();
};

void TestItemsInfo::workedRecord()
{
    Group g;
    ItemInfo *station = g.add(PARAM_SID);
    ItemInfo *input = g.add(PARAM_INPUT);
    ItemInfo *output = g.add(PARAM_OUTPUT);
    // For parameter items the numbers are bit address and length in the 16-byte field: here bits
    // 0..1 of byte 0, then byte 1, bytes 2..3 and bytes 12..15.
    ItemInfo *mode = g.add(PARAM_OTHER, 0, 2);
    ItemInfo *filter = g.add(PARAM_RW, 8, 8);
    ItemInfo *speed = g.add(PARAM_NAME, 16, 16);
    ItemInfo *tail = g.add(PARAM_OTHER, 96, 32);
    g.group.items.append(nullptr); // tolerated, as the user default store allows them

    // Station 128; input at bit 16 with 8 channels (0x0808); output at bit 0 with 4 (0x0004);
    // parameter field 03 0A E8 03 .. at 12: 78 56 34 12.
    QByteArray field(16, '\0');
    field[0] = char(0x03);
    field[1] = char(0x0A);
    field[2] = char(0xE8);
    field[3] = char(0x03);
    field.replace(12, 4, QByteArray::fromHex("78563412"));
    // Has to come before the call: Qt Test matches messages from here on and fails the test if
    // this one does not appear.
    QTest::ignoreMessage(QtDebugMsg, "解析配置信息 站号，内存地址，已分配通道数");
    // Area words are low byte first, with the channels in the low 7 bits and the address above:
    // 0x0808 = 16 * 128 + 8. With true as the last argument the count 3 is not used, hence 8 and 4
    // below.
    g.group.parseConfigInfo(record(128, QByteArray::fromHex("0808"), QByteArray::fromHex("0400"), field), 3,
                            true);

    QCOMPARE(int(station->station), 128);
    QCOMPARE(int(input->bitAddress), 16);
    QCOMPARE(int(input->channels), 8);
    QCOMPARE(int(output->bitAddress), 0);
    QCOMPARE(int(output->channels), 4);
    QCOMPARE(mode->value.bytes.toHex(), QByteArray("03"));
    QCOMPARE(filter->value.bytes.toHex(), QByteArray("0a"));
    QCOMPARE(speed->value.bytes.toHex(), QByteArray("e803"));
    QCOMPARE(tail->value.bytes.toHex(), QByteArray("78563412"));
    // Read back the way the configuration group reads them: low byte first.
    speed->value.dataType = ITEM_UINT;
    QCOMPARE(ZarnBase::valueToInt(speed->value), 1000);
    tail->value.dataType = ITEM_UDINT;
    // Outside this group a 32-bit value is read high byte first, and the bytes would give
    // 0x78563412.
    tail->value.groupClass = GROUP_CONFIG_DATA;
    QCOMPARE(ZarnBase::valueToInt(tail->value), 0x12345678);
    // The record sets values only; types stay.
    QCOMPARE(mode->value.dataType, int(ITEM_UNKNOWN));
}

void TestItemsInfo::areaWord_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("channelsFromRecord");
    QTest::addColumn<int>("bitAddress");
    QTest::addColumn<int>("channels");

    // 0x0285 = 5 * 128 + 5. The test passes 9 as the module's count, so the second row expects 9
    // where the first takes 5 from the word. A word with channel bits 0 gives 0 either way.
    QTest::newRow("0x0285 from record") << QByteArray::fromHex("8502") << true << 5 << 5;
    QTest::newRow("0x0285 from module") << QByteArray::fromHex("8502") << false << 5 << 9;
    QTest::newRow("no channels from record") << QByteArray::fromHex("8002") << true << 5 << 0;
    QTest::newRow("no channels from module") << QByteArray::fromHex("8002") << false << 5 << 0;
    QTest::newRow("address 511, 127 channels") << QByteArray::fromHex("ffff") << true << 511 << 127;
}

void TestItemsInfo::areaWord()
{
    QFETCH(QByteArray, word);
    QFETCH(bool, channelsFromRecord);
    QFETCH(int, bitAddress);
    QFETCH(int, channels);

    Group g;
    ItemInfo *input = g.add(PARAM_INPUT);
    ItemInfo *output = g.add(PARAM_OUTPUT);
    g.group.parseConfigInfo(record(1, word, word), 9, channelsFromRecord);
    QCOMPARE(int(input->bitAddress), bitAddress);
    QCOMPARE(int(input->channels), channels);
    QCOMPARE(int(output->bitAddress), bitAddress);
    QCOMPARE(int(output->channels), channels);
}

void TestItemsInfo::parameterBits_data()
{
    QTest::addColumn<int>("bitAddress");
    QTest::addColumn<int>("bitLength");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value"); // "keep": the item is left unchanged

    const QByteArray ramp = QByteArray::fromHex("0102030405060708090a0b0c0d0e0fa5");
    QTest::newRow("byte at 0") << 0 << 8 << ramp << QByteArray::fromHex("01");
    QTest::newRow("3 bits across a byte edge") << 6 << 3 << QByteArray::fromHex("c001") << QByteArray::fromHex("07");
    QTest::newRow("12 bits: low byte then bits 8..11") << 0 << 12 << QByteArray::fromHex("34f2")
                                                       << QByteArray::fromHex("3402");
    QTest::newRow("last byte at 120") << 120 << 8 << ramp << QByteArray::fromHex("a5");
    QTest::newRow("bit 127") << 127 << 1 << ramp << QByteArray::fromHex("01");
    QTest::newRow("32 bits at 96") << 96 << 32 << ramp << QByteArray::fromHex("0d0e0fa5");
    // A range needs 1..32 bits and may end at bit 127 at the latest. An item outside these limits
    // keeps its old value whole; it does not get the part that would fit.
    QTest::newRow("120 + 9 passes bit 127") << 120 << 9 << ramp << QByteArray("keep");
    QTest::newRow("length 0") << 0 << 0 << ramp << QByteArray("keep");
    QTest::newRow("length 33") << 0 << 33 << ramp << QByteArray("keep");
}

void TestItemsInfo::parameterBits()
{
    QFETCH(int, bitAddress);
    QFETCH(int, bitLength);
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);

    Group g;
    ItemInfo *item = g.add(PARAM_OTHER, bitAddress, bitLength);
    g.group.parseConfigInfo(record(1, QByteArray(2, 0), QByteArray(2, 0), field), 0, false);
    QCOMPARE(item->value.bytes.toHex(), value.toHex());
}

void TestItemsInfo::shortRecordLeavesItemsAlone()
{
    Group g;
    ItemInfo *station = g.add(PARAM_SID);
    ItemInfo *input = g.add(PARAM_INPUT);
    ItemInfo *output = g.add(PARAM_OUTPUT);
    ItemInfo *parameter = g.add(PARAM_OTHER, 8, 8);
    station->station = 7;
    input->bitAddress = 3;
    output->channels = 2;

    // Fields are taken as far as the record goes: byte 1 gives station 5 and bytes 2..3 address
    // 16, but the output word at 4..5 is absent, so that item keeps its 2 channels.
    g.group.parseConfigInfo(QByteArray::fromHex("01050808"), 4, true); // ends after the input word
    QCOMPARE(int(station->station), 5);
    QCOMPARE(int(input->bitAddress), 16);
    QCOMPARE(int(output->channels), 2);
    QCOMPARE(parameter->value.bytes, QByteArray("keep"));

    g.group.parseConfigInfo(QByteArray(17, '\x01'), 4, true); // parameter byte 1 (record 17) missing
    QCOMPARE(parameter->value.bytes, QByteArray("keep"));
}

QTEST_GUILESS_MAIN(TestItemsInfo)
#include "tst_itemsinfo.moc"
