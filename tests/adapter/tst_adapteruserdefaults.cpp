/*
 * Checks how an adapter merges a set of default parameters into the modules of one model that have
 * no station, and how it confirms the result. A request built by analogDefaults goes through apply
 * to onApplyUserDefaults. The adapter scans the bus, writes each target whose parameters would
 * change, and scans again to compare. The tests wait for the single entry in bus.results.defaults
 * and then compare the simulator's frames and stored parameters. The device library has to be
 * loaded first, because the request takes its model data from it.
 */
#include "BatchHarness.h"

#include "comm/ZBProtocol.h"
#include "defaults/core/UserDefaultStore.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"

// Saved user defaults written into the unnumbered modules of one model and confirmed by reading
// the bus back.
namespace {

// The same model as the 0x3201 given to busModule, written as eight hex digits.
const QString AnalogIdent = QStringLiteral("#00003201");

UserDefaultStore::Model analogModel()
{
    // The model description is reached through a slave, so a temporary one is created. The
    // description is copied out before the slave is deleted.
    Slave *probe = SlaveFactory::createSlave(AnalogIdent, 0);
    const UserDefaultStore::Model model = probe->userDefaults();
    delete probe;
    return model;
}

// patch and mask are 16 bytes each and belong together: a set mask bit takes its value from the
// patch, and a clear one leaves the device's bit alone.
struct Request
{
    UserDefaultStore::Model model;
    QByteArray patch;
    QByteArray mask;
};

// Channel 0 range 3 and filter 20, the other parameters at their description defaults.
Request analogDefaults()
{
    Request r;
    r.model = analogModel();
    UserDefaultStore::Values values;
    // Every parameter gets a value first, so the patch covers the whole model and not only the two
    // values changed below.
    for (auto it = r.model.parameters.cbegin(); it != r.model.parameters.cend(); ++it)
        values.insert(it.key(), it->xmlDefault);
    for (auto it = r.model.parameters.cbegin(); it != r.model.parameters.cend(); ++it) {
        // Parameters are picked by bit position. Bit 16 is the start of byte 2, so the filter
        // value 20 ends up there as 0x14.
        if (it->bitOffset == 0)
            values[it.key()] = 3;
        else if (it->bitOffset == 16)
            values[it.key()] = 20;
    }
    QString error;
    if (!UserDefaultStore::buildPatch(r.model, values, &r.patch, &r.mask, &error))
        qWarning() << "patch not built:" << error;
    return r;
}

// The batch number comes back in the result as batchId, which ties a result to its request.
void apply(Adapter *a, const Request &r, qulonglong batch = 77)
{
    a->onApplyUserDefaults(r.model.libraryId, r.model.moduleIdent, r.model.configSignature, r.patch, r.mask, batch);
}

// Names a frame by its bytes 3 to 5, so the frame needs at least six bytes. The quint8 casts make
// a byte such as 0xec print as "ec" and not as a character or a negative number.
QString key(const QByteArray &frame)
{
    return QStringLiteral("%1/%2/%3")
        .arg(quint8(frame[3]), 2, 16, QLatin1Char('0'))
        .arg(quint8(frame[4]), 2, 16, QLatin1Char('0'))
        .arg(quint8(frame[5]), 2, 16, QLatin1Char('0'));
}

// Busy wait, scan start, n records and the end marker, exit.
QStringList scanFrames(int modules)
{
    QStringList frames{"25/00/80", key(ZBProtocol::buildStartUuidScan())};
    // The bound is inclusive because the end marker takes a read of its own. For two modules that
    // is three reads, and 2 + 3 + 1 = 6 frames in all.
    for (int i = 0; i <= modules; ++i)
        frames << "27/06/00";
    frames << "48/00/ec";
    return frames;
}

QString uid(int serial)
{
    return uuidText(busUuid(serial));
}

} // namespace

// Each test loads its own bus; only the device library loaded in initTestCase is shared.
class tst_AdapterUserDefaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void appliedAndConfirmed();
    void patchMerge_data();
    void patchMerge();
    void readBackDiffers();
    void firstScanIsBounded();
    void refusals_data();
    void refusals();
    void linkLostOnWrite();
};

void tst_AdapterUserDefaults::initTestCase()
{
    loadShippedLibrary();
    const Request r = analogDefaults();
    // An empty model would mean the library did not supply this device, and the tests below would
    // have nothing to write.
    QVERIFY(!r.model.parameters.isEmpty());
    // Ranges 0..11, filter 16..23, wire-break bit 28.
    QCOMPARE(r.mask.toHex(), QByteArray("ff0fff10") + QByteArray(24, '0'));
}

void tst_AdapterUserDefaults::appliedAndConfirmed()
{
    // Only serials 1 and 2 qualify. Serial 3 has a station, serial 4 is another model, and serial
    // 5 is taken off the list below.
    LoadedBus bus({busModule(0, 0x3201, 1, area(100, 4)), busModule(0, 0x3201, 2),
                   busModule(5, 0x3201, 3, area(0, 4)), busModule(0, 0x3101, 4), busModule(0, 0x3201, 5)});
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    // Listed no more: on the bus, but not a module of this adapter's list.
    f.adapter->removeSlaveByUuid(busUuid(5));
    const Request r = analogDefaults();
    f.sim->clearFramesReceived();
    const quint64 writesBefore = f.adapter->configWriteCounter();
    apply(f.adapter, r);
    QTRY_COMPARE(bus.results.defaults.size(), 1);
    const BatchRecorder::Defaults d = bus.results.defaults.first();
    QCOMPARE(d.batchId, qulonglong(77));
    QCOMPARE(d.successCount, 2);
    QCOMPARE(d.failures, QStringList());

    const QStringList write{"25/00/80", "47/00/02", "48/00/ec"};
    // Both scans still meet all five modules, since the removal changed only the program's list.
    // Each write has its own busy wait and exit, unlike the station repair, which sends its writes
    // back to back.
    QCOMPARE(frameKeys(*f.sim), scanFrames(5) + write + write + scanFrames(5));
    QCOMPARE(f.adapter->configWriteCounter(), writesBefore + 2);
    const QList<QByteArray> writes = uuidWrites(*f.sim);
    const QByteArray field = r.patch; // the devices held zeros
    // The two zero bytes keep the module without a station. The address words are carried over
    // from the device: area(100, 4) appears as 04 32, the length 4 and 0x32 = 50, half of 100.
    QCOMPARE(writes[0].toHex(' '), (busUuid(1) + QByteArray::fromHex("0000") + QByteArray::fromHex("04320000") + field)
                                       .toHex(' '));
    // Serial 2 has no addresses, so station bytes and address words together are six zeros.
    QCOMPARE(writes[1].toHex(' '), (busUuid(2) + QByteArray(6, '\0') + field).toHex(' '));

    const QList<SimModule> modules = f.sim->modules();
    QCOMPARE(modules[0].params, field);
    QCOMPARE(modules[0].station, quint8(0));
    QCOMPARE(modules[0].inputWord, area(100, 4));
    QCOMPARE(modules[2].params, QByteArray(16, '\0')); // has a station
    QCOMPARE(modules[3].params, QByteArray(16, '\0')); // another model
    QCOMPARE(modules[4].params, QByteArray(16, '\0')); // not listed
    // The program's module follows the read-back.
    QCOMPARE(listedByUuid(f.adapter, busUuid(1))->configRecord().mid(16, 16), field);
    // The busy token and the synchronous mode have to be released at the end, or the adapter would
    // still count as occupied.
    QCOMPARE(f.adapter->paramBusyToken()->loadAcquire(), 0);
    QVERIFY(!f.adapter->synchronousIo());
    QVERIFY(f.recorder->count(MSG_SLAVE_LIST_CHANGED) >= 1);
}

void tst_AdapterUserDefaults::patchMerge_data()
{
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("written"); // empty: nothing sent
    // Pads with zeros to the full 16 bytes, because a mask of any other length could be refused
    // before the merge is reached.
    auto field = [](const char *hex) { return QByteArray::fromHex(hex).leftJustified(16, '\0'); };
    // The written value is (device & ~mask) | (patch & mask): 0x50 keeps its high nibble, 0xab
    // gives its low one, and the result is 0x5b.
    QTest::newRow("low nibble") << field("50") << field("ab") << field("0f") << field("5b");
    QTest::newRow("whole bytes") << field("0000") << field("3cc3") << field("ffff") << field("3cc3");
    // The second byte takes its high nibble from the patch, 22 to f2, and the third its low
    // nibble, 33 to 3f. Bytes with a zero mask stay 11 and 44.
    QTest::newRow("patch bits outside the mask never leave")
        << field("11223344") << field("ffffffff") << field("00f00f00") << field("11f23f44");
    // The patch sets the top bit in all 16 bytes, but the mask lets only byte 15 through.
    QTest::newRow("last byte") << field("") << QByteArray(16, '\x80') << field("").replace(15, 1, "\x80")
                               << field("").replace(15, 1, "\x80");
    QTest::newRow("already equal") << field("05") << field("05") << field("ff") << QByteArray();
}

void tst_AdapterUserDefaults::patchMerge()
{
    QFETCH(QByteArray, device);
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, written);
    LoadedBus bus({busModule(0, 0x3201, 1, 0, 0, device)});
    QVERIFY(bus.loaded);
    Request r = analogDefaults();
    // Only patch and mask are replaced. The model data stays real, so the request still passes the
    // checks on library and signature.
    r.patch = patch;
    r.mask = mask;
    bus.f.sim->clearFramesReceived();
    apply(bus.f.adapter, r);
    QTRY_COMPARE(bus.results.defaults.size(), 1);
    // Confirmed in both cases: by the write's read-back, or without a write.
    QCOMPARE(bus.results.defaults.first().successCount, 1);
    const QList<QByteArray> writes = uuidWrites(*bus.f.sim);
    QCOMPARE(writes.size(), written.isEmpty() ? 0 : 1);
    // The parameters follow 12 UUID bytes, 2 station bytes and 4 address bytes, hence offset 18.
    if (!written.isEmpty())
        QCOMPARE(writes.first().mid(18).toHex(' '), written.toHex(' '));
    QCOMPARE(bus.f.sim->modules().first().params.toHex(' '), (written.isEmpty() ? device : written).toHex(' '));
}

void tst_AdapterUserDefaults::readBackDiffers()
{
    LoadedBus bus({busModule(0, 0x3201, 1), busModule(0, 0x3201, 2)});
    QVERIFY(bus.loaded);
    // The first record of the read-back scan shows a parameter byte the write did not set.
    SimAdapter::Hook h;
    h.command = 0x27;
    h.sub = 0x06;
    // The first scan reads three times, two records and the end marker, so the fourth read is the
    // first record of the read-back.
    h.occurrence = 4;
    // The parameters start at offset 16 of the record, and byte 5 of them lies outside the mask,
    // which covers bytes 0 to 3 only. The confirmation therefore has to compare the whole field
    // and not just the masked bits.
    h.edit = [](QByteArray &response) { response[6 + 16 + 5] = char(0x99); };
    bus.f.sim->addHook(h);
    apply(bus.f.adapter, analogDefaults());
    QTRY_COMPARE(bus.results.defaults.size(), 1);
    const BatchRecorder::Defaults d = bus.results.defaults.first();
    // Both modules were written, but a mismatch costs only the module concerned; the other is
    // still confirmed.
    QCOMPARE(d.successCount, 1);
    QCOMPARE(d.failures, QStringList{"Tab1: UUID " + uid(1) + " 未完成下发或回读确认。"});
    QCOMPARE(uuidWrites(*bus.f.sim).size(), 2);
}

void tst_AdapterUserDefaults::firstScanIsBounded()
{
    LoadedBus bus({busModule(0, 0x3201, 1)});
    QVERIFY(bus.loaded);
    // Set after loading, so the request's first scan is the one that never ends. It has to stop
    // after 1024 reads, leave with the exit frame and write nothing.
    bus.f.sim->setEndlessScan(SimAdapter::EndlessScan::NewUuids);
    bus.f.sim->clearFramesReceived();
    apply(bus.f.adapter, analogDefaults());
    QTRY_COMPARE_WITH_TIMEOUT(bus.results.defaults.size(), 1, 15000);
    const BatchRecorder::Defaults d = bus.results.defaults.first();
    QCOMPARE(d.successCount, 0);
    QCOMPARE(d.failures, QStringList{"Tab1: UUID 扫描未正常结束。 未下发默认参数。"});
    const QStringList frames = frameKeys(*bus.f.sim);
    QCOMPARE(frames.count("27/06/00"), 1024);
    QCOMPARE(frames.last(), QStringLiteral("48/00/ec"));
    QVERIFY(uuidWrites(*bus.f.sim).isEmpty());
}

void tst_AdapterUserDefaults::refusals_data()
{
    // 1 force, 2 CSV plan, 3 short mask, 4 other signature, 5 twin UUID, 6 offline, 7 manual adapter
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("failures");
    // Force mode and a CSV plan are answered with the same text. The prefix is the tab's name, or
    // another label if the name is empty.
    const QString busy = QStringLiteral("适配器正忙或处于强制模式，未下发。");
    QTest::newRow("force mode") << 1 << "Tab1" << QStringList{"Tab1: " + busy};
    QTest::newRow("force mode, tab without name") << 1 << "" << QStringList{"VZ-ENGINE-1: " + busy};
    QTest::newRow("CSV plan present") << 2 << "Tab1" << QStringList{"Tab1: " + busy};
    QTest::newRow("mask of 15 bytes") << 3 << "Tab1" << QStringList{"Tab1: 默认参数位掩码无效，未下发。"};
    QTest::newRow("signature of another description")
        << 4 << "Tab1" << QStringList{"Tab1: 当前设备识别库与所选型号不一致，未下发。"};
    QTest::newRow("two targets with one UUID") << 5 << "Tab1" << QStringList{"Tab1: 同型号设备 UUID 无效或重复，未下发。"};
    // Offline and manual adapters still deliver a result, but with no success and no failure text.
    QTest::newRow("offline") << 6 << "Tab1" << QStringList();
    QTest::newRow("manual adapter") << 7 << "Tab1" << QStringList();
}

void tst_AdapterUserDefaults::refusals()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QFETCH(QStringList, failures);
    QList<SimModule> modules{busModule(0, 0x3201, 1)};
    // The second module has station 7 and would not be written itself, yet sharing a UUID with the
    // target is enough to refuse the request.
    if (state == 5)
        modules.append(busModule(7, 0x3201, 1, area(0, 4)));
    LoadedBus bus(modules, name);
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    Request r = analogDefaults();
    f.inThread([&] {
        if (state == 1)
            f.adapter->setForce(true);
        else if (state == 2)
            f.adapter->beginCsvPlan();
        else if (state == 6)
            f.adapter->setOnlineFlag(false);
        else if (state == 7)
            f.adapter->setStaticAdapter(true);
    });
    // States 3 and 4 spoil one field of an otherwise valid request, so only the check on that
    // field can refuse it.
    if (state == 3)
        r.mask.chop(1);
    else if (state == 4)
        r.model.configSignature = QString(64, '0');
    f.sim->clearFramesReceived();
    apply(f.adapter, r);
    QTRY_COMPARE(bus.results.defaults.size(), 1);
    QCOMPARE(bus.results.defaults.first().successCount, 0);
    QCOMPARE(bus.results.defaults.first().failures, failures);
    // A refusal comes before any bus access; not even the scan starts.
    QVERIFY(f.sim->framesReceived().isEmpty());
    QCOMPARE(f.adapter->paramBusyToken()->loadAcquire(), 0);
    // Leaves time for a second result to arrive, since a request must be answered exactly once.
    QTest::qWait(20);
    QCOMPARE(bus.results.defaults.size(), 1);
}

void tst_AdapterUserDefaults::linkLostOnWrite()
{
    LoadedBus bus({busModule(0, 0x3201, 1), busModule(0, 0x3201, 2)});
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    // Counts UUID writes, not frames: the scan and the busy wait still get through, and the first
    // parameter write is lost.
    scriptWrite(f.link, 1, USB_DisConnection);
    f.sim->clearFramesReceived();
    apply(f.adapter, analogDefaults());
    QTRY_COMPARE(bus.results.defaults.size(), 1);
    const BatchRecorder::Defaults d = bus.results.defaults.first();
    QCOMPARE(d.successCount, 0);
    // Serial 2 was never attempted, but it is reported like serial 1 because it was not confirmed
    // either.
    QCOMPARE(d.failures, (QStringList{"Tab1: UUID " + uid(1) + " 未完成下发或回读确认。",
                                      "Tab1: UUID " + uid(2) + " 未完成下发或回读确认。"}));
    // Nothing after the lost write: no exit, no read-back.
    QCOMPARE(frameKeys(*f.sim).mid(scanFrames(2).size()), QStringList{"25/00/80"});
    QVERIFY(!f.adapter->isOnline());
    // After the loss the adapter no longer treats the UUIDs of its listed modules as known.
    for (Slave *s : f.adapter->slaveList())
        QVERIFY(!s->uuidKnown());
    QCOMPARE(f.adapter->paramBusyToken()->loadAcquire(), 0);
    QTest::qWait(20);
    QCOMPARE(bus.results.defaults.size(), 1);
}

QTEST_GUILESS_MAIN(tst_AdapterUserDefaults)
#include "tst_adapteruserdefaults.moc"
