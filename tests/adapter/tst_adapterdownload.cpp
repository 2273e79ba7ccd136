/*
 * Checks the configuration download of an adapter against a simulated bus, for a project run and
 * for a confirmed CSV plan. Each test loads its own bus, changes the program's or a module's
 * state, starts the run inside the adapter thread, and waits for the result recorder, since the
 * run goes on after the start call returns. It then compares three views: the frames the simulator
 * received, the messages and results recorded, and the module objects afterwards. Project results
 * arrive in `downloads`, plan results in `csv`. Frames must be cleared after loading wherever a
 * test looks at the sequence from the first write.
 */
#include "BatchHarness.h"

#include "model/Slave.h"

// The configuration download: the project configuration of every module, or a confirmed CSV plan,
// written by UUID with progress and per-module results.
namespace {

QList<SimModule> downloadBus()
{
    return {
        busModule(1, 0x3101, 1, area(0, 16)),    // DI
        busModule(2, 0x3102, 2, 0, area(0, 16)), // DO
        busModule(3, 0x3201, 3, area(16, 4)),    // AI, 4 x 16 bits
    };
}

QString uid(int serial)
{
    return uuidText(busUuid(serial));
}

// UUID and write record as the firmware receives them; parameter bytes follow as given.
QByteArray payload(int serial, const QByteArray &head6, const QByteArray &params = QByteArray())
{
    return busUuid(serial) + head6 + params.leftJustified(16, '\0');
}

// Returns the start code: 0 means accepted, other values name the refusal. The -1 is no expected
// code, so a call that never ran shows up in the comparison.
int start(AdapterFixture<BatchAdapter> &f)
{
    int r = -1;
    f.inThread([&] { r = f.adapter->startDownloadConfig(); });
    return r;
}

// Collects over the recorder's whole history, so the exact counts in the tests also require that
// loading the bus sends no progress message.
QList<AdapterMessage> progress(const AdapterRecorder &rec)
{
    QList<AdapterMessage> found;
    for (const AdapterMessage &m : rec.messages)
        if (m.type == MSG_CONFIG_PROGRESS)
            found.append(m);
    return found;
}

// A CSV plan of UID rows, confirmed.
bool confirmPlan(AdapterFixture<BatchAdapter> &f, const QStringList &rows)
{
    bool ok = true;
    f.inThread([&] {
        f.adapter->beginCsvPlan();
        for (const QString &row : rows) {
            QString type, matched;
            int station = 0;
            ok = ok && !f.adapter->addCsvPlanLine(row, &type, &matched, &station, true);
        }
        ok = ok && f.adapter->confirmCsvPlan().isEmpty();
    });
    return ok;
}

// The eight parameter columns that end a plan row. The leading comma lets it follow the UUID
// directly.
const QString zeros8 = QStringLiteral(",0,0,0,0,0,0,0,0");

} // namespace

class tst_AdapterDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void projectDownload();
    void offlineModuleSkipped();
    void startRefusals();
    void startedOnce();
    void failureMidway_data();
    void failureMidway();
    void planDownload();
    void planStopsAtOfflineModule();
    void planLinkLostMidway();
    void cancelledPlanNeverBecomesProjectDownload();
};

void tst_AdapterDownload::initTestCase()
{
    loadShippedLibrary();
}

void tst_AdapterDownload::projectDownload()
{
    LoadedBus bus(downloadBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    BatchRecorder &results = bus.results;
    // The program's configuration differs from the device's: the DI is to take station 9.
    f.inThread([&] { listedByUuid(f.adapter, busUuid(1))->setConfiguredStation(9); });
    f.sim->clearFramesReceived();
    const quint64 writesBefore = f.adapter->configWriteCounter();

    QCOMPARE(start(f), 0);
    QTRY_COMPARE(results.downloads.size(), 1);
    const BatchRecorder::Download d = results.downloads.first();
    QVERIFY(d.success);
    QCOMPARE(d.successCount, 3);
    QCOMPARE(d.totalCount, 3);
    QCOMPARE(d.failures, QStringList());

    const QList<QByteArray> writes = uuidWrites(*f.sim);
    QCOMPARE(writes.size(), 3);
    QCOMPARE(writes[0].toHex(' '), payload(1, QByteArray::fromHex("010910000000")).toHex(' '));
    QCOMPARE(writes[1].toHex(' '), payload(2, QByteArray::fromHex("020200001000")).toHex(' '));
    QCOMPARE(writes[2].toHex(' '), payload(3, QByteArray::fromHex("030304080000")).toHex(' '));
    // Three writes share one closing 48/00/ec, the exit from configuration mode; it is not sent
    // per module.
    QCOMPARE(framesFromFirstWrite(*f.sim),
             (QStringList{"47/00/02", "47/00/02", "47/00/02", "48/00/ec"}));
    // The start and each write count as configuration changes.
    QCOMPARE(f.adapter->configWriteCounter(), writesBefore + 4);

    const QList<AdapterMessage> steps = progress(*f.recorder);
    QCOMPARE(steps.size(), 3);
    for (const AdapterMessage &m : steps) {
        QVERIFY(m.loading);
        QVERIFY(m.adapterStatus == AdapterStatus());
        QCOMPARE(m.listSize, 0);
    }
    QCOMPARE(f.recorder->last(MSG_SLAVE_LIST_CHANGED)->listSize, 3);
    QCOMPARE(f.sim->modules()[0].station, quint8(9));
    Slave *di = listedByUuid(f.adapter, busUuid(1));
    QCOMPARE(int(di->stationNumber()), 9);
    QCOMPARE(di->linkState(), 2);
    QVERIFY(di->online());
    QVERIFY(bus.pollTimerActive());
    QVERIFY(!f.adapter->downloadRunning());
    QVERIFY(!f.adapter->synchronousIo());
}

void tst_AdapterDownload::offlineModuleSkipped()
{
    LoadedBus bus(downloadBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    BatchRecorder &results = bus.results;
    // Clearing this status word makes the download treat the DO as offline. A project run skips
    // such a module and carries on: 2 of 3 succeed and the AI is still written.
    f.inThread([&] { listedByUuid(f.adapter, busUuid(2))->setStatusWord(1, 0); });
    f.sim->clearFramesReceived();
    QCOMPARE(start(f), 0);
    QTRY_COMPARE(results.downloads.size(), 1);
    const BatchRecorder::Download d = results.downloads.first();
    QVERIFY(!d.success);
    QCOMPARE(d.successCount, 2);
    QCOMPARE(d.totalCount, 3);
    QCOMPARE(d.failures, QStringList{"UUID " + uid(2) + "：设备不在线或正在复位。"});
    QCOMPARE(progress(*f.recorder).size(), 3);
    QCOMPARE(framesFromFirstWrite(*f.sim), (QStringList{"47/00/02", "47/00/02", "48/00/ec"}));
}

void tst_AdapterDownload::startRefusals()
{
    // The second DI overlaps the first one's inputs.
    LoadedBus bus(downloadBus() << busModule(4, 0x3101, 4, area(8, 16)));
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    BatchRecorder &results = bus.results;
    bool polling = true;
    int r = -1;
    // Stop, start and check share one call into the adapter thread, so no other event there can
    // restart the timer in between. A refused start has to bring polling back itself.
    f.inThread([&] {
        f.adapter->stopPollTimer();
        r = f.adapter->startDownloadConfig();
        polling = f.adapter->isPollTimerActive();
    });
    QCOMPARE(r, 4);
    QVERIFY(polling);

    // The overlap stays in place for the rest of the test. Codes 5, 1 and 3 therefore also show
    // that force mode, an open plan and a lost connection are tested before the overlap that gives
    // 4.
    f.inThread([&] { f.adapter->setForce(true); });
    QCOMPARE(start(f), 5);
    f.inThread([&] { f.adapter->setForce(false); });

    f.inThread([&] { f.adapter->beginCsvPlan(); });
    QCOMPARE(start(f), 1);
    f.inThread([&] { f.adapter->cancelCsvPlan(); });

    f.inThread([&] { f.adapter->setOnlineFlag(false); });
    QCOMPARE(start(f), 3);
    // Nothing can be awaited when no run is expected, so this leaves time for one started by
    // mistake to show itself.
    QTest::qWait(50);
    QVERIFY(results.downloads.isEmpty());
    QVERIFY(uuidWrites(*f.sim).isEmpty());
}

void tst_AdapterDownload::startedOnce()
{
    LoadedBus bus(downloadBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    BatchRecorder &results = bus.results;
    int first = -1, second = -1;
    // Both starts run in one call, so the first download cannot finish before the second is asked
    // for.
    f.inThread([&] {
        first = f.adapter->startDownloadConfig();
        second = f.adapter->startDownloadConfig();
    });
    QCOMPARE(first, 0);
    QCOMPARE(second, 2);
    QTRY_COMPARE(results.downloads.size(), 1);
    QCOMPARE(start(f), 0); // finished runs free the start again
    QTRY_COMPARE(results.downloads.size(), 2);
    // Two runs of three writes.
    QCOMPARE(uuidWrites(*f.sim).size(), 6);
}

// Code 28 is USB_DisConnection and 22 is USB_CmdMismatch. Only the lost link ends the run early;
// after the other faults the remaining modules are still written. The write that loses the link is
// not seen by the simulator, so one write is counted there, while the wrongly answered one did
// arrive and all three count.
void tst_AdapterDownload::failureMidway_data()
{
    QTest::addColumn<int>("kind"); // 0 link lost, 1 module gone, 2 exit refused, 3 write not echoed
    QTest::addColumn<int>("writesOnBus");
    QTest::addColumn<bool>("exitSent");
    QTest::addColumn<int>("successCount");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<int>("firstLinkState"); // of the DI written first
    QTest::addColumn<bool>("online");
    QTest::newRow("status 28 on the second write")
        << 0 << 1 << false << 1 << QStringList{"UUID " + uid(2) + "：组态下发失败，错误码28。"} << 0 << false;
    QTest::newRow("module gone before its write")
        << 1 << 2 << true << 2 << QStringList{"UUID " + uid(2) + "：设备对象已失效。"} << 2 << true;
    QTest::newRow("exit refused") << 2 << 3 << true << 3 << QStringList{"退出配置模式失败，错误码22。"} << 0 << true;
    // The answer's command byte differs in the high bits only, which the transport lets pass.
    QTest::newRow("write answered with another command")
        << 3 << 3 << true << 2 << QStringList{"UUID " + uid(2) + "：组态下发失败，错误码22。"} << 2 << true;
}

void tst_AdapterDownload::failureMidway()
{
    QFETCH(int, kind);
    QFETCH(int, writesOnBus);
    QFETCH(bool, exitSent);
    QFETCH(int, successCount);
    QFETCH(QStringList, failures);
    QFETCH(int, firstLinkState);
    QFETCH(bool, online);
    LoadedBus bus(downloadBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    BatchRecorder &results = bus.results;
    f.sim->clearFramesReceived();
    if (kind == 0) {
        scriptWrite(f.link, 2, USB_DisConnection);
    } else if (kind == 1) {
        // The module disappears while the first write is being answered, after the run has begun.
        // The total stays 3 and the missing module is reported by its UUID.
        scriptWrite(f.link, 1, USB_Success, [&] { f.adapter->removeSlaveByUuid(busUuid(2)); });
    } else if (kind == 2) {
        f.link->setScript([](const QByteArray &frame, QByteArray &response, COMM_STATUS_TYPE &st) {
            // Twelve hex digits are the first six bytes, ending in the 48 00 ec of the exit.
            // Returning true answers the frame here, so the simulator never records it; that is
            // why the check below excludes kind 2.
            if (frame.toHex().left(12) != "0100fe4800ec")
                return false;
            response.clear();
            st = USB_CmdMismatch;
            return true;
        });
    } else {
        SimAdapter::Hook h;
        h.command = 0x47;
        h.sub = 0x00;
        h.mode = 0x02;
        // The second write is the one for module 2. 0xC7 is 0x47 with the top bit set.
        h.occurrence = 2;
        h.faults.answerCommand = 0xC7;
        f.sim->addHook(h);
    }
    QCOMPARE(start(f), 0);
    QTRY_COMPARE(results.downloads.size(), 1);
    const BatchRecorder::Download d = results.downloads.first();
    QVERIFY(!d.success);
    QCOMPARE(d.successCount, successCount);
    QCOMPARE(d.totalCount, 3);
    QCOMPARE(d.failures, failures);
    QCOMPARE(uuidWrites(*f.sim).size(), writesOnBus);
    QCOMPARE(framesFromFirstWrite(*f.sim).contains("48/00/ec"), exitSent && kind != 2);
    // A written module counts as linked (2) only after the exit was accepted. With the link lost
    // or the exit refused it falls back to 0, even though its write succeeded.
    QCOMPARE(listedByUuid(f.adapter, busUuid(1))->linkState(), firstLinkState);
    QCOMPARE(f.adapter->isOnline(), online);
    // The lost link stops the run at the second module, so the third gives no progress message.
    QCOMPARE(progress(*f.recorder).size(), kind == 0 ? 2 : 3);
    // Polling comes back unless the link was lost.
    QTest::qWait(20);
    QCOMPARE(bus.pollTimerActive(), online);
}

void tst_AdapterDownload::planDownload()
{
    LoadedBus bus(downloadBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    BatchRecorder &results = bus.results;
    // Columns used here: model name, station, a 1, input start and length, output start and
    // length, module code, UUID, eight parameters. The DO has no row and must not be written.
    QVERIFY(confirmPlan(f, {"A,5,1,32,16,0,0,#00003101," + uid(1) + ",3,0,0,0,0,0,0,0",
                            "C,6,1,100,4,0,0,#00003201," + uid(3) + zeros8}));
    f.sim->clearFramesReceived();
    int first = -1, second = -1;
    f.inThread([&] {
        first = f.adapter->startDownloadConfig();
        second = f.adapter->startDownloadConfig();
    });
    QCOMPARE(first, 0);
    QCOMPARE(second, 2); // the queued plan run is not queued twice
    QTRY_COMPARE(results.csv.size(), 1);
    QCOMPARE(results.csv.first().successCount, 2);
    QCOMPARE(results.csv.first().failedCount, 0);
    QCOMPARE(results.csv.first().failures, QStringList());
    QCOMPARE(results.started, QList<int>{2});
    QVERIFY(results.downloads.isEmpty());

    const QList<QByteArray> writes = uuidWrites(*f.sim);
    QCOMPARE(writes.size(), 2);
    // Input start 32 is sent as 0x10, and the first parameter column, 3, becomes the first
    // parameter byte.
    QCOMPARE(writes[0].toHex(' '), payload(1, QByteArray::fromHex("010510100000"), "\x03").toHex(' '));
    QCOMPARE(writes[1].toHex(' '), payload(3, QByteArray::fromHex("030604320000")).toHex(' '));
    QCOMPARE(framesFromFirstWrite(*f.sim), (QStringList{"47/00/02", "47/00/02", "48/00/ec"}));
    QCOMPARE(progress(*f.recorder).size(), 2);

    Slave *di = listedByUuid(f.adapter, busUuid(1));
    QCOMPARE(int(di->stationNumber()), 5);
    QCOMPARE(int(di->configuredStation()), 5);
    QCOMPARE(di->modelName(), QStringLiteral("A"));
    QCOMPARE(di->linkState(), 2);
    // The low 16 bits hold the input start as given in the plan, not halved.
    QCOMPARE(di->ioAreas() & 0xFFFF, quint64(32));
    QVERIFY(!f.adapter->isCsvPlanPresent());
    QVERIFY(!f.adapter->synchronousIo());
    QVERIFY(!f.adapter->downloadRunning());
    // Polling, stopped by the confirmation, runs again.
    QTRY_VERIFY(bus.pollTimerActive());
}

// Unlike a project run, a plan stops at the first module it cannot write. The failed count of 2 is
// the offline DO plus the AI that was never tried, with a text for the DO alone. The exit is still
// sent, so the DI keeps its new station 5 while the AI stays at 3.
void tst_AdapterDownload::planStopsAtOfflineModule()
{
    LoadedBus bus(downloadBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    BatchRecorder &results = bus.results;
    QVERIFY(confirmPlan(f, {"A,5,1,32,16,0,0,#00003101," + uid(1) + zeros8,
                            "B,6,1,0,0,32,16,#00003102," + uid(2) + zeros8,
                            "C,7,1,100,4,0,0,#00003201," + uid(3) + zeros8}));
    f.inThread([&] { listedByUuid(f.adapter, busUuid(2))->setStatusWord(1, 0); });
    f.sim->clearFramesReceived();
    QCOMPARE(start(f), 0);
    QTRY_COMPARE(results.csv.size(), 1);
    QCOMPARE(results.csv.first().successCount, 1);
    QCOMPARE(results.csv.first().failedCount, 2);
    QCOMPARE(results.csv.first().failures, QStringList{"UUID " + uid(2) + "：设备不在线或正在复位。"});
    QCOMPARE(framesFromFirstWrite(*f.sim), (QStringList{"47/00/02", "48/00/ec"}));
    QCOMPARE(progress(*f.recorder).size(), 3);
    QCOMPARE(int(listedByUuid(f.adapter, busUuid(1))->stationNumber()), 5);
    QCOMPARE(int(listedByUuid(f.adapter, busUuid(3))->stationNumber()), 3);
}

void tst_AdapterDownload::planLinkLostMidway()
{
    LoadedBus bus(downloadBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    BatchRecorder &results = bus.results;
    QVERIFY(confirmPlan(f, {"A,5,1,32,16,0,0,#00003101," + uid(1) + zeros8,
                            "C,7,1,100,4,0,0,#00003201," + uid(3) + zeros8}));
    scriptWrite(f.link, 2, USB_DisConnection);
    f.sim->clearFramesReceived();
    QCOMPARE(start(f), 0);
    QTRY_COMPARE(results.csv.size(), 1);
    // A plan counts a module as done only once the exit has committed it, so the DI's accepted
    // write does not count. The project run with the same fault reports 1.
    QCOMPARE(results.csv.first().successCount, 0);
    QCOMPARE(results.csv.first().failedCount, 2);
    QCOMPARE(results.csv.first().failures, QStringList{"UUID " + uid(3) + "：配置下发失败，错误码28。"});
    QCOMPARE(framesFromFirstWrite(*f.sim), QStringList{"47/00/02"});
    // Written but never committed: shown as not linked, and not taken into the program.
    Slave *di = listedByUuid(f.adapter, busUuid(1));
    QCOMPARE(di->linkState(), 0);
    QCOMPARE(int(di->stationNumber()), 1);
    QVERIFY(!f.adapter->isOnline());
    QVERIFY(!f.adapter->isCsvPlanPresent());
}

void tst_AdapterDownload::cancelledPlanNeverBecomesProjectDownload()
{
    LoadedBus bus(downloadBus());
    QVERIFY(bus.loaded);
    AdapterFixture<BatchAdapter> &f = bus.f;
    BatchRecorder &results = bus.results;
    QVERIFY(confirmPlan(f, {"A,5,1,200,16,0,0,#00003101," + uid(1) + zeros8}));
    int r = -1;
    // The cancel comes in the same call as the start, before the queued run gets its turn. The run
    // then finds no confirmed plan and must report that as a plan result, not fall back to
    // downloading the project.
    f.inThread([&] {
        r = f.adapter->startDownloadConfig();
        f.adapter->cancelCsvPlan();
    });
    QCOMPARE(r, 0);
    QTRY_COMPARE(results.csv.size(), 1);
    QCOMPARE(results.csv.first().successCount, 0);
    QCOMPARE(results.csv.first().failures, QStringList{"CSV批量配置尚未确认。"});
    QTest::qWait(50);
    QVERIFY(results.downloads.isEmpty());
    QVERIFY(uuidWrites(*f.sim).isEmpty());
    QVERIFY(!f.adapter->downloadRunning());
}

QTEST_GUILESS_MAIN(tst_AdapterDownload)
#include "tst_adapterdownload.moc"
