// The device library the program ships in Xml/: what the module objects, views and the user
// default store will build from it.
#include "ModelTestUtil.h"
#include "model/DeviceXmlLodaing.h"

#include <QSet>
#include <QtTest>

using ZarnBaseXML::DeviceLibrary;
using ZarnBaseXML::ModulePtr;

namespace {

// The groups a module object builds: the dictionary's, plus the two process-data groups named
// after their elements.
struct Groups
{
    // The map owns the groups and their items until the destructor runs; pointers from items() and
    // item() must not outlive this object.
    QMap<QString, ItemsInfo *> map;

    explicit Groups(const ZarnBaseXML::Module &module)
    {
        // buildItemGroups hands over a map allocated with new. Its group pointers are taken over,
        // and the outer map alone is deleted here.
        QMap<QString, ItemsInfo *> *built = module.dictionary.buildItemGroups();
        map = *built;
        delete built;
        // The directions swap: what the module transmits is an input for the program, so the
        // transmit element is built with the input role.
        addProcessData(module.txPdo.data(), PARAM_INPUT);
        addProcessData(module.rxPdo.data(), PARAM_OUTPUT);
    }
    // The items go first, because they are reached through their group.
    ~Groups()
    {
        for (ItemsInfo *group : map) {
            qDeleteAll(group->items);
            delete group;
        }
    }
    void addProcessData(const ZarnBaseXML::ProcessData *pdo, int role)
    {
        if (!pdo)
            return;
        ItemsInfo *group = pdo->makeGroup(role);
        // insert would replace a group of the same name, and the pointer to the old one would be
        // lost.
        QVERIFY(!map.contains(pdo->name));
        map.insert(pdo->name, group);
    }
    // A group the module lacks gives an empty list, so callers can compare its size with a channel
    // count of 0.
    QList<ItemInfo *> items(const QString &name) const
    {
        return map.contains(name) ? map.value(name)->items : QList<ItemInfo *>();
    }
    // Returns the first item of that name in list order, or null when the group or the item is
    // missing.
    ItemInfo *item(const QString &group, const QString &name) const
    {
        for (ItemInfo *item : items(group)) {
            if (item->name == name)
                return item;
        }
        return nullptr;
    }
};

// One flat list, library by library. Nothing is merged by identifier, so a module described in two
// libraries would be checked twice.
QList<ModulePtr> allModules(const QList<DeviceLibrary> &libraries)
{
    QList<ModulePtr> modules;
    for (const DeviceLibrary &library : libraries)
        modules += library.modules.values();
    return modules;
}

} // namespace

// Loads the shipped files once and checks the descriptions from several sides: which modules there
// are, what kind each one is, and whether its rows and parameters keep the rules the model classes
// build on. The tests share one snapshot, and those that look at items build a temporary Groups
// for the module at hand.
class TestShippedLibrary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void bothFilesLoad();
    void moduleKinds_data();
    void moduleKinds();
    void basicInfoOfEveryModule();
    void configurationParametersFitAndAgree();
    void controlModeAndSpeedModules();
    void everyDataTypeOccurs();

private:
    // Filled once in initTestCase. Tests pick a library by its position, so the load order
    // matters: the analogue and speed modules come first, the digital ones second.
    QList<DeviceLibrary> libraries;
};

void TestShippedLibrary::initTestCase()
{
    // The loader is given no path, so the source directory has to stay current until onLoadXmlFile
    // is done.
    ModelTest::WorkingDirectory cwd(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
    libraries = DeviceXmlLodaing::instance()->librariesSnapshot();
}

void TestShippedLibrary::bothFilesLoad()
{
    // Xml/source holds the plain text of the scrambled file; folders are not loaded.
    QCOMPARE(libraries.size(), 2);
    // The lists are complete and in key order. A module added to a file has to be added here, and
    // it needs a row in moduleKinds_data to have its kind checked.
    QCOMPARE(libraries.at(0).modules.keys(), (QStringList{"#00003201", "#00003202", "#00003203", "#00003305"}));
    QCOMPARE(libraries.at(1).modules.keys(),
             (QStringList{"#00000000", "#00003101", "#00003102", "#00003103", "#00003104", "#00003112"}));
    for (const DeviceLibrary &library : libraries) {
        QCOMPARE(library.manufacturer, QStringLiteral("VozaVUD"));
        QCOMPARE(library.imageDir, QStringLiteral("VozaVud"));
        for (const ModulePtr &module : library.modules) {
            // The library identifier joins manufacturer, image folder and 1.0 with the character
            // 1f. The literal is split before 1.0 because a hexadecimal escape swallows all
            // hexadecimal digits that follow, so the 1 would become part of the separator.
            QCOMPARE(module->libraryId, QStringLiteral("VozaVUD\x1fVozaVud\x1f" "1.0"));
            // The path below is folder plus name joined as text, so the name must not bring
            // folders of its own.
            QVERIFY2(ZarnBaseXML::isSingleFileName(module->image), qPrintable(module->moduleIdent));
            QCOMPARE(module->imagePath(), "./SVG/VozaVud/" + module->image);
        }
    }
}

void TestShippedLibrary::moduleKinds_data()
{
    QTest::addColumn<QString>("ident");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<int>("bitSize");
    QTest::addColumn<int>("inputs");  // InputChannelCount
    QTest::addColumn<int>("outputs"); // OutputChannelCount
    // The group names are listed in the sorted order of the map keys, because the two lists are
    // compared as they stand.
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("inputType");  // data type of the RXPDO items
    QTest::addColumn<QString>("outputType"); // of the TXPDO items

    const QString basic = "BASIC INFO";
    const QString config = "CONFIG-DATA";
    QTest::newRow("placeholder") << "#00000000" << 8 << 1 << 0 << 0 << QStringList{basic} << "" << "";
    QTest::newRow("DI") << "#00003101" << 0 << 1 << 16 << 0 << QStringList{basic, config, "RXPDO"} << "BOOL" << "";
    QTest::newRow("DO") << "#00003102" << 1 << 1 << 0 << 16 << QStringList{basic, config, "TXPDO"} << "" << "BOOL";
    QTest::newRow("DIO") << "#00003103" << 2 << 1 << 8 << 8 << QStringList{basic, config, "RXPDO", "TXPDO"}
                         << "BOOL" << "BOOL";
    QTest::newRow("DIDO") << "#00003104" << 3 << 1 << 8 << 8 << QStringList{basic, config, "RXPDO", "TXPDO"}
                          << "BOOL" << "BOOL";
    // Device type, bit size and channel counts equal those of the DIO row, so these columns cannot
    // tell the control-mode module apart; its identifier does.
    QTest::newRow("control mode") << "#00003112" << 2 << 1 << 8 << 8
                                  << QStringList{basic, config, "RXPDO", "TXPDO"} << "BOOL" << "BOOL";
    QTest::newRow("AI") << "#00003201" << 4 << 16 << 4 << 0 << QStringList{basic, config, "RXPDO"} << "INT" << "";
    QTest::newRow("AO") << "#00003202" << 5 << 16 << 0 << 4 << QStringList{basic, config, "TXPDO"} << "" << "UINT";
    QTest::newRow("AIAO") << "#00003203" << 7 << 16 << 2 << 2 << QStringList{basic, config, "RXPDO", "TXPDO"}
                          << "INT" << "UINT";
    QTest::newRow("speed") << "#00003305" << 7 << 32 << 2 << 2 << QStringList{basic, config, "RXPDO", "TXPDO"}
                           << "DINT" << "UDINT";
}

void TestShippedLibrary::moduleKinds()
{
    QFETCH(QString, ident);
    QFETCH(int, deviceType);
    QFETCH(int, bitSize);
    QFETCH(int, inputs);
    QFETCH(int, outputs);
    QFETCH(QStringList, groups);
    QFETCH(QString, inputType);
    QFETCH(QString, outputType);

    // The first library that knows the identifier wins; once a module is found, the later ones are
    // not asked.
    ModulePtr module;
    for (const DeviceLibrary &library : libraries)
        module = module ? module : library.findModule(ident);
    QVERIFY(module);
    QCOMPARE(int(ZarnBaseXML::isDeviceType(module->moduleClass)), deviceType);
    QCOMPARE(module->bitSize, bitSize);
    QCOMPARE(module->inputChannelCount, inputs);
    QCOMPARE(module->outputChannelCount, outputs);

    const Groups g(*module);
    QCOMPARE(g.map.keys(), groups);
    const QMap<QString, int> classes = {{"BASIC INFO", 0x8000}, {"CONFIG-DATA", 0x4000}, {"RXPDO", 0x1A00},
                                        {"TXPDO", 0x1600}};
    for (const QString &name : groups)
        QCOMPARE(g.map.value(name)->groupClass, classes.value(name));

    // Inputs come from the TxPdo element (input role), outputs from the RxPdo element.
    QCOMPARE(g.items("RXPDO").size(), inputs);
    QCOMPARE(g.items("TXPDO").size(), outputs);
    for (const ItemInfo *item : g.items("RXPDO")) {
        QCOMPARE(item->dataTypeName, inputType);
        // A BOOL takes one bit. The other types fill the module's bit size, 16 for the AI row and
        // 32 for the speed row.
        QCOMPARE(int(item->bitLength), inputType == "BOOL" ? 1 : bitSize);
        QCOMPARE(item->writable, 0);
    }
    for (const ItemInfo *item : g.items("TXPDO")) {
        QCOMPARE(item->dataTypeName, outputType);
        QCOMPARE(int(item->bitLength), outputType == "BOOL" ? 1 : bitSize);
        QCOMPARE(item->writable, 1);
    }

    // CONFIG-DATA: the station item first, then one area item per direction the module has.
    const QList<ItemInfo *> configItems = g.items("CONFIG-DATA");
    if (!configItems.isEmpty()) {
        QCOMPARE(configItems.at(0)->paramType, int(PARAM_SID));
        int inputAreas = 0;
        int outputAreas = 0;
        for (const ItemInfo *item : configItems) {
            // The comparison adds 1 or 0. One area covers all channels of a direction, so the 16
            // inputs of the DI module still give a single input area.
            inputAreas += item->paramType == PARAM_INPUT;
            outputAreas += item->paramType == PARAM_OUTPUT;
        }
        QCOMPARE(inputAreas, inputs > 0 ? 1 : 0);
        QCOMPARE(outputAreas, outputs > 0 ? 1 : 0);
    }
}

void TestShippedLibrary::basicInfoOfEveryModule()
{
    for (const ModulePtr &module : allModules(libraries)) {
        const Groups g(*module);
        const QList<ItemInfo *> basic = g.items("BASIC INFO");
        // The size is checked first because everything below goes by row position. Slave relies on
        // positions too: setUuid writes its text to row 1.
        QCOMPARE(basic.size(), 12);
        QCOMPARE(basic.at(0)->name, QStringLiteral("Module Name"));
        QCOMPARE(ZarnBase::valueToText(basic.at(0)->value), module->typeText);
        QCOMPARE(basic.at(1)->name, QStringLiteral("UUID"));
        QCOMPARE(basic.at(1)->dataType, int(ITEM_STRING));
        QCOMPARE(basic.at(2)->name, QStringLiteral("Module ID"));
        QCOMPARE(ZarnBase::valueToText(basic.at(2)->value), module->moduleIdent);
        QCOMPARE(ZarnBase::valueToText(basic.at(3)->value), QStringLiteral("000000000000"));
        // The status rows from the fifth on start out "normal".
        for (int i = 4; i < 12; ++i)
            QCOMPARE(ZarnBase::valueToText(basic.at(i)->value), QStringLiteral("normal"));
    }
}

void TestShippedLibrary::configurationParametersFitAndAgree()
{
    for (const ModulePtr &module : allModules(libraries)) {
        const Groups g(*module);
        QSet<int> usedBits;
        QSet<int> indexes;
        for (const ItemInfo *item : g.items("CONFIG-DATA")) {
            const QString where = module->moduleIdent + " " + item->name;
            QVERIFY2(item->index > 0, qPrintable(where));
            QVERIFY2(!indexes.contains(item->index), qPrintable(where));
            indexes.insert(item->index);
            // Station and areas live in the six bytes before the parameter field, so these items
            // take none of the 128 bits counted here.
            if (item->paramType == PARAM_SID || item->paramType == PARAM_INPUT || item->paramType == PARAM_OUTPUT)
                continue;
            QVERIFY2(item->bitLength >= 1 && item->bitLength <= 32, qPrintable(where));
            QVERIFY2(item->bitAddress + item->bitLength <= 128, qPrintable(where));
            // Bits are entered one by one, so an overlap shows even when the start addresses
            // differ: 8 bits at 0 and 3 bits at 6 meet at bit 6.
            for (int bit = item->bitAddress; bit < item->bitAddress + item->bitLength; ++bit) {
                QVERIFY2(!usedBits.contains(bit), qPrintable(where));
                usedBits.insert(bit);
            }
            // The default text reads the same as one hexadecimal number (the user default store)
            // and as value bytes (the item), and fits the item.
            bool ok = false;
            const quint32 number = item->defaultText.toUInt(&ok, 16);
            QVERIFY2(ok, qPrintable(where));
            if (item->dataType != ITEM_UNKNOWN)
                QVERIFY2(quint32(ZarnBase::valueToInt(item->value)) == number, qPrintable(where));
            // The length of 32 is tested first, since shifting a 32-bit number by 32 is undefined.
            // For 4 bits the limit is 16, so f is the largest default that fits.
            QVERIFY2(item->bitLength == 32 || number < (quint32(1) << item->bitLength), qPrintable(where));
            if (item->style == STYLE_COMBOBOX) {
                QVERIFY2(!item->enumMap.isEmpty(), qPrintable(where));
                // The default has to be one of the choices offered; the control mode, for
                // instance, offers 0 and 3 and starts at 0.
                QVERIFY2(item->enumMap.contains(int(number)), qPrintable(where));
            }
        }
    }
}

void TestShippedLibrary::controlModeAndSpeedModules()
{
    const ModulePtr control = libraries.at(1).findModule("#00003112");
    const Groups c(*control);
    const ItemInfo *mode = c.item("CONFIG-DATA", QString::fromUtf8("分控-同控"));
    QVERIFY(mode);
    QCOMPARE(mode->style, int(STYLE_COMBOBOX));
    QCOMPARE(mode->dataType, int(ITEM_BITS));
    // 0 and 3 are also the modes controlModeChannels accepts in tst_slave.cpp. A further entry
    // here could be chosen by the user but would be refused on writing.
    QCOMPARE(mode->enumValues, (QList<int>{0, 3}));
    QCOMPARE(ZarnBase::valueToInt(mode->value), 0); // mode 0: 8 inputs, 8 outputs

    const ModulePtr speed = libraries.at(0).findModule("#00003305");
    QCOMPARE(speed->supportSpeed, 1);
    const Groups s(*speed);
    // isSpeedParameter recognises exactly these names among those tried in tst_slave.cpp, so the
    // XML has to keep their spelling.
    for (const char *name : {"速度0", "速度1"}) {
        const ItemInfo *item = s.item("CONFIG-DATA", QString::fromUtf8(name));
        QVERIFY(item);
        QCOMPARE(item->dataType, int(ITEM_UINT));
        QCOMPARE(int(item->bitLength), 16);
        QCOMPARE(item->style, int(STYLE_LINEEDIT));
        QCOMPARE(item->writable, 1);
        QVERIFY(ZarnBase::valueToInt(item->value) <= 100);
    }
}

void TestShippedLibrary::everyDataTypeOccurs()
{
    // Equality works both ways: a type that no module uses any more fails the test just as an
    // unexpected new one does.
    QSet<int> types;
    for (const ModulePtr &module : allModules(libraries)) {
        const Groups g(*module);
        for (const ItemsInfo *group : g.map) {
            for (const ItemInfo *item : group->items)
                types.insert(item->dataType);
        }
    }
    // 9 has no type name, so no description can use it.
    QCOMPARE(types, (QSet<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10}));
}

QTEST_GUILESS_MAIN(TestShippedLibrary)
#include "tst_shippedlibrary.moc"
