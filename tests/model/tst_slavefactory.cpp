/*
 * Checks which Slave subclass SlaveFactory::createSlave() returns for a module ident, given the
 * device libraries loaded at that moment. Data runs from XML files on disk through the
 * DeviceXmlLodaing singleton into the factory, so a test has to load its libraries before it
 * creates a slave. The singleton is shared by the tests, and loading works on the current
 * directory, which is why the directory is switched around the load. Two tests write small
 * libraries of their own; the last one uses the libraries of the source tree.
 */
#include "SlaveTestUtil.h"
#include "model/DeviceXmlLodaing.h"
#include "model/SlaveFactory.h"

#include <QtTest>

using namespace SlaveTest;

namespace {

// The description has two input and two output entries whatever the kind, so only the class text
// and the ident differ between the modules of the generated libraries.
QByteArray element(const QByteArray &kind, const QByteArray &ident)
{
    return moduleElement("ModuleClass=\"" + kind + "\" ModuleIdent=\"" + ident + "\" ChannelCount=\"4\"",
                         areaEntries(), bits("I", 2), bits("O", 2));
}

// Loads ./Xml of a fresh folder holding the given files.
bool loadLibraries(const QTemporaryDir &dir, const QMap<QString, QByteArray> &files)
{
    QDir(dir.path()).mkpath(QStringLiteral("Xml"));
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (!ModelTest::writeFile(dir.filePath(QStringLiteral("Xml/") + it.key()), it.value()))
            return false;
    }
    // The loader looks below the current directory, so this object has to exist before
    // onLoadXmlFile() is called.
    ModelTest::WorkingDirectory cwd(dir.path());
    DeviceXmlLodaing::instance()->onLoadXmlFile();
    // A file that was not accepted, or a library left over from an earlier load, makes the counts
    // differ and the caller's QVERIFY fail.
    return DeviceXmlLodaing::instance()->librariesSnapshot().size() == files.size();
}

} // namespace

class tst_SlaveFactory : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the first test and points QStandardPaths at test locations, which keeps the
    // user's real settings and data out of the run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void kindsAndFallbacks_data();
    void kindsAndFallbacks();
    void withoutPlaceholderDescription();
    void shippedLibrary_data();
    void shippedLibrary();
};

void tst_SlaveFactory::kindsAndFallbacks_data()
{
    QTest::addColumn<QString>("ident");
    // A plain literal streamed into a row is stored as a QString, so the rows wrap class names in
    // QByteArray to match this column type.
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<QString>("moduleIdent");
    QTest::addColumn<QString>("modelName");

    // The ident is a DI in a.xml and a DO in B.xml. QMap sorts "B.xml" before "a.xml", so B.xml is
    // written first, yet DI is expected: libraries rank by name without regard to case, not by the
    // order of writing.
    QTest::newRow("first library wins") << "#00001001" << QByteArray("SlaveDI") << 0 << "#00001001" << "#00001001";
    QTest::newRow("second library only") << "#00001002" << QByteArray("SlaveDO") << 1 << "#00001002" << "#00001002";
    QTest::newRow("AIAO") << "#00001007" << QByteArray("SlaveAIAO") << 7 << "#00001007" << "#00001007";
    // The ident is present in a.xml, but its class text maps to no kind. The slave then reports
    // the placeholder's ident #00000000, not the one that was asked for.
    QTest::newRow("AIO has no kind") << "#00001006" << QByteArray("undefindSlave") << 8 << "#00000000" << "TK-?-?";
    QTest::newRow("class text that is no class") << "#00001009" << QByteArray("undefindSlave") << 8 << "#00000000"
                                                 << "TK-?-?";
    QTest::newRow("class names are case-sensitive") << "#0000100A" << QByteArray("undefindSlave") << 8 << "#00000000"
                                                    << "TK-?-?";
    QTest::newRow("unknown ident") << "#0000ABCD" << QByteArray("undefindSlave") << 8 << "#00000000" << "TK-?-?";
}

void tst_SlaveFactory::kindsAndFallbacks()
{
    QFETCH(QString, ident);
    QFETCH(QByteArray, className);
    QFETCH(int, deviceType);
    QFETCH(QString, moduleIdent);
    QFETCH(QString, modelName);

    QTemporaryDir dir;
    // The last element of a.xml, with an empty class and ident #00000000, is the placeholder
    // description. It is what lets the fallback rows pass hasModel() below.
    QVERIFY(loadLibraries(dir, {{"a.xml", libraryXml({element("DI", "#00001001"), element("AIO", "#00001006"),
                                                      element("AIAO", "#00001007"), element("XYZ", "#00001009"),
                                                      element("dio", "#0000100A"), element("", "#00000000")})},
                                {"B.xml", libraryXml({element("DO", "#00001001"), element("DO", "#00001002")})}}));

    std::unique_ptr<Slave> slave(SlaveFactory::createSlave(ident, 17));
    QVERIFY(slave);
    QCOMPARE(QByteArray(slave->metaObject()->className()), className);
    QCOMPARE(slave->deviceType(), deviceType);
    QCOMPARE(slave->moduleIdent(), moduleIdent);
    QCOMPARE(slave->modelName(), modelName);
    QVERIFY(slave->hasModel());
    // The single station number given to the factory has to appear both as the current and as the
    // configured station.
    QCOMPARE(slave->stationNumber(), uchar(17));
    QCOMPARE(slave->configuredStation(), uchar(17));
    // The factory returns a slave without a parent, so the unique_ptr is its only owner.
    QVERIFY(!slave->parent());
}

// Without a placeholder description an unknown module has no model at all: it keeps its UUID and
// its status, refuses parameter changes and has neither an image nor process data.
void tst_SlaveFactory::withoutPlaceholderDescription()
{
    QTemporaryDir dir;
    QVERIFY(loadLibraries(dir, {{"b.xml", libraryXml({element("DO", "#00001002")})}}));
    std::unique_ptr<Slave> slave(SlaveFactory::createSlave(QStringLiteral("#00001001"), 4));
    QCOMPARE(QByteArray(slave->metaObject()->className()), QByteArray("undefindSlave"));
    QVERIFY(!slave->hasModel());
    QCOMPARE(slave->modelName(), QStringLiteral("TK-?-?"));
    QCOMPARE(slave->deviceType(), int(DEVICE_UNDEFINED));

    const QByteArray uuid = hex("0102030405060708090a0b0c");
    slave->setUuid(uuid);
    QCOMPARE(slave->uuid(), uuid);
    // Status 0x21 has bits 0 and 5 set. Bit 0, together with station 4 and the non-zero input
    // field 2, makes the slave online; bit 5 is read back through statusWord(5).
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x21, 4, ModuleRecords::areaWord(0, 2), 0)));
    QVERIFY(slave->online());
    QCOMPARE(slave->statusWord(5), 1);
    QCOMPARE(slave->configImage(false), QByteArray());
    QCOMPARE(slave->configImage(true), QByteArray());
    QCOMPARE(slave->configText(true), QString());
    QCOMPARE(slave->ioAreas(), quint64(0));
    // The spy must be connected before the request, because the refusal is signalled during the
    // call itself; no event loop runs before the result is read.
    QSignalSpy finished(slave.get(), &Slave::sigParamChangeFinished);
    QVERIFY(!slave->requestParamChange(RIDURURA(), 1));
    QCOMPARE(finished.first().at(4).toString(), QStringLiteral("设备参数模型无效，未执行修改。"));
}

void tst_SlaveFactory::shippedLibrary_data()
{
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QByteArray>("className");

    QTest::newRow("DI") << "#00003101" << QByteArray("SlaveDI");
    QTest::newRow("DO") << "#00003102" << QByteArray("SlaveDO");
    QTest::newRow("DIO") << "#00003103" << QByteArray("SlaveDIO");
    QTest::newRow("DIDO") << "#00003104" << QByteArray("SlaveDIDO");
    // Several idents may share one class: this module and the plain DIO above both become
    // SlaveDIO.
    QTest::newRow("control mode") << "#00003112" << QByteArray("SlaveDIO");
    QTest::newRow("AI") << "#00003201" << QByteArray("SlaveAI");
    QTest::newRow("AO") << "#00003202" << QByteArray("SlaveAO");
    QTest::newRow("AIAO") << "#00003203" << QByteArray("SlaveAIAO");
    QTest::newRow("speed") << "#00003305" << QByteArray("SlaveAIAO");
    QTest::newRow("placeholder itself") << "#00000000" << QByteArray("undefindSlave");
}

void tst_SlaveFactory::shippedLibrary()
{
    QFETCH(QString, ident);
    QFETCH(QByteArray, className);

    {
        // The inner block limits the directory change to the load; the slave is created afterwards
        // from what the singleton holds.
        ModelTest::WorkingDirectory cwd(QStringLiteral(VOZAVUD_SOURCE_DIR));
        DeviceXmlLodaing::instance()->onLoadXmlFile();
    }
    std::unique_ptr<Slave> slave(SlaveFactory::createSlave(ident, 1));
    QCOMPARE(QByteArray(slave->metaObject()->className()), className);
    QVERIFY(slave->hasModel());
    // The placeholder is excused from having a CONFIG-DATA group, though it must still have a
    // model.
    QVERIFY(slave->itemGroups()->contains(QStringLiteral("CONFIG-DATA")) || className == "undefindSlave");
    // Every shipped module builds its configuration image.
    if (className != "undefindSlave")
        QCOMPARE(slave->configImage(false).size(), 22);
}

QTEST_GUILESS_MAIN(tst_SlaveFactory)
#include "tst_slavefactory.moc"
