/*
 * Checks how a dictionary read from XML is turned into items, and how a process data entry is
 * turned into one. The helpers assemble small XML fragments, which Dictionary::parse() reads;
 * buildItemGroup() then joins the info entries of an object with the sub items of its data type by
 * name. The sub item supplies type, size and address, while the info entry supplies the default
 * value. Groups and items are separate heap objects that the caller owns, so the tests free both.
 */
#include "ModelTestUtil.h"
#include "model/ZarnBaseXML.h"

#include <QtTest>

using ModelTest::parseXml;
using ZarnBaseXML::Dictionary;

namespace {

// The type side of the join. The optional last argument takes further elements, such as ParamType,
// placed after Type.
QByteArray subItem(const QByteArray &name, const QByteArray &type, const QByteArray &more = QByteArray())
{
    return "<SubItem><Name>" + name + "</Name><Type>" + type + "</Type>" + more + "</SubItem>";
}

// The object side of the join: the name has to equal that of a sub item, and the default is hex
// text such as "0A01".
QByteArray infoEntry(const QByteArray &name, const QByteArray &defaultData = QByteArray())
{
    return "<SubItem><Name>" + name + "</Name><Info><DefaultData>" + defaultData + "</DefaultData></Info></SubItem>";
}

QByteArray object(const QByteArray &index, const QByteArray &name, const QByteArray &type, const QByteArray &entries)
{
    return "<Object><Index>" + index + "</Index><Name>" + name + "</Name><Type>" + type + "</Type><Info>" +
           entries + "</Info></Object>";
}

// Returned by value, so a test can keep it while building several groups from its objects.
Dictionary dictionary(const QByteArray &dataTypes, const QByteArray &objects)
{
    Dictionary d;
    d.parse(parseXml("<Dictionary><DataTypes>" + dataTypes + "</DataTypes><Objects>" + objects +
                     "</Objects></Dictionary>"));
    return d;
}

// One data type "DTG" with the sub item, and one object using it with one entry of that name.
ItemInfo *singleItem(const QByteArray &subItemBody, const QByteArray &defaultData = QByteArray(),
                     const QByteArray &extraTypes = QByteArray())
{
    const Dictionary d = dictionary("<DataType><Name>DTG</Name><SubItem><Name>p</Name>" + subItemBody +
                                        "</SubItem></DataType>" + extraTypes,
                                    object("#x4000", "CONFIG-DATA", "DTG", infoEntry("p", defaultData)));
    // The group is freed on return but its items are not, so the item passes to the caller. It
    // also outlives the dictionary, which means it must not depend on data held there.
    QScopedPointer<ItemsInfo> group(d.buildItemGroup(d.objects.at(0)));
    ItemInfo *item = group->items.at(0);
    return item;
}

// Frees from the inside out: items, then their group, then the map. Deleting only the map would
// leak everything it points to.
void deleteGroups(QMap<QString, ItemsInfo *> *groups)
{
    for (ItemsInfo *group : *groups) {
        qDeleteAll(group->items);
        delete group;
    }
    delete groups;
}

} // namespace

class TestDictionary : public QObject
{
    Q_OBJECT
private slots:
    void itemFromSubItem();
    void enumeratedType();
    void unmatchedEntriesStayInitial();
    void subIndex_data();
    void subIndex();
    void defaultText_data();
    void defaultText();
    void groupsByObjectName();
    void processDataItem();
};

void TestDictionary::itemFromSubItem()
{
    QScopedPointer<ItemInfo> item(singleItem("<SubIdx>#x12</SubIdx><Type>UINT</Type><BitSize>16</BitSize>"
                                             "<BitOffs>24</BitOffs><BaseType>DINT</BaseType><Style>LineEdit</Style>"
                                             "<ParamType>RW</ParamType><Flags><Access>rw</Access></Flags>",
                                             "E8"));
    // The "#x" prefix marks hex, so "#x12" gives 18.
    QCOMPARE(int(item->index), 0x12);
    QCOMPARE(item->name, QStringLiteral("p"));
    // Comes from the access text "rw", not from the ParamType "RW" next to it; the read-only case
    // at the end of this test tells the two apart.
    QCOMPARE(item->writable, 1);
    QCOMPARE(item->dataTypeName, QStringLiteral("UINT"));
    QCOMPARE(item->dataType, int(ITEM_UINT)); // from the sub item's Type, not its BaseType
    QCOMPARE(int(item->bitLength), 16);
    QCOMPARE(int(item->bitAddress), 24);
    QCOMPARE(item->style, int(STYLE_LINEEDIT));
    QCOMPARE(item->paramType, int(PARAM_RW));
    QCOMPARE(item->access, QStringLiteral("rw"));
    QCOMPARE(item->defaultText, QStringLiteral("E8"));
    // The default keeps its own length: "E8" becomes one byte even though the item is 16 bits
    // wide.
    QCOMPARE(item->value.bytes.toHex(), QByteArray("e8"));
    QCOMPARE(item->value.dataType, int(ITEM_UINT));
    // The value already knows the class of its object, although only a single group was built.
    QCOMPARE(item->value.groupClass, int(GROUP_CONFIG_DATA));
    QCOMPARE(int(item->value.bitLength), 16);
    // Nothing in the dictionary sets the channel count or the station, so both keep their initial
    // 0.
    QCOMPARE(int(item->channels), 0);
    QCOMPARE(int(item->station), 0);

    // The access text is compared with regard to case, so "RW" does not make an item writable. A
    // size that is no number reads as 0.
    QScopedPointer<ItemInfo> readOnly(singleItem("<Type>CHAR</Type><BitSize>x</BitSize><Flags><Access>RW</Access></Flags>"));
    QCOMPARE(readOnly->writable, 0);
    QCOMPARE(int(readOnly->bitLength), 0);
}

void TestDictionary::enumeratedType()
{
    const QByteArray modeType = "<DataType><Name>DTMode</Name><BaseType>Bits</BaseType>"
                                "<EnumInfo><Text>分控</Text><Enum>0</Enum></EnumInfo>"
                                "<EnumInfo><Text>同控</Text><Enum>3</Enum></EnumInfo></DataType>";
    QScopedPointer<ItemInfo> item(
        singleItem("<Type>DTMode</Type><BitSize>2</BitSize><Style>LineEdit</Style>", "03", modeType));
    // An enumerated type replaces the item's type with its own BaseType, and the value has to
    // follow, since decoding goes by the value's type.
    QCOMPARE(item->dataType, int(ITEM_BITS));
    QCOMPARE(item->value.dataType, int(ITEM_BITS));
    QCOMPARE(int(item->value.bitLength), 2);
    // The enumeration overrides the style of the sub item: LineEdit was asked for, but a list of
    // fixed choices becomes a combo box.
    QCOMPARE(item->style, int(STYLE_COMBOBOX));
    QCOMPARE(item->dataTypeName, QStringLiteral("DTMode"));
    QCOMPARE(item->enumValues, (QList<int>{0, 3}));
    QCOMPARE(item->enumMap.value(3), QString::fromUtf8("同控"));
    // The default "03" is the byte 0x03, and its low 2 bits give 3, the number of the second
    // choice.
    QCOMPARE(ZarnBase::valueToInt(item->value), 3);

    // "DT" in the name but no such data type: the type name stands, nothing taken over.
    QScopedPointer<ItemInfo> missing(singleItem("<Type>DTNone</Type><Style>LineEdit</Style>"));
    QCOMPARE(missing->dataType, int(ITEM_UNKNOWN));
    QCOMPARE(missing->style, int(STYLE_LINEEDIT));
    QVERIFY(missing->enumMap.isEmpty());
    // An enumeration type whose name lacks "DT" is not taken over either.
    QScopedPointer<ItemInfo> noMarker(singleItem("<Type>Mode</Type>", QByteArray(),
                                                 "<DataType><Name>Mode</Name><BaseType>Bits</BaseType>"
                                                 "<EnumInfo><Text>a</Text><Enum>1</Enum></EnumInfo></DataType>"));
    QCOMPARE(noMarker->dataType, int(ITEM_UNKNOWN));
    QVERIFY(noMarker->enumValues.isEmpty());
}

void TestDictionary::unmatchedEntriesStayInitial()
{
    // The first object has an entry "zz" that its data type lacks; the second names a data type
    // that does not exist. Neither may drop entries.
    const Dictionary d = dictionary(
        "<DataType><Name>DTG</Name>" + subItem("a", "UINT", "<ParamType>sid</ParamType>") + subItem("b", "CHAR") +
            "</DataType>",
        object("#x4000", "CONFIG-DATA", "DTG", infoEntry("a") + infoEntry("zz", "01") + infoEntry("b")) +
            object("#x8000", "BASIC INFO", "DTNone", infoEntry("a") + infoEntry("b")));

    QScopedPointer<ItemsInfo> config(d.buildItemGroup(d.objects.at(0)));
    // buildItemGroup() leaves the group's own name and class unset. Only buildItemGroups() fills
    // them in, as groupsByObjectName() shows.
    QCOMPARE(config->name, QString());
    QCOMPARE(config->groupClass, int(GROUP_OTHER));
    QCOMPARE(config->items.size(), 3);
    QCOMPARE(config->items.at(0)->paramType, int(PARAM_SID));
    // The blank item holds the place of "zz", so "b" stays at position 2 and positions still match
    // the info entries. Even the default "01" is not taken over.
    const ItemInfo *unmatched = config->items.at(1);
    QVERIFY(unmatched->name.isEmpty());
    QCOMPARE(unmatched->dataType, int(ITEM_UNKNOWN));
    QCOMPARE(unmatched->paramType, int(PARAM_OTHER));
    QVERIFY(unmatched->value.bytes.isEmpty());
    QCOMPARE(config->items.at(2)->name, QStringLiteral("b"));
    // The scoped pointer frees only the group, so the items have to be deleted while the group
    // still exists.
    qDeleteAll(config->items);

    QScopedPointer<ItemsInfo> basic(d.buildItemGroup(d.objects.at(1)));
    QCOMPARE(basic->items.size(), 2);
    // Without the data type no entry can match, so each one gives a blank item instead of an empty
    // group.
    for (const ItemInfo *item : basic->items) {
        QVERIFY(item->name.isEmpty());
        QCOMPARE(item->dataType, int(ITEM_UNKNOWN));
        QCOMPARE(item->paramType, int(PARAM_OTHER));
        QCOMPARE(int(item->alignment), 1);
    }
    qDeleteAll(basic->items);
}

void TestDictionary::subIndex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::newRow("#x0A") << "#x0A" << 10;
    QTest::newRow("#xFFFF") << "#xFFFF" << -1;
    QTest::newRow("#xffff") << "#xffff" << -1;
    QTest::newRow("#xZZ") << "#xZZ" << -1;
    // Only a lower-case x counts as the prefix. "#X0A" is therefore tried as a decimal number,
    // fails and gives -1.
    QTest::newRow("#X0A upper-case X") << "#X0A" << -1;
    // Without the prefix the text is read in base ten, so this is 12 and not 0x12.
    QTest::newRow("decimal 12") << "12" << 12;
    QTest::newRow("#x alone") << "#x" << -1;
    QTest::newRow("empty") << "" << -1;
    // Removing both prefixes leaves "12", which is then read as hex and gives 18.
    QTest::newRow("every #x removed") << "#x1#x2" << 0x12;
    QTest::newRow("#x7FFF") << "#x7FFF" << 0x7FFF;
    // The index is stored as a signed 16-bit number, so 0x8000 is the first value to turn
    // negative.
    QTest::newRow("#x8000 wraps") << "#x8000" << -32768;
    // Tested before the cut to 16 bits, so only the stored value reads -1.
    QTest::newRow("#x1FFFF") << "#x1FFFF" << -1;
    // Only the low 16 bits are kept: 0x10001 becomes 0x0001.
    QTest::newRow("#x10001") << "#x10001" << 1;
    // The same cut applies to decimal text: 65537 is 65536 + 1, which leaves 1.
    QTest::newRow("decimal 65537") << "65537" << 1;
    QTest::newRow("hex beyond 32 bits") << "#x1FFFFFFFF" << -1;
}

void TestDictionary::subIndex()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QScopedPointer<ItemInfo> item(singleItem("<SubIdx>" + text.toUtf8() + "</SubIdx><Type>UINT</Type>"));
    QCOMPARE(int(item->index), index);
}

void TestDictionary::defaultText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0A01") << QByteArray("0A01") << QByteArray::fromHex("0a01");
    // Digits are taken in pairs from the left. "0A1" splits into "0A" and a lone "1", which counts
    // as 0x01, not 0x10.
    QTest::newRow("odd length 0A1") << QByteArray("0A1") << QByteArray::fromHex("0a01");
    QTest::newRow("ZZ") << QByteArray("ZZ") << QByteArray::fromHex("00");
    // A bad pair turns into 00 and keeps its place, so the bytes after it do not move: 01, G2, 02
    // gives 01 00 02.
    QTest::newRow("bad middle pair") << QByteArray("01G202") << QByteArray::fromHex("010002");
    // Number conversion would usually accept a sign; here both characters must be hex digits, so
    // the pair gives 00.
    QTest::newRow("sign is no digit") << QByteArray("-1") << QByteArray::fromHex("00");
    QTest::newRow("lower case") << QByteArray("ff") << QByteArray::fromHex("ff");
    // No text gives no bytes at all, which differs from the single zero byte of an invalid pair.
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestDictionary::defaultText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QScopedPointer<ItemInfo> item(singleItem("<Type>UINT</Type>", text));
    // The text is kept as written even when its conversion had to replace pairs with 00.
    QCOMPARE(item->defaultText, QString::fromUtf8(text));
    QCOMPARE(item->value.bytes.toHex(), bytes.toHex());
    QCOMPARE(item->value.bytes.isEmpty(), bytes.isEmpty());
}

void TestDictionary::groupsByObjectName()
{
    const Dictionary d = dictionary("<DataType><Name>DTG</Name>" + subItem("a", "UINT") + "</DataType>",
                                    object("#x8000", "BASIC INFO", "DTG", infoEntry("a")) +
                                        object("#x4000", "CONFIG-DATA", "DTG", infoEntry("a")) +
                                        object("#x1A00", "RXPDO", "DTG", infoEntry("a") + infoEntry("a")) +
                                        object("#x9999", "RXPDO", "DTG", infoEntry("a")));
    QMap<QString, ItemsInfo *> *groups = d.buildItemGroups();
    // Four objects give three keys, because two share the name RXPDO. A QMap returns its keys
    // sorted, whatever the order in the document.
    QCOMPARE(groups->keys(), (QStringList{"BASIC INFO", "CONFIG-DATA", "RXPDO"}));
    QCOMPARE(groups->value("BASIC INFO")->groupClass, int(GROUP_BASIC_INFO));
    QCOMPARE(groups->value("CONFIG-DATA")->groupClass, int(GROUP_CONFIG_DATA));
    QCOMPARE(groups->value("CONFIG-DATA")->name, QStringLiteral("CONFIG-DATA"));
    // The later object of the same name wins; the earlier group is freed (sanitizer builds check).
    QCOMPARE(groups->value("RXPDO")->groupClass, int(GROUP_OTHER));
    // The first RXPDO object has two entries and the second has one, so a size of 1 shows that the
    // later one replaced the earlier and was not merged with it.
    QCOMPARE(groups->value("RXPDO")->items.size(), 1);
    QCOMPARE(groups->value("BASIC INFO")->items.at(0)->value.groupClass, int(GROUP_BASIC_INFO));
    deleteGroups(groups);

    // An empty dictionary gives an empty map, not null, and the caller still has to free it.
    QMap<QString, ItemsInfo *> *none = Dictionary().buildItemGroups();
    QVERIFY(none->isEmpty());
    deleteGroups(none);
}

void TestDictionary::processDataItem()
{
    ZarnBaseXML::PdoEntry entry;
    // A length of 300 does not fit in 8 bits, which makes the two length fields of the item differ
    // below.
    QVERIFY(entry.parse(parseXml("<Entry><Index>3</Index><SubIndex>4</SubIndex><BitLen>300</BitLen><Name>AO3</Name>"
                                 "<DataType>UINT</DataType><Flags><Access>rw</Access><Category>m</Category></Flags>"
                                 "</Entry>")));
    QScopedPointer<ItemInfo> item(entry.makeItem(PARAM_OUTPUT));
    QCOMPARE(int(item->index), 3);
    QCOMPARE(item->name, QStringLiteral("AO3"));
    QCOMPARE(item->dataType, int(ITEM_UINT));
    QCOMPARE(item->dataTypeName, QStringLiteral("UINT"));
    QCOMPARE(int(item->bitLength), 300);
    // The value stores its length in 8 bits: 300 - 256 leaves 44, while the item itself keeps the
    // full 300.
    QCOMPARE(int(item->value.bitLength), 300 & 0xFF);
    QCOMPARE(item->value.dataType, int(ITEM_UINT));
    QCOMPARE(item->writable, 1);
    QCOMPARE(item->paramType, int(PARAM_OUTPUT));
    // Access text, addresses and value are the module object's business.
    QVERIFY(item->access.isEmpty());
    QCOMPARE(int(item->bitAddress), 0);
    QVERIFY(item->value.bytes.isEmpty());
    // The class follows from the parameter type handed to makeItem(), as the entry says nothing
    // about its direction.
    QCOMPARE(item->value.groupClass, int(GROUP_OUTPUT_PDO));

    entry.index = "#x6000";
    entry.access = "ro";
    QScopedPointer<ItemInfo> input(entry.makeItem(PARAM_INPUT));
    // makeItem() reads the entry as it is now, so the changed fields apply. The "#x" form is not
    // understood for process data, where the index is plain decimal, so it gives 0.
    QCOMPARE(int(input->index), 0);
    QCOMPARE(input->writable, 0);
}

QTEST_GUILESS_MAIN(TestDictionary)
#include "tst_dictionary.moc"
