/*
 * Drives an adapter against a simulated bus and checks how a batch of station-number changes is
 * validated, written and reported. Each repair test loads its own bus, sets up any special
 * adapter, link or simulator state, and only then calls onSetRepeatSid. The outcome arrives later
 * in bus.results.repairs, so a test waits for that entry before it looks at counts, frames or the
 * slave list. The simulator's frames show what really went out, while the adapter's list shows
 * what the program believes afterwards.
 */
#include "BatchHarness.h"

#include "model/Slave.h"

// Station-number repair: the task list's checks, the writes by UUID, the re-read and the result.
namespace {

// Two modules share station 3, one has none.
QList<SimModule> repairBus()
{
    // The serials 1 to 4 give every module its own UUID, which the tests use as the address
    // because station 3 is ambiguous. Three modules count as issues: serials 1 and 2 on station 3,
    // and serial 3 on station 0. Serial 4 on station 5 is in order.
    return {
        busModule(3, 0x3101, 1, area(0, 16)),
        busModule(3, 0x3101, 2, area(16, 16)),
        busModule(0, 0x3101, 3),
        busModule(5, 0x3102, 4, 0, area(0, 16)),
    };
}

// sid is the station the module is believed to have now, and the adapter refuses the task if its
// list says otherwise. Serial 0 stands for an empty UUID, since the modules on the bus start at 1.
RepeatSidTask task(int serial, int sid, int target)
{
    return {QStringLiteral("M%1").arg(serial), serial ? busUuid(serial) : QByteArray(), sid, target};
}

// Builds an expected failure text: the prefix that Adapter::repeatSidTaskText produces, followed
// by the reason.
QString line(int serial, int target, const char *suffix)
{
    const QString uuid = serial ? uuidText(busUuid(serial)) : QStringLiteral("空UUID");
    return QStringLiteral("UUID %1 -> 站号 %2").arg(uuid).arg(target) + QString::fromUtf8(suffix);
}

// Station repair record: current station, target, both address words cleared, then the DI's
// default parameters (filter time 3).
QByteArray repairPayload(int serial, int station, int target)
{
    // The UUID takes 12 bytes, so the record is 12 + 2 + 4 + 16 = 34 bytes long and the parameters
    // start at offset 18.
    QByteArray p = busUuid(serial);
    p += char(station);
    p += char(target);
    p += QByteArray(4, '\0');
    p += '\x03';
    p += QByteArray(15, '\0');
    return p;
}

// Keeps the order of the adapter's list and does not sort, so a comparison also checks that order.
QList<int> listedStations(Adapter *a)
{
    QList<int> stations;
    for (Slave *s : a->slaveList())
        stations.append(s->stationNumber());
    return stations;
}

} // namespace

// Qt Test runs a slot once per row of its _data partner. Every run builds a fresh LoadedBus, so no
// station change carries over into the next case.
class tst_AdapterStationRepair : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void snapshotAndIssues();
    void repairDuplicateAndMissing();
    void refusals_data();
    void refusals();
    void taskChecks_data();
    void taskChecks();
    void linkLostMidway();
    void reReadScanIsBounded();
};

void tst_AdapterStationRepair::initTestCase()
{
    loadShippedLibrary();
}

void tst_AdapterStationRepair::snapshotAndIssues()
{
    LoadedBus bus(repairBus());
    QVERIFY(bus.loaded);
    // All four modules are in the snapshot, the healthy one included. Serial 3 comes first because
    // of its station 0, although it is third on the bus.
    const RepeatSidTaskList snapshot = bus.f.adapter->repeatSidSnapshot();
    QCOMPARE(snapshot.size(), 4);
    QCOMPARE(snapshot[0].uuid, busUuid(3));
    QCOMPARE(snapshot[0].sid, 0);
    QCOMPARE(snapshot[1].sid, 3);
    QCOMPARE(snapshot[1].name, QStringLiteral("M1"));
    QCOMPARE(snapshot[3].targetSid, 0);
    QCOMPARE(bus.f.adapter->countStationIssues(), 3);
    QCOMPARE(Adapter::repeatSidTaskText(task(0, 0, 12)), QStringLiteral("UUID 空UUID -> 站号 12"));
    // The serial fills the last bytes of the UUID, so 0x1A2B shows up as the final digits 1A2B.
    // The current station 3 does not appear in the text.
    QCOMPARE(Adapter::repeatSidTaskText(task(0x1A2B, 3, 4)), QStringLiteral("UUID 5A0200000000000000001A2B -> 站号 4"));
}

void tst_AdapterStationRepair::repairDuplicateAndMissing()
{
    LoadedBus bus(repairBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    f.sim->clearFramesReceived();
    const quint64 writesBefore = f.adapter->configWriteCounter();
    // Two writes settle all three issues: serial 3 gets a number, and once serial 2 moves to 4,
    // serial 1 is alone on station 3.
    f.adapter->onSetRepeatSid({task(2, 3, 4), task(3, 0, 6)});
    QTRY_COMPARE(bus.results.repairs.size(), 1);
    const BatchRecorder::Repair r = bus.results.repairs.first();
    QCOMPARE(r.successCount, 2);
    QCOMPARE(r.failedCount, 0);
    QCOMPARE(r.remaining, 0);
    QCOMPARE(r.failures, QStringList());
    QCOMPARE(bus.results.started, QList<int>{2});

    const QList<QByteArray> writes = uuidWrites(*f.sim);
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes[0].toHex(' '), repairPayload(2, 3, 4).toHex(' '));
    QCOMPARE(writes[1].toHex(' '), repairPayload(3, 0, 6).toHex(' '));
    QCOMPARE(f.adapter->configWriteCounter(), writesBefore + 2);
    // No exit frame between the writes; the re-read starts with one.
    const QStringList frames = framesFromFirstWrite(*f.sim);
    QCOMPARE(frames.mid(0, 4), (QStringList{"47/00/02", "47/00/02", "48/00/ec", "25/00/80"}));
    QCOMPARE(frames.last(), QStringLiteral("48/00/ec"));
    QCOMPARE(frames.filter("25/").size(), 5); // the status, then one information read per station

    QCOMPARE(listedStations(f.adapter), (QList<int>{3, 4, 5, 6}));
    QCOMPARE(f.sim->modules()[1].station, quint8(4));
    // Serial 2 started with area(16, 16). The repair record carries zeros in both address words,
    // so changing the station also drops the module's addresses.
    QCOMPARE(f.sim->modules()[1].inputWord, quint16(0));
    // The re-read's list stands: the untouched module keeps its configured state.
    Slave *untouched = listedByUuid(f.adapter, busUuid(1));
    QCOMPARE(untouched->linkState(), 2);
    QVERIFY(untouched->online());
    QCOMPARE(listedByUuid(f.adapter, busUuid(2))->linkState(), 1);
    QCOMPARE(f.recorder->count(MSG_CONFIG_PROGRESS), 2);
    QVERIFY(f.recorder->count(MSG_SLAVE_LIST_CHANGED) >= 1);
    // Polling may resume only after the result has been delivered, hence a wait instead of a plain
    // check.
    QTRY_VERIFY(bus.pollTimerActive());
}

void tst_AdapterStationRepair::refusals_data()
{
    QTest::addColumn<int>("state"); // 0 none, 1 CSV plan, 2 offline, 3 force, 4 upgrading
    // The number of entries taken from a list of two tasks. The failed column repeats it, because
    // a refused batch counts each requested task as failed.
    QTest::addColumn<int>("tasks");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("failed");
    QTest::newRow("empty list") << 0 << 0 << "没有可执行的站号配置任务。" << 0;
    QTest::newRow("CSV plan present") << 1 << 2 << "当前有其它任务正在执行，暂不能配置站号。" << 2;
    QTest::newRow("offline") << 2 << 2 << "适配器离线，未下发任何配置。" << 2;
    QTest::newRow("force mode") << 3 << 1 << "强制模式下不可配置站号。" << 1;
    QTest::newRow("upgrading") << 4 << 2 << "升级过程中不可配置站号。" << 2;
}

void tst_AdapterStationRepair::refusals()
{
    QFETCH(int, state);
    QFETCH(int, tasks);
    QFETCH(QString, text);
    QFETCH(int, failed);
    LoadedBus bus(repairBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    // The state changes only after a successful load, so the refusal comes from this state. State
    // 0 changes nothing and relies on the empty list.
    f.inThread([&] {
        if (state == 1)
            f.adapter->beginCsvPlan();
        else if (state == 2)
            f.adapter->setOnlineFlag(false);
        else if (state == 3)
            f.adapter->setForce(true);
        else if (state == 4)
            f.adapter->setUpgrading(true);
    });
    RepeatSidTaskList list{task(2, 3, 4), task(3, 0, 6)};
    f.adapter->onSetRepeatSid(list.mid(0, tasks));
    QTRY_COMPARE(bus.results.repairs.size(), 1);
    const BatchRecorder::Repair r = bus.results.repairs.first();
    QCOMPARE(r.successCount, 0);
    QCOMPARE(r.failedCount, failed);
    // Nothing was written, so the three issues of repairBus remain. A refusal gives one text for
    // the whole batch, not one per task.
    QCOMPARE(r.remaining, 3);
    QCOMPARE(r.failures, QStringList{text});
    QVERIFY(uuidWrites(*f.sim).isEmpty());
    QVERIFY(bus.results.started.isEmpty());
}

void tst_AdapterStationRepair::taskChecks_data()
{
    QTest::addColumn<bool>("twin"); // a second listed module with the first one's UUID
    QTest::addColumn<RepeatSidTaskList>("tasks");
    QTest::addColumn<QStringList>("failures");
    // One task can fail several checks and then yields several texts in a fixed order. failedCount
    // still counts tasks, so this row expects two texts but one failed task.
    QTest::newRow("empty UUID") << false << RepeatSidTaskList{task(0, 0, 7)}
                                << QStringList{line(0, 7, "：UUID长度无效。"), line(0, 7, "：设备已不在当前列表中。")};
    QTest::newRow("target 129") << false << RepeatSidTaskList{task(2, 3, 129)}
                                << QStringList{line(2, 129, "：目标站号超出1～128。")};
    // Only the later of the two tasks is named in the texts, yet both count as failed because the
    // batch is refused as a whole.
    QTest::newRow("same UUID twice") << false << RepeatSidTaskList{task(2, 3, 4), task(2, 3, 7)}
                                     << QStringList{line(2, 7, "：UUID重复。")};
    QTest::newRow("same target twice") << false << RepeatSidTaskList{task(2, 3, 4), task(3, 0, 4)}
                                       << QStringList{line(3, 4, "：目标站号重复。")};
    QTest::newRow("module not listed") << false << RepeatSidTaskList{task(99, 0, 7)}
                                       << QStringList{line(99, 7, "：设备已不在当前列表中。")};
    // Serial 2 is listed at station 3 while the task claims 2, as if the list had changed after
    // the task was made.
    QTest::newRow("station changed") << false << RepeatSidTaskList{task(2, 2, 4)}
                                     << QStringList{line(2, 4, "：设备站号已变化，请重新打开配置窗口。")};
    // Station 5 belongs to serial 4, which has no task here and would stay there. In the last row
    // serial 4 moves on to 7, and the same target passes.
    QTest::newRow("target held by a module kept") << false << RepeatSidTaskList{task(3, 0, 5)}
                                                  << QStringList{line(3, 5, "：目标站号已被正常设备占用。")};
    QTest::newRow("UUID twice in the list") << true << RepeatSidTaskList{task(1, 3, 8)}
                                            << QStringList{line(1, 8, "：当前设备列表中UUID不唯一。")};
    // The module at station 5 is repaired itself, so its station is free to take.
    QTest::newRow("target held by a module repaired") << false << RepeatSidTaskList{task(3, 0, 5), task(4, 5, 7)}
                                                      << QStringList();
}

void tst_AdapterStationRepair::taskChecks()
{
    QFETCH(bool, twin);
    QFETCH(RepeatSidTaskList, tasks);
    QFETCH(QStringList, failures);
    QList<SimModule> modules = repairBus();
    // The copy keeps the UUID of serial 1 but takes the unused station 9, so the UUID is the only
    // new clash and a lookup by it finds two modules.
    if (twin) {
        SimModule copy = modules.first();
        copy.station = 9;
        modules.append(copy);
    }
    LoadedBus bus(modules);
    QVERIFY(bus.loaded);
    bus.f.adapter->onSetRepeatSid(tasks);
    QTRY_COMPARE(bus.results.repairs.size(), 1);
    const BatchRecorder::Repair r = bus.results.repairs.first();
    QCOMPARE(r.failures, failures);
    // All or nothing: one failed check and no frame is written.
    QCOMPARE(uuidWrites(*bus.f.sim).size(), failures.isEmpty() ? tasks.size() : 0);
    QCOMPARE(r.successCount, failures.isEmpty() ? tasks.size() : 0);
    QCOMPARE(r.failedCount, failures.isEmpty() ? 0 : tasks.size());
}

void tst_AdapterStationRepair::linkLostMidway()
{
    LoadedBus bus(repairBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    // Must be set before the request. The first UUID write goes through and the second reports the
    // lost link, so of four tasks one succeeds, one fails in transfer and two are never started.
    scriptWrite(f.link, 2, USB_DisConnection);
    f.sim->clearFramesReceived();
    f.adapter->onSetRepeatSid({task(2, 3, 4), task(3, 0, 6), task(1, 3, 7), task(4, 5, 8)});
    QTRY_COMPARE(bus.results.repairs.size(), 1);
    const BatchRecorder::Repair r = bus.results.repairs.first();
    QCOMPARE(r.successCount, 1);
    QCOMPARE(r.failedCount, 3);
    QCOMPARE(r.failures, (QStringList{line(3, 6, "：通信失败，错误码28。"), line(1, 7, "：USB已断开，任务未执行。"),
                                      line(4, 8, "：USB已断开，任务未执行。")}));
    // Only the module left without a station is still a problem in the program's list.
    QCOMPARE(r.remaining, 1);
    const AdapterMessage *fault = f.recorder->last(MSG_COMM_FAULT);
    QVERIFY(fault);
    QCOMPARE(fault->status, int(USB_DisConnection));
    // Progress is reported for the two tasks that were attempted, including the one that failed,
    // and not for the two skipped ones.
    QCOMPARE(f.recorder->count(MSG_CONFIG_PROGRESS), 2);
    // No re-read: only the written module is shown as waiting for its configuration.
    QCOMPARE(framesFromFirstWrite(*f.sim), QStringList{"47/00/02"});
    QCOMPARE(listedByUuid(f.adapter, busUuid(2))->linkState(), 1);
    QCOMPARE(int(listedByUuid(f.adapter, busUuid(2))->stationNumber()), 4);
    QCOMPARE(listedByUuid(f.adapter, busUuid(1))->linkState(), 2);
    QCOMPARE(listedByUuid(f.adapter, busUuid(4))->linkState(), 2);
    // Unlike a batch that ends normally, a lost link leaves the adapter offline and polling
    // stopped.
    QVERIFY(!f.adapter->isOnline());
    QVERIFY(!bus.pollTimerActive());
}

void tst_AdapterStationRepair::reReadScanIsBounded()
{
    LoadedBus bus(repairBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    // Switched on after loading, so it affects only the re-read, whose scan then never reaches an
    // end marker.
    f.sim->setEndlessScan(SimAdapter::EndlessScan::NewUuids);
    f.sim->clearFramesReceived();
    f.adapter->onSetRepeatSid({task(3, 0, 6)});
    // The re-read makes 1024 scan reads before it gives up, so the wait is longer than the default
    // of QTRY_COMPARE.
    QTRY_COMPARE_WITH_TIMEOUT(bus.results.repairs.size(), 1, 15000);
    const BatchRecorder::Repair r = bus.results.repairs.first();
    // The write was done before the re-read began, so the task stays a success. An entry in
    // failures therefore does not imply a failed task.
    QCOMPARE(r.successCount, 1);
    QCOMPARE(r.failures, QStringList{"UUID 扫描未正常结束。"});
    QCOMPARE(framesFromFirstWrite(*f.sim).count("27/06/00"), 1024);
}

// Runs without a GUI but with the event loop that the QTRY waits need. The moc include has to
// follow because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_AdapterStationRepair)
#include "tst_adapterstationrepair.moc"
