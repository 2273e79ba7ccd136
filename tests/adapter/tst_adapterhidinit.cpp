/*
 * Checks how an adapter starts on its USB link: an initial wait, a frame that leaves configuration
 * mode, then a probe with command 0x20 that is repeated after a back-off or given up. The probe
 * decision is tested on its own from a table; the other tests run a whole adapter against a
 * simulated device. The adapter works in its own thread, so the tests prepare faults before
 * opening, then wait for recorded messages and compare the frames the device received. Timings are
 * shortened, so the limits checked are a few dozen to a few hundred milliseconds.
 */
#include "AdapterHarness.h"

#include <atomic>

#include "comm/ZBProtocol.h"

namespace {
// Runs `action` in the adapter thread as soon as the connection is open and the wait before the
// first probe has begun: the next event of that thread, so no scheduling can let the wait end first.
template <typename F>
void duringInitWait(AdapterFixture<> &f, F action)
{
    // The action is captured by copy because the factory runs after this function has returned,
    // whereas the fixture is captured by reference and must outlive the adapter's start. Call this
    // before opening, or the factory is set too late to be used.
    f.adapter->setUsbDeviceFactory([&f, action] {
        f.link = new ScriptedLink();
        // The call has to be queued: a direct one would run the action before the link is returned
        // to the adapter.
        QMetaObject::invokeMethod(f.adapter, action, Qt::QueuedConnection);
        return f.link;
    });
}
} // namespace

class tst_AdapterHidInit : public QObject
{
    Q_OBJECT
private slots:
    void decisionTable_data();
    void decisionTable();
    void successfulStart();
    void crcRetriesThenReady();
    void thirdFailureStops();
    void noAnswerSuspends();
    void openFailure();
    void deviceGoneDuringWait();
    void linkCheckWhilePreparingAndAfterFailure();
    void disconnectedLinkStopsTimers();
    void staleStepAfterClose();
};

void tst_AdapterHidInit::decisionTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("reason");
    // State 4 means ready, 3 means probe again at the time in the last column, and 5 means stopped
    // for the given reason.
    QTest::addColumn<int>("next");
    // System timings: budget 20000, back-off 1000 after the first probe, 5000 after a later one.
    QTest::newRow("ready") << 27 << 72 << 0x20 << 5300 << 1 << 4 << 0 << 0;
    // An answer that is good in itself comes too late at exactly 20000, so the budget is an
    // exclusive limit.
    QTest::newRow("ready after budget") << 27 << 72 << 0x20 << 20000 << 1 << 5 << 24 << 0;
    QTest::newRow("short answer") << 27 << 40 << 0x20 << 5300 << 1 << 5 << 22 << 0;
    // A successful transfer with a foreign echo stops at the first attempt, although status 22
    // reported by the link itself is retried, as "mismatch second" shows.
    QTest::newRow("wrong echo") << 27 << 72 << 0x30 << 5300 << 1 << 5 << 22 << 0;
    // The next step is the elapsed time plus the back-off: 5300 + 1000 = 6300 here, and 6600 +
    // 5000 = 11600 after the second attempt.
    QTest::newRow("crc first") << 20 << 72 << 0x20 << 5300 << 1 << 3 << 20 << 6300;
    QTest::newRow("mismatch second") << 22 << 72 << 0x30 << 6600 << 2 << 3 << 22 << 11600;
    QTest::newRow("third failure") << 20 << 72 << 0x20 << 11900 << 3 << 5 << 20 << 0;
    // A retry would begin at 15500 + 5000 = 20500, past the budget, so the probe stops with
    // attempts still left.
    QTest::newRow("back-off past budget") << 20 << 72 << 0x20 << 15500 << 2 << 5 << 20 << 0;
    // 19000 + 1000 gives exactly 20000, which no longer counts as inside the budget.
    QTest::newRow("back-off ends at budget") << 22 << 72 << 0x20 << 19000 << 1 << 5 << 22 << 0;
    // Size 0 and command -1 stand for an answer that never came. In this and the next two rows the
    // first failure is final.
    QTest::newRow("timeout not retried") << 23 << 0 << -1 << 5300 << 1 << 5 << 23 << 0;
    QTest::newRow("suspended") << 30 << 0 << -1 << 5300 << 1 << 5 << 30 << 0;
    QTest::newRow("data lost not retried") << 25 << 0 << -1 << 5300 << 1 << 5 << 25 << 0;
}

void tst_AdapterHidInit::decisionTable()
{
    QFETCH(int, status);
    QFETCH(int, size);
    QFETCH(int, command);
    QFETCH(int, elapsed);
    QFETCH(int, attempts);
    QFETCH(int, state);
    QFETCH(int, reason);
    QFETCH(int, next);
    const Adapter::ProbeDecision d = Adapter::decideProbe(status, size, command, elapsed, attempts, Timings::defaults());
    QCOMPARE(d.state, state);
    // The reason is compared only when the start did not succeed, and the next step only for a
    // retry; the zeros in the other rows are fillers.
    if (state != 4)
        QCOMPARE(d.reason, reason);
    if (state == 3)
        QCOMPARE(int(d.nextStepMs), next);
}

void tst_AdapterHidInit::successfulStart()
{
    AdapterFixture<> f;
    f.sim->setDeviceName(QStringLiteral("VUD-A1-H"));
    // 0x0A is binary 1010, so the four flag rows checked below, lowest bit first, read 0, 1, 0, 1.
    f.sim->setParameters(0x0A, 3000);
    QElapsedTimer t;
    t.start();
    f.open();
    QVERIFY(f.waitOnline());
    // The exit-configuration frame only after the wait, then the probe and the BASIC INFO read.
    QVERIFY(f.sim->requests().first().atMs >= 25);
    // Only the first four keys are compared, since the refresh may already have added frames of
    // its own. A key starts with the command byte in hex.
    QCOMPARE(frameKeys(*f.sim).mid(0, 4), (QStringList{"48/00/ec", "20/00/00", "22/00/00", "21/00/00"}));
    QTRY_COMPARE(f.recorder->names, QStringList{QStringLiteral("Tab1（VUD-A1-H）")});
    QCOMPARE(f.recorder->types().last(), int(MSG_FORCE_STATE));
    QCOMPARE(f.adapter->displayName(), QStringLiteral("Tab1（VUD-A1-H）"));
    QVERIFY(f.adapter->hVariant());
    const QList<AdapterParam> rows = f.adapter->params();
    QCOMPARE(rows.size(), 11);
    QCOMPARE(rows[0].text, QStringLiteral("VUD-A1-H"));
    QCOMPARE(rows[2].text, QStringLiteral("RQ73M.010A")); // byte 54 first
    QCOMPARE(rows[3].text, QStringLiteral("T1.2.0"));
    QCOMPARE(rows[4].text, QStringLiteral("V2.1.5"));
    QCOMPARE(rows[5].value, 0);
    QCOMPARE(rows[6].value, 1);
    QCOMPARE(rows[7].value, 0);
    QCOMPARE(rows[8].value, 1);
    QCOMPARE(rows[9].value, 3000);
    QCOMPARE(rows[10].options, (QStringList{"Disable", "Enable"}));
    QCOMPARE(f.adapter->basicInfoFlags(), quint8(0x0A));
    QVERIFY(f.sim->protocolViolations().isEmpty());
}

void tst_AdapterHidInit::crcRetriesThenReady()
{
    AdapterFixture<> f;
    // One hook for each of the first two probes; the third gets an untouched answer and brings the
    // adapter online.
    for (int n : {1, 2}) {
        SimAdapter::Hook h;
        h.command = 0x20;
        h.occurrence = n;
        h.faults.corruptCrc = true;
        f.sim->addHook(h);
    }
    f.open();
    QVERIFY(f.waitOnline());
    QList<qint64> probes;
    for (const auto &r : f.sim->requests())
        if (quint8(r.frame[3]) == 0x20)
            probes.append(r.atMs);
    QCOMPARE(probes.size(), 3);
    // Back-off of 40 ms after the first failure and 120 ms after the second.
    QVERIFY2(probes[1] - probes[0] >= 40, qPrintable(QString::number(probes[1] - probes[0])));
    QVERIFY2(probes[2] - probes[1] >= 120, qPrintable(QString::number(probes[2] - probes[1])));
    QCOMPARE(f.recorder->count(MSG_USB_COMM_LOST), 0);
}

void tst_AdapterHidInit::thirdFailureStops()
{
    AdapterFixture<> f;
    SimAdapter::Hook h;
    h.command = 0x20;
    // The device answers with another command's echo. The hook names no occurrence, so all three
    // probes fail in the same way.
    h.faults.answerCommand = 0x30;
    f.sim->addHook(h);
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_USB_COMM_LOST), 1);
    const AdapterMessage *m = f.recorder->last(MSG_USB_COMM_LOST);
    // 0xFD marks a failed initialisation, as opposed to 0xFE for a link that could not be opened,
    // and the status carries the reason of the last probe.
    QCOMPARE(m->err, 0xFD);
    QCOMPARE(m->status, int(USB_CmdMismatch));
    QCOMPARE(frameKeys(*f.sim).count("20/00/00"), 3);
    QVERIFY(!f.adapter->isOnline());
    // Longer than the longest back-off of 120 ms, so a retry still armed would show up. The four
    // frames are the exit from configuration mode and three probes.
    QTest::qWait(200);
    QCOMPARE(frameKeys(*f.sim).size(), 4); // nothing retries after a stop
}

void tst_AdapterHidInit::noAnswerSuspends()
{
    AdapterFixture<> f;
    SimAdapter::Hook h;
    h.command = 0x20;
    h.faults.noAnswer = true;
    f.sim->addHook(h);
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_BUS_FAILURE), 1);
    QCOMPARE(f.recorder->last(MSG_BUS_FAILURE)->status, int(USB_Suspended));
    QTest::qWait(50);
    // The suspension was reported; the stopped initialisation adds no second message.
    QCOMPARE(f.recorder->count(MSG_USB_COMM_LOST), 0);
    const AdapterStatus s = f.adapter->status();
    // A single sum covers the five fields: the suspension has to leave them all at zero.
    QCOMPARE(s.busPower + s.inputPower + s.commStatus + s.slaveStatus + s.power, 0);
}

void tst_AdapterHidInit::openFailure()
{
    AdapterFixture<> f;
    f.sim->setOpenFails(true);
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_USB_COMM_LOST), 1);
    QCOMPARE(f.recorder->last(MSG_USB_COMM_LOST)->err, 0xFE);
    QCOMPARE(f.recorder->last(MSG_USB_COMM_LOST)->status, int(USB_Success));
    QTest::qWait(100);
    QVERIFY(f.sim->framesReceived().isEmpty());
}

void tst_AdapterHidInit::deviceGoneDuringWait()
{
    AdapterFixture<> f;
    Timings slow = fastAdapterTimings();
    // A wait this long leaves room for the removal to be noticed before the first frame is due,
    // which is why the device must have received nothing.
    slow.hidInitWaitMs = 300;
    f.adapter->setTimings(slow);
    duringInitWait(f, [&f] { f.sim->setPresent(false); });
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_USB_COMM_LOST), 1);
    QCOMPARE(f.recorder->last(MSG_USB_COMM_LOST)->status, int(USB_DisConnection));
    QVERIFY(f.sim->framesReceived().isEmpty());
}

void tst_AdapterHidInit::linkCheckWhilePreparingAndAfterFailure()
{
    AdapterFixture<> f;
    Timings slow = fastAdapterTimings();
    slow.hidInitWaitMs = 400;
    f.adapter->setTimings(slow);
    // Atomic because the adapter thread writes it while the test thread reads it. The start value
    // -1 tells "check not run" from the answer 0.
    std::atomic<int> result{-1};
    // While preparing, the check says no without a message; then the device goes away, so the
    // initialisation fails.
    duringInitWait(f, [&f, &result] {
        result = f.adapter->usbStatusCheck();
        f.sim->setPresent(false);
    });
    f.open();
    QTRY_COMPARE(f.recorder->count(MSG_USB_COMM_LOST), 1);
    QCOMPARE(result.load(), 0);
    // Messages of one thread arrive in order: one of the check would be here by now.
    QCOMPARE(f.recorder->count(MSG_OFFLINE), 0);

    // After a failed initialisation the device stays "preparing"; requests say the adapter is offline.
    result = -1;
    f.inThread([&] { result = f.adapter->usbStatusCheck(); });
    QCOMPARE(result, 0);
    QTRY_COMPARE(f.recorder->count(MSG_OFFLINE), 1);
}

void tst_AdapterHidInit::disconnectedLinkStopsTimers()
{
    AdapterFixture<> f;
    f.open();
    QVERIFY(f.waitOnline());
    // Returning true uses the scripted result in place of the device's answer; false lets the
    // frame through. Only the power read, 0x21, meets a disconnected link.
    f.link->setScript([](const QByteArray &frame, QByteArray &response, COMM_STATUS_TYPE &st) {
        if (quint8(frame[3]) != 0x21)
            return false;
        response.clear();
        st = USB_DisConnection;
        return true;
    });
    // A refresh timer is started first, otherwise finding it stopped at the end would prove
    // nothing.
    f.inThread([&] { f.adapter->startPollTimer(3000); });
    QMetaObject::invokeMethod(f.adapter, [&] { f.adapter->onUpdatePower(); }, Qt::QueuedConnection);
    QTRY_COMPARE(f.recorder->count(MSG_COMM_FAULT), 1);
    QCOMPARE(f.recorder->last(MSG_COMM_FAULT)->err, int(USB_DisConnection));
    QVERIFY(!f.adapter->isOnline());
    // Starts as true so that the check fails if the timer state was never read.
    bool pollActive = true;
    f.inThread([&] { pollActive = f.adapter->isPollTimerActive(); });
    QVERIFY(!pollActive);
    // Offline after 28: a later request reports it.
    QMetaObject::invokeMethod(f.adapter, [&] { f.adapter->usbStatusCheck(); }, Qt::QueuedConnection);
    QTRY_COMPARE(f.recorder->count(MSG_OFFLINE), 1);
}

void tst_AdapterHidInit::staleStepAfterClose()
{
    auto *f = new AdapterFixture<>();
    Timings slow = fastAdapterTimings();
    slow.hidInitWaitMs = 300;
    f->adapter->setTimings(slow);
    // Closed during the wait: the armed step must not touch the deleted adapter.
    duringInitWait(*f, [f] { f->adapter->requestDelete(); });
    f->open();
    // The guard becomes null when the adapter is deleted, so from here on the adapter pointer must
    // not be used, only the simulator.
    QTRY_VERIFY(f->guard.isNull());
    // Past the moment the armed step was due.
    QTest::qWait(400);
    QVERIFY(f->sim->framesReceived().isEmpty());
    f->close();
    delete f;
}

// Provides an application object without a display, which the timers and queued calls need. The
// moc file is included after it because the test class with Q_OBJECT is defined in this source
// file.
QTEST_GUILESS_MAIN(tst_AdapterHidInit)
#include "tst_adapterhidinit.moc"
