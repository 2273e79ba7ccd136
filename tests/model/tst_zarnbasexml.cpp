/*
 * Checks how a device description in XML becomes a DeviceLibrary with its modules, dictionaries
 * and process data records. A text goes through parseXml into a tree of records, parseLibrary
 * fills the library from it, and the tests compare the fields, mostly by way of the two helpers
 * below. One large document covers the ordinary case; the data-driven tests cover missing,
 * malformed and out-of-range values, which fall back to a default, drop a picture or refuse a
 * module. Expected warnings are announced before the call that causes them. The remaining tests
 * deal with picture names and paths and with the codes of the device types.
 */
#include "ModelTestUtil.h"
#include "model/ZarnBaseXML.h"

#include <QTemporaryDir>
#include <QtTest>

using ModelTest::libraryText;
using ModelTest::parseXml;
using namespace ZarnBaseXML;

namespace {

DeviceLibrary parse(const QByteArray &text)
{
    DeviceLibrary library;
    // A text that does not parse arrives here as an empty record, and the library then stays
    // without modules.
    parseLibrary(library, parseXml(text));
    return library;
}

ModulePtr onlyModule(const QByteArray &text)
{
    const DeviceLibrary library = parse(text);
    // The library is local, so the callers rely on ModulePtr to keep the module alive after it is
    // gone. A null pointer means that no module was accepted; tests about limits check for it
    // before they use the result.
    return library.modules.isEmpty() ? ModulePtr() : library.modules.first();
}

// The raw string starts right after its parenthesis because an XML declaration has to be the very
// first thing in a document. Some parts are there to be ignored, such as the attribute "other" and
// the elements Comment, Unrelated and NotAnObject. Others are incomplete on purpose, such as the
// SubItem "bare" and the BitLen "x", to show the defaults beside the full records.
const QByteArray workedDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<VozaVud manufacturer="Maker" protcolVersion="2.1" imageDir="Pics" other="x">
  <Module>
    <Type ModuleClass="DIO" ModuleIdent="#00003103" Image="dio.svg" ChannelList="4,8" BitSize="1"
          ChannelCount="16" supportSpeed="1" SuportERDC3="2" SuportParame2="3" SuportChangeableChannel="1"
          SuportAsynChannel="7" InputChannelCount="8" OutputChannelCount="6" InputOffs="1" OutputOffs="2"
          InputChannelOffs="3" OutputChannelOffs="4" rxtxoffsetEnabled="5">VZ-DIO8</Type>
    <Name>数字量模块</Name>
    <Profile>
      <Dictionary>
        <DataTypes>
          <DataType>
            <Name>DT4000</Name>
            <BitSize>128</BitSize>
            <SubItem>
              <SubIdx>#x10</SubIdx><Name>滤波时间</Name><Type>CHAR</Type><BitSize>8</BitSize><BitOffs>8</BitOffs>
              <CountOffs>2</CountOffs><BaseType>UINT</BaseType><Style>LineEdit</Style><ParamType>SID</ParamType>
              <Flags><Access>ro</Access><Access>rw</Access></Flags>
            </SubItem>
            <SubItem><Name>bare</Name></SubItem>
            <Comment>ignored</Comment>
          </DataType>
          <DataType>
            <Name>DTMode</Name><BitSize>2</BitSize><BaseType>Bits</BaseType>
            <EnumInfo><Text>three</Text><Enum>3</Enum></EnumInfo>
            <EnumInfo><Enum>5</Enum></EnumInfo>
            <EnumInfo><Text>zero</Text></EnumInfo>
          </DataType>
          <Unrelated><Name>x</Name></Unrelated>
        </DataTypes>
        <Objects>
          <Object>
            <Index>#x4000</Index><Name>CONFIG-DATA</Name><Type>DT4000</Type><BitSize>128</BitSize>
            <Info>
              <SubItem><Name>滤波时间</Name><Info><DefaultData>03</DefaultData></Info></SubItem>
              <Entry><Name>bare</Name></Entry>
            </Info>
          </Object>
          <NotAnObject/>
        </Objects>
      </Dictionary>
    </Profile>
    <TxPdo Sm="3" startbit="16">
      <Index>#x1A00</Index><Name>RXPDO</Name>
      <Entry><Index>0</Index><SubIndex>1</SubIndex><BitLen>1</BitLen><Name>DI0</Name><DataType>BOOL</DataType>
        <Flags><Access>ro</Access><Category>m</Category></Flags></Entry>
      <Entry><Name>DI1</Name></Entry>
    </TxPdo>
    <RxPdo Sm="2">
      <Index>#x1600</Index><Name>TXPDO</Name>
      <Entry><Name>DO0</Name><BitLen>x</BitLen><DataType>BOOL</DataType><Flags><Access>rw</Access></Flags></Entry>
    </RxPdo>
  </Module>
</VozaVud>
)";

} // namespace

class TestZarnBaseXml : public QObject
{
    Q_OBJECT
private slots:
    void workedDocumentFillsEveryRecord();
    void libraryShape();
    void flag_data();
    void flag();
    void bitSizeCountsAsOneWhenMissingOrZero_data();
    void bitSizeCountsAsOneWhenMissingOrZero();
    void numbersOutsideTheRecordsRefuseTheModule_data();
    void numbersOutsideTheRecordsRefuseTheModule();
    void boundsAreInclusive();
    void processDataAttributes_data();
    void processDataAttributes();
    void repeatedElementsReplace();
    void parsersRefuseOtherTags();
    void fileNameComponents_data();
    void fileNameComponents();
    void unsafePicturesAreDropped();
    void imagePath();
    void deviceType_data();
    void deviceType();
};

void TestZarnBaseXml::workedDocumentFillsEveryRecord()
{
    const DeviceLibrary library = parse(workedDocument);
    QCOMPARE(library.manufacturer, QStringLiteral("Maker"));
    QCOMPARE(library.protcolVersion, QStringLiteral("2.1"));
    QCOMPARE(library.imageDir, QStringLiteral("Pics"));
    // The key is ModuleIdent exactly as written, with the '#' and the leading zeros.
    QCOMPARE(library.modules.keys(), QStringList{"#00003103"});

    const ModulePtr m = library.findModule("#00003103");
    // QVERIFY leaves the function on failure, which protects the accesses through m that follow.
    QVERIFY(m);
    QCOMPARE(m->moduleClass, QStringLiteral("DIO"));
    QCOMPARE(m->typeText, QStringLiteral("VZ-DIO8"));
    QCOMPARE(m->name, QString::fromUtf8("数字量模块"));
    QCOMPARE(m->image, QStringLiteral("dio.svg"));
    QCOMPARE(m->imageDir, QStringLiteral("Pics"));
    // The id joins manufacturer, imageDir and protcolVersion with the character 0x1f. The literal
    // is split before "2.1" because a hexadecimal escape takes in every hex digit after it, and
    // would swallow the 2.
    QCOMPARE(m->libraryId, QStringLiteral("Maker\x1fPics\x1f" "2.1"));
    QCOMPARE(m->channelList, QStringLiteral("4,8"));
    QCOMPARE(m->bitSize, 1);
    QCOMPARE(m->channelCount, 16);
    QCOMPARE(m->supportSpeed, 1);
    QCOMPARE(m->suportERDC3, 2);
    QCOMPARE(m->suportParame2, 3);
    // These two are read as yes or no, so the 7 of SuportAsynChannel also becomes true. Fields
    // such as rxtxoffsetEnabled keep their number, there 5.
    QCOMPARE(m->suportChangeableChannel, true);
    QCOMPARE(m->suportAsynChannel, true);
    QCOMPARE(m->inputChannelCount, 8);
    // The channel counts are stored twice, and both fields start with the value from the
    // attribute.
    QCOMPARE(m->inputChannelCountCopy, 8);
    QCOMPARE(m->outputChannelCount, 6);
    QCOMPARE(m->outputChannelCountCopy, 6);
    QCOMPARE(m->inputOffs, 1);
    QCOMPARE(m->outputOffs, 2);
    QCOMPARE(m->inputChannelOffs, 3);
    QCOMPARE(m->outputChannelOffs, 4);
    QCOMPARE(m->rxtxoffsetEnabled, 5);

    const Dictionary &d = m->dictionary;
    // Types are keyed by name and listed in that order; the element Unrelated is not taken for a
    // type although it has a Name.
    QCOMPARE(d.dataTypes.keys(), (QStringList{"DT4000", "DTMode"}));
    const DataType &config = d.dataTypes["DT4000"];
    // Sizes and offsets within the dictionary stay text, unlike the bitSize of the module, which
    // is a number.
    QCOMPARE(config.bitSize, QStringLiteral("128"));
    QCOMPARE(config.subItems.size(), 2);
    const DataTypeSubItem &s = config.subItems.at(0);
    QCOMPARE(s.subIdx, QStringLiteral("#x10"));
    QCOMPARE(s.name, QString::fromUtf8("滤波时间"));
    QCOMPARE(s.type, QStringLiteral("CHAR"));
    QCOMPARE(s.bitSize, QStringLiteral("8"));
    QCOMPARE(s.bitOffs, QStringLiteral("8"));
    QCOMPARE(s.countOffs, QStringLiteral("2"));
    // BaseType, Style and ParamType are turned from words into codes, while Type stays the word
    // from the document.
    QCOMPARE(s.baseType, int(ITEM_UINT));
    QCOMPARE(s.style, int(STYLE_LINEEDIT));
    QCOMPARE(s.paramType, int(PARAM_SID));
    QCOMPARE(s.access, QStringLiteral("rw")); // the last Access wins
    const DataTypeSubItem &bare = config.subItems.at(1);
    // Without their elements, baseType and style are 0 and paramType is PARAM_OTHER, so a short
    // SubItem still gives a usable record.
    QCOMPARE(bare.baseType, 0);
    QCOMPARE(bare.style, 0);
    QCOMPARE(bare.paramType, int(PARAM_OTHER));

    const DataType &mode = d.dataTypes["DTMode"];
    QCOMPARE(mode.baseType, int(ITEM_BITS));
    // Value 3 with text; 5 without text is listed only; a text without value maps 0.
    QCOMPARE(mode.enumValues, (QList<int>{3, 5}));
    QCOMPARE(mode.enumMap.keys(), (QList<int>{0, 3}));
    QCOMPARE(mode.enumMap.value(3), QStringLiteral("three"));
    QCOMPARE(mode.enumMap.value(0), QStringLiteral("zero"));

    QCOMPARE(d.objects.size(), 1);
    const Object &o = d.objects.at(0);
    QCOMPARE(o.index, QStringLiteral("#x4000"));
    QCOMPARE(o.name, QStringLiteral("CONFIG-DATA"));
    QCOMPARE(o.type, QStringLiteral("DT4000"));
    QCOMPARE(o.bitSize, QStringLiteral("128"));
    QCOMPARE(o.info.size(), 2); // whatever the entry's tag
    QCOMPARE(o.info.at(0).name, QString::fromUtf8("滤波时间"));
    // The value comes from the Info inside the entry and stays text, which keeps the leading zero
    // of "03".
    QCOMPARE(o.info.at(0).defaultData, QStringLiteral("03"));
    QCOMPARE(o.info.at(1).name, QStringLiteral("bare"));
    QVERIFY(o.info.at(1).defaultData.isEmpty());

    // The two process data records are pointers that stay null when the module lacks the element,
    // as the later tests show. Hence the check before they are used.
    QVERIFY(m->txPdo);
    QCOMPARE(m->txPdo->index, QStringLiteral("#x1A00"));
    // The names are crossed in the document: the TxPdo element is called RXPDO and the other way
    // round. The tag decides which record is filled, and Name is plain data.
    QCOMPARE(m->txPdo->name, QStringLiteral("RXPDO"));
    QCOMPARE(m->txPdo->sm, 3);
    QCOMPARE(m->txPdo->startBit, 16);
    QCOMPARE(m->txPdo->entries.size(), 2);
    const PdoEntry &e = m->txPdo->entries.at(0);
    QCOMPARE(e.index, QStringLiteral("0"));
    QCOMPARE(e.subIndex, QStringLiteral("1"));
    QCOMPARE(e.bitLen, 1);
    QCOMPARE(e.name, QStringLiteral("DI0"));
    QCOMPARE(e.dataType, QStringLiteral("BOOL"));
    QCOMPARE(e.access, QStringLiteral("ro"));
    QCOMPARE(e.category, QStringLiteral("m"));
    QVERIFY(m->rxPdo);
    QCOMPARE(m->rxPdo->name, QStringLiteral("TXPDO"));
    QCOMPARE(m->rxPdo->sm, 2);
    QCOMPARE(m->rxPdo->startBit, 0);
    // "x" is not a number and gives 0; the entry is kept with its other fields. The missing
    // startbit above gives 0 as well.
    QCOMPARE(m->rxPdo->entries.at(0).bitLen, 0);
    QCOMPARE(m->rxPdo->entries.at(0).access, QStringLiteral("rw"));
}

void TestZarnBaseXml::libraryShape()
{
    // A foreign child before the module gives an empty record under the empty ident; the later
    // of two equal idents is kept; the map runs in ident order.
    const DeviceLibrary library =
        parse("<VozaVud><Note/><Module><Type ModuleIdent=\"#2\">first</Type></Module>"
              "<Module><Type ModuleIdent=\"#1\">one</Type></Module>"
              "<Module><Type ModuleIdent=\"#2\">second</Type></Module></VozaVud>");
    // Four children make three entries, as the second "#2" takes the place of the first.
    QCOMPARE(library.modules.keys(), (QStringList{"", "#1", "#2"}));
    QCOMPARE(library.modules.value("#2")->typeText, QStringLiteral("second"));
    const ModulePtr empty = library.modules.value("");
    QVERIFY(empty->typeText.isEmpty());
    // With three empty parts, the two separators are what remains of the id.
    QCOMPARE(empty->libraryId, QStringLiteral("\x1f\x1f"));
    QVERIFY(!empty->txPdo && !empty->rxPdo);
    QVERIFY(library.findModule("#3").isNull());
    QCOMPARE(library.findModule("#1")->typeText, QStringLiteral("one"));

    // The library element is searched from the document element; another root gives nothing.
    QCOMPARE(parse("<Wrap manufacturer=\"no\"><VozaVud manufacturer=\"M\"><Module/></VozaVud></Wrap>").manufacturer,
             QStringLiteral("M"));
    // The Module inside is well formed, but without a VozaVud element neither it nor the
    // manufacturer is read.
    const DeviceLibrary foreign = parse("<Other manufacturer=\"M\"><Module><Type ModuleIdent=\"#1\"/></Module></Other>");
    QVERIFY(foreign.manufacturer.isEmpty());
    QVERIFY(foreign.modules.isEmpty());
    QVERIFY(parse("").modules.isEmpty());
}

void TestZarnBaseXml::flag_data()
{
    // The rows fit a decimal conversion followed by a test for non-zero: -1 counts as true, while
    // "true" and "#x1" are not decimal numbers and count as 0.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("value");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("-1") << QByteArray("-1") << true;
    QTest::newRow("word true") << QByteArray("true") << false;
    QTest::newRow("hex") << QByteArray("#x1") << false;
}

void TestZarnBaseXml::flag()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, value);
    // Both attributes get the same text, so one row checks that the two flags follow the same
    // rule.
    const ModulePtr m = onlyModule(libraryText("SuportChangeableChannel=\"" + text + "\" SuportAsynChannel=\"" +
                                               text + "\""));
    QCOMPARE(m->suportChangeableChannel, value);
    QCOMPARE(m->suportAsynChannel, value);
}

void TestZarnBaseXml::bitSizeCountsAsOneWhenMissingOrZero_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<int>("bitSize");
    QTest::addColumn<int>("channelCount");
    // Missing, zero and unreadable sizes all end up as 1, whereas a channel count in the same
    // state stays 0. "#x10" is not read as 16, since these attributes are decimal.
    QTest::newRow("absent") << QByteArray("ChannelCount=\"4\"") << 1 << 4;
    QTest::newRow("zero") << QByteArray("BitSize=\"0\"") << 1 << 0;
    QTest::newRow("hexadecimal") << QByteArray("BitSize=\"#x10\"") << 1 << 0;
    QTest::newRow("words") << QByteArray("BitSize=\"many\" ChannelCount=\"some\"") << 1 << 0;
    // This row and the next stay within the accepted ranges, 0 to 32 for BitSize and 0 to 127 for
    // ChannelCount, and keep their values unchanged.
    QTest::newRow("sixteen") << QByteArray("BitSize=\"16\" ChannelCount=\"127\"") << 16 << 127;
    QTest::newRow("widest") << QByteArray("BitSize=\"32\" ChannelCount=\"0\"") << 32 << 0;
}

void TestZarnBaseXml::bitSizeCountsAsOneWhenMissingOrZero()
{
    QFETCH(QByteArray, attributes);
    QFETCH(int, bitSize);
    QFETCH(int, channelCount);
    const ModulePtr m = onlyModule(libraryText(attributes));
    QCOMPARE(m->bitSize, bitSize);
    QCOMPARE(m->channelCount, channelCount);
}

// Products of these numbers size the process image and plan addresses; a module whose numbers the
// records cannot hold is left out of its library, with a warning naming the file and the module.
void TestZarnBaseXml::numbersOutsideTheRecordsRefuseTheModule_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QString>("named");
    // Four channels of this size would make 2^32 bits, which is 0 in 32-bit arithmetic.
    QTest::newRow("BitSize 2^30") << QByteArray("BitSize=\"1073741824\"") << "BitSize=\"1073741824\"";
    QTest::newRow("BitSize 33") << QByteArray("BitSize=\"33\"") << "BitSize=\"33\"";
    QTest::newRow("BitSize negative") << QByteArray("BitSize=\"-8\"") << "BitSize=\"-8\"";
    // Too long for any integer type in use here, yet it is a number and therefore refused. Words
    // such as "many" count as missing instead and leave the module in place.
    QTest::newRow("BitSize beyond 64 bits") << QByteArray("BitSize=\"99999999999999999999999\"")
                                            << "BitSize=\"99999999999999999999999\"";
    QTest::newRow("ChannelCount 128") << QByteArray("ChannelCount=\"128\"") << "ChannelCount=\"128\"";
    // Cut down to 32 bits this would be 0 and look valid, so the range has to be checked on the
    // wider value.
    QTest::newRow("ChannelCount 2^32") << QByteArray("ChannelCount=\"4294967296\"") << "ChannelCount=\"4294967296\"";
    QTest::newRow("ChannelCount negative") << QByteArray("ChannelCount=\"-5\"") << "ChannelCount=\"-5\"";
    QTest::newRow("InputChannelCount 128") << QByteArray("InputChannelCount=\"128\"") << "InputChannelCount=\"128\"";
    QTest::newRow("OutputChannelCount -1") << QByteArray("OutputChannelCount=\"-1\"") << "OutputChannelCount=\"-1\"";
    QTest::newRow("InputOffs 128") << QByteArray("InputOffs=\"128\"") << "InputOffs=\"128\"";
    QTest::newRow("InputOffs -1") << QByteArray("InputOffs=\"-1\"") << "InputOffs=\"-1\"";
    // The blanks around the number do not hide it from the check, and the warning repeats the
    // attribute with them.
    QTest::newRow("OutputOffs 2^31-1") << QByteArray("OutputOffs=\" 2147483647 \"") << "OutputOffs=\" 2147483647 \"";
}

void TestZarnBaseXml::numbersOutsideTheRecordsRefuseTheModule()
{
    QFETCH(QByteArray, attributes);
    QFETCH(QString, named);
    // The refused module stands between two good ones, which shows that reading goes on after it
    // and that the earlier one is kept.
    const QByteArray text = "<VozaVud manufacturer=\"M\"><Module><Type ModuleIdent=\"#1\" BitSize=\"8\">good</Type></Module>"
                            "<Module><Type ModuleIdent=\"#2\" " + attributes + ">crafted</Type></Module>"
                            "<Module><Type ModuleIdent=\"#3\">after</Type></Module></VozaVud>";
    // The text has to match in full. For BitSize 33 it reads: device description crafted.xml:
    // module #2 refused, BitSize="33" is outside 0..32. The other attributes share the range
    // 0..127, hence the choice by name.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("device description crafted.xml: module #2 refused, "
                                                                 "%1 is outside ").arg(named) +
                                                  (named.startsWith(QLatin1String("BitSize")) ? "0..32" : "0..127")));
    DeviceLibrary library;
    parseLibrary(library, parseXml(text), QStringLiteral("crafted.xml"));
    QCOMPARE(library.modules.keys(), QStringList({"#1", "#3"}));
    QCOMPARE(library.modules.value("#1")->bitSize, 8);
}

void TestZarnBaseXml::boundsAreInclusive()
{
    // The upper end is tried for four attributes and the lower end for two. A BitSize of 0 is
    // missing here because it is accepted but read as 1.
    const ModulePtr m = onlyModule(libraryText("BitSize=\"32\" ChannelCount=\"127\" InputChannelCount=\"127\" "
                                               "OutputChannelCount=\"0\" InputOffs=\"127\" OutputOffs=\"0\""));
    // A module refused by mistake would arrive as a null pointer, so this comes before the fields
    // are read.
    QVERIFY(m);
    QCOMPARE(m->bitSize, 32);
    QCOMPARE(m->channelCount, 127);
    QCOMPARE(m->inputChannelCount, 127);
    QCOMPARE(m->outputChannelCount, 0);
    QCOMPARE(m->inputOffs, 127);
    QCOMPARE(m->outputOffs, 0);
}

void TestZarnBaseXml::processDataAttributes_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<int>("sm");
    QTest::addColumn<int>("startBit");
    QTest::newRow("none") << QByteArray() << 0 << 0;
    // Sm has two fallbacks: 0 when the attribute is absent and 4 when it is there but is no
    // number, even if it is empty. For startbit both cases give 0.
    QTest::newRow("Sm not a number") << QByteArray("Sm=\"x\"") << 4 << 0;
    QTest::newRow("Sm empty") << QByteArray("Sm=\"\"") << 4 << 0;
    QTest::newRow("Sm 2") << QByteArray("Sm=\"2\"") << 2 << 0;
    QTest::newRow("startbit not a number") << QByteArray("startbit=\"x\"") << 0 << 0;
    QTest::newRow("startbit 8") << QByteArray("Sm=\"3\" startbit=\"8\"") << 3 << 8;
    // Attribute names in other letter case count as absent, so Sm gives 0 here and not the 4 of an
    // unreadable value.
    QTest::newRow("names are case-sensitive") << QByteArray("sm=\"3\" StartBit=\"8\"") << 0 << 0;
}

void TestZarnBaseXml::processDataAttributes()
{
    QFETCH(QByteArray, attributes);
    QFETCH(int, sm);
    QFETCH(int, startBit);
    // Both elements get the same attributes, since the two records have to treat them alike.
    const ModulePtr m = onlyModule(libraryText("", "<TxPdo " + attributes + "/><RxPdo " + attributes + "/>"));
    QCOMPARE(m->txPdo->sm, sm);
    QCOMPARE(m->txPdo->startBit, startBit);
    QCOMPARE(m->rxPdo->sm, sm);
    QCOMPARE(m->rxPdo->startBit, startBit);
}

void TestZarnBaseXml::repeatedElementsReplace()
{
    // The second Type has no ModuleIdent and no ChannelCount. It is laid over the first one, so
    // these two values survive while the text and the class are the later ones.
    const ModulePtr m = onlyModule("<VozaVud><Module><Type ModuleIdent=\"#1\" ChannelCount=\"2\">a</Type>"
                                   "<Type ModuleClass=\"DO\">b</Type><Name>x</Name><Name>y</Name>"
                                   "<TxPdo><Name>first</Name></TxPdo><TxPdo><Name>second</Name></TxPdo>"
                                   "</Module></VozaVud>");
    QCOMPARE(m->typeText, QStringLiteral("b"));
    QCOMPARE(m->moduleIdent, QStringLiteral("#1")); // attributes the later Type lacks stay
    QCOMPARE(m->moduleClass, QStringLiteral("DO"));
    QCOMPARE(m->channelCount, 2);
    QCOMPARE(m->name, QStringLiteral("y"));
    QCOMPARE(m->txPdo->name, QStringLiteral("second"));
    // Repeating one kind of process data does not create the other.
    QVERIFY(!m->rxPdo);
}

void TestZarnBaseXml::parsersRefuseOtherTags()
{
    const XmlNode other = parseXml("<Other><Name>n</Name><Index>i</Index></Other>");
    DataType type;
    // A refused record returns false and has to stay as it was, although the element offers a Name
    // that would fit.
    QVERIFY(!type.parse(other));
    QVERIFY(type.name.isEmpty());
    DataTypeSubItem sub;
    QVERIFY(!sub.parse(other));
    QVERIFY(sub.name.isEmpty());
    TxPdo tx;
    // The two process data classes take similar content, so the tag has to tell them apart. The Sm
    // of 2 must not reach tx, which keeps its initial 0.
    QVERIFY(!tx.parse(parseXml("<RxPdo Sm=\"2\"><Name>n</Name></RxPdo>")));
    QCOMPARE(tx.sm, 0);
    RxPdo rx;
    QVERIFY(!rx.parse(parseXml("<TxPdo Sm=\"2\"><Name>n</Name></TxPdo>")));
    QVERIFY(rx.name.isEmpty());
    PdoEntry entry;
    QVERIFY(!entry.parse(other));
    QVERIFY(entry.index.isEmpty());
    Module module;
    // The tag lacks its last letter. The return value is not looked at here, so the ident that
    // stays empty is the proof.
    module.parse(parseXml("<Modul><Type ModuleIdent=\"#1\">t</Type></Modul>"));
    QVERIFY(module.moduleIdent.isEmpty());
    // An empty record counts as success here, unlike the mismatching tags above.
    QVERIFY(Dictionary().parse(XmlNode()));
}

void TestZarnBaseXml::fileNameComponents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("single");
    QTest::newRow("folder") << "VozaVud" << true;
    QTest::newRow("file with blank and dots") << "VZ DI16.v2.svg" << true;
    QTest::newRow("Chinese") << QString::fromUtf8("模块图.svg") << true;
    // A leading dot is allowed, as such a name still denotes one entry of a folder.
    QTest::newRow("leading dot") << ".hidden" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    // Names made of nothing but dots and blanks are refused as a group. Windows drops dots and
    // blanks at the end of a name, so little or nothing would remain of them.
    QTest::newRow("three dots") << "..." << false;
    QTest::newRow("dots and blanks") << ". ." << false;
    QTest::newRow("parent path") << "../x" << false;
    QTest::newRow("two components") << "a/b" << false;
    // A backslash and a colon are ordinary characters on Linux but separate paths and drives on
    // Windows. They are refused whatever the platform.
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("drive") << "C:x" << false;
    QTest::newRow("absolute") << "/etc" << false;
    QTest::newRow("line end") << "a\nb" << false;
    // Built from a QChar because a literal would end at the NUL.
    QTest::newRow("NUL") << QString(QChar(0)) + "a" << false;
}

void TestZarnBaseXml::fileNameComponents()
{
    QFETCH(QString, text);
    QFETCH(bool, single);
    QCOMPARE(isSingleFileName(text), single);
}

void TestZarnBaseXml::unsafePicturesAreDropped()
{
    // Both warnings have to be announced before parsing, and the test fails if one of them does
    // not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("imageDir is not a single file name"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Image is not a single file name"));
    const DeviceLibrary library = parse(libraryText("ModuleIdent=\"#1\" Image=\"/etc/passwd\"", QByteArray(),
                                                    "manufacturer=\"M\" imageDir=\"../../x\" protcolVersion=\"1\""));
    // A bad name costs the picture, not the module: the field is emptied and reading goes on.
    QVERIFY(library.imageDir.isEmpty());
    const ModulePtr m = library.modules.value("#1");
    QVERIFY(m->image.isEmpty());
    QVERIFY(m->imageDir.isEmpty());
    // The id is built from the emptied imageDir, so two separators stand side by side between "M"
    // and "1".
    QCOMPARE(m->libraryId, QStringLiteral("M\x1f\x1f" "1"));
    QVERIFY(m->imagePath().isEmpty());
}

void TestZarnBaseXml::imagePath()
{
    QTemporaryDir svg;
    QTemporaryDir elsewhere;
    QVERIFY(QDir(svg.path()).mkdir("Pics"));
    QVERIFY(ModelTest::writeFile(svg.filePath("Pics/in.svg"), "<svg/>"));
    QVERIFY(ModelTest::writeFile(elsewhere.filePath("secret.svg"), "<svg/>"));
    // The link has a harmless name inside Pics but leads into the other folder. A check of the
    // name cannot tell, so the target has to be resolved.
    QVERIFY(QFile::link(elsewhere.filePath("secret.svg"), svg.filePath("Pics/link.svg")));

    Module m;
    m.imageDir = "Pics";
    m.image = "in.svg";
    QCOMPARE(m.imagePath(svg.path()), svg.path() + "/Pics/in.svg");
    m.image = "missing.svg"; // not there yet: still a path inside the folder
    QCOMPARE(m.imagePath(svg.path()), svg.path() + "/Pics/missing.svg");
    m.image = "link.svg";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("outside the picture folder"));
    // An empty path stands for "no picture", the same answer as for an empty image name just
    // below.
    QVERIFY(m.imagePath(svg.path()).isEmpty());
    m.image.clear();
    QVERIFY(m.imagePath(svg.path()).isEmpty());
    m.image = "in.svg";
    // The fields are set by hand here, past the checks made while parsing, so imagePath has to
    // turn ".." down itself.
    m.imageDir = "..";
    QVERIFY(m.imagePath(svg.path()).isEmpty());
    m.imageDir.clear();
    // An empty folder name is fine and means the picture lies directly in the base folder, whereas
    // an empty image gives no path at all.
    QCOMPARE(m.imagePath(svg.path()), svg.path() + "/in.svg");
    m.imageDir = "VozaVud";
    // Without an argument the base is ./SVG, relative to the working directory of the process.
    QCOMPARE(m.imagePath(), QStringLiteral("./SVG/VozaVud/in.svg"));
}

void TestZarnBaseXml::deviceType_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    // The test fixes the codes as plain numbers, so changing the order of the enumeration values
    // would make it fail.
    QTest::newRow("DI") << "DI" << 0;
    QTest::newRow("DO") << "DO" << 1;
    QTest::newRow("DIO") << "DIO" << 2;
    QTest::newRow("DIDO") << "DIDO" << 3;
    QTest::newRow("AI") << "AI" << 4;
    QTest::newRow("AO") << "AO" << 5;
    QTest::newRow("AIO") << "AIO" << 6;
    QTest::newRow("AIAO") << "AIAO" << 7;
    // The comparison is exact: another letter case, a blank in front or an empty text all give 8,
    // the code for anything not in the list.
    QTest::newRow("lower-case dio") << "dio" << 8;
    QTest::newRow("leading blank") << " DI" << 8;
    QTest::newRow("empty") << "" << 8;
}

void TestZarnBaseXml::deviceType()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    // The cast allows the comparison with the int column of the rows.
    QCOMPARE(int(isDeviceType(text)), code);
}

QTEST_GUILESS_MAIN(TestZarnBaseXml)
#include "tst_zarnbasexml.moc"
