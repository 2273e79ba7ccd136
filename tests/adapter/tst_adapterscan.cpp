/*
 * Opens an adapter on a simulated bus and checks the module list it builds, the messages it sends
 * and the frames the simulator received. Most tests wait for MSG_SLAVE_LIST_LOADED, change the bus
 * or hook an answer, then run a refresh or request a reload. Refreshes run through inThread(),
 * because the list and the poll timer belong to the adapter's thread at work. Modules with a
 * station are read by number, while those at station 0 are found by the scan in configuration
 * mode, which must be left again afterwards. The manual modules are tested on a plain adapter
 * without a bus.
 */
#include "AdapterHarness.h"

#include "comm/ZBProtocol.h"
#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"

#include <QDir>

// The first read of a bus and the refresh that keeps the list in step with it.
class ScanAdapter : public Adapter
{
public:
    // Makes the refresh callable from the tests. True means the new snapshot was committed to the
    // list, false that the list was left for a later attempt.
    bool refresh() { return refreshSlaveList(); }
    // Counts the messages sent while the module list is locked: a direct receiver that reads the
    // list there would deadlock.
    void watchListLock()
    {
        auto check = [this] {
            if (m_listMutex.try_lock())
                m_listMutex.unlock();
            else
                ++emittedWhileLocked;
        };
        // Direct connections run the check inside the emit, in the emitting thread. A queued check
        // would run after the lock was released and count nothing.
        connect(this, &Adapter::sigSlaveLoadingFinished, this, check, Qt::DirectConnection);
        connect(this, &Adapter::sigErrMessage, this, check, Qt::DirectConnection);
        connect(this, &Adapter::sigUpdateSlaveItem, this, check, Qt::DirectConnection);
    }
    std::atomic<int> emittedWhileLocked{0};
};

namespace {
// Builds a bus module whose UUID depends on the serial alone, so two calls with the same serial
// give the same UUID whatever the station or code. An I/O word holds the start bit shifted left by
// 7 and the length below it: (8 << 7) | 16 is 16 bits from bit 8.
SimModule module(int station, quint16 code, int serial, quint16 in = 0, quint16 out = 0)
{
    SimModule m;
    m.station = quint8(station);
    m.productCode = code;
    m.uuid = QByteArray::fromHex("5a01") + QByteArray(6, '\0');
    // Appends the serial with its high byte first: 258 becomes 00 00 01 02, which brings the UUID
    // to 12 bytes.
    for (int i = 0; i < 4; ++i)
        m.uuid.append(char((serial >> (8 * (3 - i))) & 0xFF));
    m.inputWord = in;
    m.outputWord = out;
    m.model = QStringLiteral("M%1").arg(serial);
    return m;
}

struct Listed
{
    int station;
    QByteArray uuid;
    bool online;
};

// Copies out the values to compare, so a test does not hold module pointers across a refresh.
QList<Listed> listed(Adapter *a)
{
    QList<Listed> out;
    for (Slave *s : a->slaveList())
        out.append({s->stationNumber(), s->uuid(), s->online()});
    return out;
}
} // namespace

class tst_AdapterScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstRead_data();
    void firstRead();
    void firstReadMessageOrder();
    void stationZeroFromScan();
    void allFfUuidStopsScan();
    void endlessScanIsBounded();
    void busyBusTimesOut();
    void refreshFollowsBus();
    void refreshZeroSnapshotDeferred();
    void refreshDuplicateUuidNotCommitted();
    void refreshCountMismatch();
    void reloadReportsList();
    void closeDuringScan();
    void occupancyAndLookups();
    void manualModules();
    void noMessageWhileListLocked();
};

void tst_AdapterScan::initTestCase()
{
    // The working directory is set before the library is loaded. If the library stays empty, the
    // failure here makes Qt Test skip the test functions.
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
    QVERIFY(!DeviceXmlLodaing::instance()->librariesSnapshot().isEmpty());
}

void tst_AdapterScan::firstRead_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
    QTest::newRow("full bus of 128") << 128;
}

void tst_AdapterScan::firstRead()
{
    QFETCH(int, count);
    AdapterFixture<ScanAdapter> f;
    QList<SimModule> bus;
    // Gives the modules 16 inputs one after another. Module 33 would start at bit 512, and 512 <<
    // 7 is 65536, which is cut to 0 in 16 bits, so from there the areas repeat. The full bus
    // therefore also covers overlapping inputs.
    for (int i = 1; i <= count; ++i)
        bus.append(module(i, 0x3101, i, quint16((16 * (i - 1)) << 7 | 16)));
    f.sim->setModules(bus);
    f.open();
    QVERIFY(f.waitOnline(20000));
    QTRY_COMPARE_WITH_TIMEOUT(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1, 20000);
    const QList<Listed> list = listed(f.adapter);
    QCOMPARE(list.size(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(list[i].station, i + 1);
        QCOMPARE(list[i].uuid, bus[i].uuid);
        QVERIFY(list[i].online);
    }
    QCOMPARE(f.recorder->last(MSG_SLAVE_LIST_LOADED)->listSize, count);
    QCOMPARE(f.adapter->status().slaveCount, count);
    // The scan ends with its exit frame; the adapter is left out of configuration mode.
    QVERIFY(!f.sim->inConfigurationMode());
    // A key is command, sub and mode in hex. One information read per station is expected, with
    // none repeated.
    QCOMPARE(frameKeys(*f.sim).filter(QRegularExpression("^25/../02$")).size(), count);
}

void tst_AdapterScan::firstReadMessageOrder()
{
    AdapterFixture<ScanAdapter> f;
    f.sim->setModules({module(1, 0x3101, 1, 16), module(2, 0x3102, 2, 0, 16), module(0, 0x3201, 3)});
    // Two busy answers come before the ready one, which gives three 25/00/80 reads and two
    // progress messages.
    f.sim->setBusy(2, {5, 6});
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    QStringList expectedFrames{"48/00/ec", "20/00/00", "22/00/00", "21/00/00", "25/00/80", "25/00/80", "25/00/80",
                               "25/00/02", "25/01/02", "25/02/02"};
    // Compares the first ten frames, up to the information reads, and leaves the scan frames after
    // them open.
    QCOMPARE(frameKeys(*f.sim).mid(0, expectedFrames.size()), expectedFrames);
    QList<int> types;
    for (const auto &m : f.recorder->messages)
        if (m.type != MSG_STATUS_UPDATE || types.isEmpty() || types.last() != MSG_STATUS_UPDATE)
            types.append(m.type);
    const QList<int> expected{MSG_LOAD_PROGRESS, MSG_LOAD_PROGRESS, MSG_STATUS_UPDATE, MSG_SLAVES_DISCOVERED,
                              MSG_SLAVES_DISCOVERED, MSG_SLAVES_DISCOVERED, MSG_SLAVES_DISCOVERED, MSG_LOAD_STEP,
                              MSG_LOAD_STEP, MSG_LOAD_STEP, MSG_SLAVE_LIST_LOADED, MSG_FORCE_STATE};
    QCOMPARE(types, expected);
}

void tst_AdapterScan::stationZeroFromScan()
{
    AdapterFixture<ScanAdapter> f;
    // Station 0 answers the information read with a placeholder; the scan finds the module.
    SimModule unnumbered = module(0, 0x3305, 9);
    f.sim->setModules({module(1, 0x3101, 1, 16), unnumbered});
    f.sim->addHook([] {
        SimAdapter::Hook h;
        h.command = 0x25;
        h.sub = 0x00;
        h.mode = 0x02;
        // Blanks the 64 payload bytes after the six header bytes. The hook matches sub 0, so the
        // read of station 1 passes unchanged.
        h.edit = [](QByteArray &r) { r.replace(6, 64, QByteArray(64, '\0')); };
        return h;
    }());
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    const QList<Listed> list = listed(f.adapter);
    QCOMPARE(list.size(), 2);
    // Station 0 sorts to the front, and the module is listed but not online.
    QCOMPARE(list[0].station, 0);
    QCOMPARE(list[0].uuid, unnumbered.uuid);
    QVERIFY(!list[0].online);
}

void tst_AdapterScan::allFfUuidStopsScan()
{
    AdapterFixture<ScanAdapter> f;
    SimModule bad = module(0, 0x3101, 5);
    bad.uuid = QByteArray(12, char(0xFF));
    // The last module has a good UUID but sits behind the bad one, so a list of one entry shows
    // that the scan did not go on past it.
    f.sim->setModules({module(1, 0x3101, 1, 16), bad, module(0, 0x3101, 6)});
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    QCOMPARE(f.recorder->count(MSG_LOAD_STEP), 0);
    QCOMPARE(listed(f.adapter).size(), 1);
    // The scan ends on the all-FF answer, and configuration mode is left as after any scan.
    const QStringList keys = frameKeys(*f.sim);
    QCOMPARE(keys.mid(keys.size() - 2), (QStringList{"27/06/00", "48/00/ec"}));
    QVERIFY(!f.sim->inConfigurationMode());
}

void tst_AdapterScan::endlessScanIsBounded()
{
    AdapterFixture<ScanAdapter> f;
    f.sim->setModules({module(1, 0x3101, 1, 16)});
    // The simulator repeats its last answer instead of ending the scan, so the adapter has to stop
    // by itself.
    f.sim->setEndlessScan(SimAdapter::EndlessScan::RepeatLast);
    f.open();
    // A failed start-up also ends the wait, so the test does not sit out the full timeout; the
    // next comparison then reports the failure.
    QTRY_VERIFY_WITH_TIMEOUT(f.recorder->count(MSG_SLAVE_LIST_LOADED) == 1 || f.startUpFailed(), 15000);
    QCOMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    // A repeated UUID ends the first read's scan with one message, and configuration mode is left.
    QCOMPARE(f.recorder->count(MSG_DATA_LOST), 1);
    QVERIFY(!f.sim->inConfigurationMode());
    QVERIFY(frameKeys(*f.sim).count("27/06/00") <= 3);
}

void tst_AdapterScan::busyBusTimesOut()
{
    AdapterFixture<ScanAdapter> f;
    f.sim->setModules({module(1, 0x3101, 1, 16)});
    // Far more busy answers than the adapter will wait for, so the read must give up with a
    // timeout and report no list.
    f.sim->setBusy(100000);
    f.open();
    QTRY_VERIFY_WITH_TIMEOUT(f.recorder->count(MSG_READ_TIMEOUT) == 1 || f.startUpFailed(), 10000);
    QCOMPARE(f.recorder->count(MSG_READ_TIMEOUT), 1);
    QCOMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 0);
    QVERIFY(f.recorder->count(MSG_LOAD_PROGRESS) > 1);
}

void tst_AdapterScan::refreshFollowsBus()
{
    AdapterFixture<ScanAdapter> f;
    const SimModule a = module(1, 0x3101, 1, 16), b = module(2, 0x3102, 2, 0, 16);
    f.sim->setModules({a, b});
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);

    // Steady state: committed, nothing changed.
    bool ok = false;
    // A refresh of an unchanged bus succeeds without announcing a list change.
    f.inThread([&] { ok = f.adapter->refresh(); });
    QVERIFY(ok);
    QCOMPARE(f.recorder->count(MSG_SLAVE_LIST_CHANGED), 0);
    QVERIFY(!f.sim->inConfigurationMode());

    // Added.
    const SimModule c = module(3, 0x3201, 3, (32 << 7) | 4);
    f.sim->addModule(c);
    f.inThread([&] { ok = f.adapter->refresh(); });
    QVERIFY(ok);
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_CHANGED), 1);
    QCOMPARE(listed(f.adapter).size(), 3);

    // Renumbered.
    f.sim->setModuleStation(c.uuid, 7);
    f.inThread([&] { ok = f.adapter->refresh(); });
    QVERIFY(ok);
    QCOMPARE(listed(f.adapter).last().station, 7);

    // Removed: listed, offline.
    f.sim->removeModule(b.uuid);
    f.inThread([&] { ok = f.adapter->refresh(); });
    QVERIFY(ok);
    const QList<Listed> list = listed(f.adapter);
    QCOMPARE(list.size(), 3);
    // The removed module keeps its entry and is the one that is offline; the other two stay
    // online.
    for (const Listed &l : list)
        QCOMPARE(l.online, l.uuid != b.uuid);
    bool polling = false;
    // The timer is read in the adapter's thread. Polling must still run after these refreshes.
    f.inThread([&] { polling = f.adapter->isPollTimerActive(); });
    QVERIFY(polling);
}

void tst_AdapterScan::refreshZeroSnapshotDeferred()
{
    AdapterFixture<ScanAdapter> f;
    f.sim->setModules({module(1, 0x3101, 1, 16)});
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    f.sim->setModules({});
    bool ok = true;
    // A first empty answer is not believed: the refresh returns false and the module stays online.
    // The second empty answer in a row is committed and takes it offline.
    f.inThread([&] { ok = f.adapter->refresh(); });
    QVERIFY(!ok);
    QVERIFY(listed(f.adapter).first().online);
    f.inThread([&] { ok = f.adapter->refresh(); });
    QVERIFY(ok);
    QVERIFY(!listed(f.adapter).first().online);
}

void tst_AdapterScan::refreshDuplicateUuidNotCommitted()
{
    AdapterFixture<ScanAdapter> f;
    SimModule a = module(1, 0x3101, 1, 16);
    SimModule twin = a;
    twin.station = 2;
    f.sim->setModules({a});
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    f.sim->setModules({a, twin});
    // Clears the frames of the first read, which contain scan and exit frames of their own, so the
    // filter below sees just the refresh.
    f.sim->clearFramesReceived();
    bool ok = true;
    f.inThread([&] { ok = f.adapter->refresh(); });
    QVERIFY(!ok);
    // No scan and no exit frame after the duplicate.
    QCOMPARE(frameKeys(*f.sim).filter(QRegularExpression("^(47|27|48)/")).size(), 0);
}

void tst_AdapterScan::refreshCountMismatch()
{
    AdapterFixture<ScanAdapter> f;
    f.sim->setModules({module(1, 0x3101, 1, 16), module(2, 0x3101, 2, (16 << 7) | 16)});
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    // The status claims one more module than the bus shows.
    SimAdapter::Hook h;
    h.command = 0x25;
    h.mode = 0x80;
    // Byte 6 is the first payload byte, the module count: 2 becomes 3. The refresh then looks for
    // a module that is not there, returns false and still leaves configuration mode with its last
    // frame.
    h.edit = [](QByteArray &r) { r[6] = char(quint8(r[6]) + 1); };
    f.sim->addHook(h);
    f.sim->clearFramesReceived();
    bool ok = true;
    f.inThread([&] { ok = f.adapter->refresh(); });
    QVERIFY(!ok);
    QCOMPARE(frameKeys(*f.sim).last(), QStringLiteral("48/00/ec"));
}

void tst_AdapterScan::reloadReportsList()
{
    AdapterFixture<ScanAdapter> f;
    f.sim->setModules({module(1, 0x3101, 1, 16)});
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    f.sim->addModule(module(2, 0x3102, 2, 0, 16));
    // A reload requested from outside reports MSG_SLAVE_LIST_RELOADED, not the message of the
    // first read.
    f.adapter->requestUpdateSlave(0);
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_RELOADED), 1);
    QCOMPARE(f.recorder->last(MSG_SLAVE_LIST_RELOADED)->listSize, 2);
    // A re-read that fails after clearing still tells the views the current list.
    SimAdapter::Hook h;
    h.command = 0x25;
    h.mode = 0x02;
    // Spoils the information reads, so the re-read fails after the list was cleared. Without the
    // second message the views would keep showing the old list.
    h.faults.corruptCrc = true;
    f.sim->addHook(h);
    f.adapter->requestUpdateSlave(0);
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_RELOADED), 2);
}

void tst_AdapterScan::closeDuringScan()
{
    auto *f = new AdapterFixture<ScanAdapter>();
    f->sim->setModules({module(1, 0x3101, 1, 16)});
    // Each scan step answers with a new UUID, so no repeat ends the scan. The 5 ms latency keeps
    // it running while the test closes the adapter.
    f->sim->setEndlessScan(SimAdapter::EndlessScan::NewUuids);
    f->sim->setLatencyMs(5);
    f->open();
    QTRY_VERIFY(frameKeys(*f->sim).count("27/06/00") > 5);
    QElapsedTimer t;
    t.start();
    f->close();
    QVERIFY(t.elapsed() < 5000);
    // The guard turns null once the adapter object is destroyed, so close() must have stopped the
    // scan and released it.
    QVERIFY(f->guard.isNull());
    delete f;
}

void tst_AdapterScan::occupancyAndLookups()
{
    AdapterFixture<ScanAdapter> f;
    // DI 16 at input 0, a second DI overlapping it at input 8, a DO at output 500 running past the end.
    f.sim->setModules({module(5, 0x3101, 1, 16), module(3, 0x3101, 2, (8 << 7) | 16),
                       module(5, 0x3102, 3, 0, quint16((500 << 7) | 16))});
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    const QByteArray map = f.adapter->ioOccupancyMap();
    // The map has one byte per bit, with inputs at 0 to 511 and outputs from 512, and its value
    // counts the modules on that bit. Inputs 0 to 15 and 8 to 23 give 2 on bits 8 to 15 and 1 on
    // the rest up to 23.
    QCOMPARE(map.size(), 1024);
    for (int bit = 0; bit < 24; ++bit)
        QCOMPARE(int(quint8(map[bit])), (bit >= 8 && bit < 16) ? 2 : 1);
    QCOMPARE(int(quint8(map[24])), 0);
    // Output 500 with length 16 would reach 515, so the area is cut at 511, the last byte of the
    // map.
    QCOMPARE(int(quint8(map[512 + 511])), 1);
    QCOMPARE(int(quint8(map[512 + 499])), 0);
    // Leaving out a station drops both modules numbered 5, the output module included.
    const QByteArray without5 = f.adapter->ioOccupancyMap(5);
    QCOMPARE(int(quint8(without5[0])), 0);
    QCOMPARE(int(quint8(without5[8])), 1);
    QCOMPARE(int(quint8(without5[512 + 511])), 0);
    // Sorted by station, equal stations keep their order, both marked duplicate.
    const QList<Slave *> list = f.adapter->slaveList();
    QCOMPARE(list[0]->stationNumber(), 3);
    QCOMPARE(list[1]->uuid(), module(5, 0x3101, 1).uuid);
    QVERIFY(list[1]->duplicateStation());
    QVERIFY(list[2]->duplicateStation());
    QVERIFY(!list[0]->duplicateStation());
    QCOMPARE(f.adapter->findSlaveBySid(3), list[0]);
    QCOMPARE(f.adapter->findSlaveByUuid(module(5, 0x3102, 3).uuid), list[2]);
    QVERIFY(!f.adapter->findSlaveByUuid(QByteArray(12, 'x')));
    // Leaving out one module object keeps another with the same station, which matters when
    // stations are duplicated.
    const QByteArray except = f.adapter->ioOccupancyMapExcept(list[1]);
    QCOMPARE(int(quint8(except[0])), 0);
    QCOMPARE(int(quint8(except[8])), 1);
    // Inputs sit in the upper 16 bits and outputs in the lower: 16 + 16 inputs and 16 outputs.
    // Overlaps count twice and the cut at 511 does not shorten the sum.
    QCOMPARE(f.adapter->totalIoLengths(), (32 << 16) | 16);
}

void tst_AdapterScan::manualModules()
{
    Adapter a;
    a.setStaticAdapter(true);
    AdapterRecorder rec(&a);
    QByteArray record(66, '\0');
    record[1] = 4;
    record[2] = 16; // 16 inputs at bit 0
    // The product code is stored low byte first: 01 31 is 0x3101.
    record[8] = 0x01;
    record[9] = 0x31;
    Slave *first = a.createStaticSlave(4, record);
    Slave *second = a.createStaticSlave(4, record);
    QVERIFY(first && second);
    // Two made in the same millisecond still differ.
    QVERIFY(first->uuid() != second->uuid());
    // With 13 bytes instead of 12, a made-up UUID cannot equal that of a module on the bus.
    QCOMPARE(first->uuid().size(), 13);
    QVERIFY(first->online());
    // Both modules come from the same record, so they share input 0.
    QCOMPARE(int(quint8(a.ioOccupancyMap()[0])), 2);
    a.removeSlaveByUuid(first->uuid());
    QCOMPARE(a.slaveList().size(), 1);
    QTRY_COMPARE(rec.count(MSG_SLAVE_LIST_CHANGED), 1);
    // An unknown UUID removes nothing and sends no list change.
    a.removeSlaveByUuid("nothing");
    QCOMPARE(rec.count(MSG_SLAVE_LIST_CHANGED), 1);
    a.onLoadingLocalInfo();
    QCOMPARE(a.status().localConfig, 1);
    // The removed module is retired rather than deleted at once. Its deferred delete is sent by
    // hand, and the modules still listed are deleted by the test.
    a.releaseRetiredSlaves();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qDeleteAll(a.slaveList());
}

void tst_AdapterScan::noMessageWhileListLocked()
{
    AdapterFixture<ScanAdapter> f;
    // The watch is set before opening, so the first read is covered as well as the refresh and the
    // reload.
    f.adapter->watchListLock();
    f.sim->setModules({module(1, 0x3101, 1, 16), module(2, 0x3102, 2, 0, 16), module(0, 0x3101, 3)});
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_LOADED), 1);
    // Makes sure messages were really sent, since a count of zero would otherwise prove nothing.
    QVERIFY(f.recorder->count(MSG_SLAVES_DISCOVERED) >= 2);
    bool ok = false;
    f.inThread([&] { ok = f.adapter->refresh(); });
    QVERIFY(ok);
    f.adapter->requestUpdateSlave(0);
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_RELOADED), 1);
    QCOMPARE(f.adapter->emittedWhileLocked.load(), 0);
}

QTEST_GUILESS_MAIN(tst_AdapterScan)
#include "tst_adapterscan.moc"
