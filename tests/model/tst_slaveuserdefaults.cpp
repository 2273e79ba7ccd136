/*
 * Checks which parameter defaults a Slave uses for its config image and its reset payload. Loading
 * a model builds a UserDefaultStore::Model that describes the parameters, and userDefaultOverrides
 * yields their values, taken from a saved file if there is a readable one and from the XML
 * otherwise. The tests share one file path on disk, so it is removed before the first test and
 * after each one. Without that, saved values would leak into tests that expect the XML defaults.
 */
#include "SlaveTestUtil.h"
#include "defaults/core/UserDefaultStore.h"

#include <QtTest>

using namespace SlaveTest;

namespace {

const QByteArray attributes = "ModuleIdent=\"#00001001\" BitSize=\"1\" ChannelCount=\"8\" InputChannelCount=\"8\" "
                              "OutputChannelCount=\"0\" InputOffs=\"1\" SuportChangeableChannel=\"1\"";

const QByteArray defaultField = sampleDefaultField();

std::unique_ptr<Slave> fixture(const QList<ConfigEntry> &config = sampleParameters())
{
    return makeSlave("DI", 3, describe("DI", attributes, config, bits("I", 8), {}));
}

// Parameter keys are not known to the tests, so they are looked up by name. An unknown name gives
// 0xFFFF, which callers do not check.
quint16 keyOf(const UserDefaultStore::Model &model, const QString &name)
{
    for (auto it = model.parameters.constBegin(); it != model.parameters.constEnd(); ++it) {
        if (it->name == name)
            return it.key();
    }
    return 0xFFFF;
}

} // namespace

class tst_SlaveUserDefaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void modelBuiltAtLoad();
    void xmlDefaultsWithoutSavedFile();
    void savedDefaultsReachImageAndReset();
    void unreadableFileFallsBackToXmlDefaults();
    void modelWithoutParameters();
    void unloadForgetsModel();

private:
    QString savedFile() const;
};

// Test mode has to be on before the directory is first asked for, so that files go to Qt's test
// locations. The explicit cleanup removes what an aborted earlier run may have left.
void tst_SlaveUserDefaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(!UserDefaultStore::directory().isEmpty());
    cleanup();
}

// The path depends on the model, so a fresh fixture is built to supply it.
QString tst_SlaveUserDefaults::savedFile() const
{
    return UserDefaultStore::filePath(UserDefaultStore::directory(), fixture()->userDefaults());
}

// Qt Test calls this after every test function. A missing file is fine, so the result is ignored.
void tst_SlaveUserDefaults::cleanup()
{
    QFile::remove(savedFile());
}

void tst_SlaveUserDefaults::modelBuiltAtLoad()
{
    auto slave = fixture();
    const UserDefaultStore::Model model = slave->userDefaults();
    // The last literal is split because a hex escape takes in every hex digit after it: "\x1f1"
    // would be read as one character.
    QCOMPARE(model.libraryId, QStringLiteral("Maker\x1fPics\x1f" "1.0"));
    QCOMPARE(model.moduleIdent, QStringLiteral("#00001001"));
    QCOMPARE(model.configSignature.size(), 64);
    QCOMPARE(model.parameters.size(), 3);
    QCOMPARE(model.parameters.value(keyOf(model, QStringLiteral("B"))).bitOffset, 14);
}

void tst_SlaveUserDefaults::xmlDefaultsWithoutSavedFile()
{
    auto slave = fixture();
    const UserDefaultStore::Model model = slave->userDefaults();
    const UserDefaultStore::Values values = slave->userDefaultOverrides();
    QCOMPARE(values.size(), 3);
    QCOMPARE(values.value(keyOf(model, QStringLiteral("A"))), 5u);
    QCOMPARE(values.value(keyOf(model, QStringLiteral("B"))), 6u);
    QCOMPARE(slave->configImage(true).mid(6), defaultField);
}

// Saved defaults go into the image with defaults and into the reset, whatever the current values;
// the station and area bytes still come from the module.
void tst_SlaveUserDefaults::savedDefaultsReachImageAndReset()
{
    auto slave = fixture();
    slave->setConfiguredStation(7);
    const QByteArray current = QByteArray::fromHex("ff400000000000000000000000000000");
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 3, ModuleRecords::areaWord(40, 9), 0, current)));

    const UserDefaultStore::Model model = slave->userDefaults();
    // Starting from the current overrides keeps B at its XML default 6 while A and D change.
    UserDefaultStore::Values values = slave->userDefaultOverrides();
    values[keyOf(model, QStringLiteral("A"))] = 0x2A;
    values[keyOf(model, QStringLiteral("D"))] = 0;
    QString error;
    QVERIFY2(UserDefaultStore::save(UserDefaultStore::directory(), model, values, &error), qPrintable(error));

    const QByteArray withDefaults = slave->configImage(true);
    // Station 3, configured station 7, the input area (40 halved is 0x14), no output area, then
    // the parameters. B = 6 is binary 110 and starts at bit 14, lowest bit first: bits 15 and 16
    // are set, which gives 80 01 after A's 2a.
    QCOMPARE(withDefaults, QByteArray::fromHex("0307" "0914" "0000" "2a800100000000000000000000000000"));
    QCOMPARE(slave->configImage(false).mid(6), current);

    const Slave::Token reset(new QAtomicInt(0));
    slave->setResetBusyToken(reset);
    slave->setUuid(QByteArray(12, char(0x5A)));
    QSignalSpy sent(slave.get(), &Slave::sigCleanConfig);
    QVERIFY(slave->cleanSlaveID());
    QCoreApplication::sendPostedEvents(slave.get(), QEvent::MetaCall);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.first().at(0).toByteArray().mid(18, 16), withDefaults.mid(6));
}

void tst_SlaveUserDefaults::unreadableFileFallsBackToXmlDefaults()
{
    auto slave = fixture();
    QVERIFY(QDir().mkpath(UserDefaultStore::directory()));
    QVERIFY(ModelTest::writeFile(savedFile(), "not json"));
    // Must come before the call that warns; the test also fails if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Reset uses XML defaults: ")));
    QCOMPARE(slave->configImage(true).mid(6), defaultField);
}

// A model without parameters that can carry a default: the load says why and goes on, and the
// image with defaults is built all the same.
void tst_SlaveUserDefaults::modelWithoutParameters()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Reset default model unavailable: ")));
    auto slave = makeSlave("DI", 3, describe("DI", attributes, areaEntries(), bits("I", 8), {}));
    QVERIFY(slave->userDefaults().parameters.isEmpty());
    QVERIFY(slave->userDefaultOverrides().isEmpty());
    slave->setConfigItemAddress(1, 16, 8);
    // The arguments 16 and 8 are expected as 08 and 09, and 4 + 18 bytes make the usual 22.
    QCOMPARE(slave->configImage(true), QByteArray::fromHex("0303" "0908") + QByteArray(18, '\0'));
}

void tst_SlaveUserDefaults::unloadForgetsModel()
{
    auto slave = fixture();
    QVERIFY(!slave->userDefaults().parameters.isEmpty());
    slave->unloadModel();
    QVERIFY(!slave->hasModel());
    QVERIFY(slave->userDefaults().parameters.isEmpty());
    QCOMPARE(slave->deviceType(), int(DEVICE_UNDEFINED));
    QCOMPARE(slave->moduleIdent(), QString());
    QCOMPARE(slave->modelName(), QString());
    QVERIFY(slave->userDefaultOverrides().isEmpty());
    QCOMPARE(slave->configImage(true), QByteArray());
    // Runs deletions still pending from deleteLater, as no event loop does so here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_GUILESS_MAIN(tst_SlaveUserDefaults)
#include "tst_slaveuserdefaults.moc"
