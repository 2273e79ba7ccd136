/*
 * Checks single adapter operations from both ends: the results and messages a recorder collects,
 * and the frames and saves a simulated device has seen. The status, naming and output tests call a
 * bare adapter directly. The others open a fixture, wait until the adapter is online, issue a
 * request and then poll the recorder, because results arrive after the call has returned. Adapter
 * state is changed there through the fixture's inThread, and the simulator's frame log is cleared
 * where a test must see only its own frames.
 */
#include "AdapterHarness.h"

#include "comm/FirmwareConstants.h"
#include "comm/ZBProtocol.h"

// Adapter-level operations: status decoding, naming, BASIC INFO writes, save, lamp, power, busy wait.
class BasicsAdapter : public Adapter
{
public:
    // The three busy fields outlive the call, so a test can run the wait through inThread and read
    // the outcome afterwards.
    bool busyResult = false;
    int busyStatus = 0;
    QByteArray busyResponse;
    void runBusyWait() { busyResult = waitBusIdle(busyResponse, busyStatus); }
    void setForce(bool on)
    {
        setStatus([on](AdapterStatus &s) { s.force = on ? 1 : 0; });
    }
    void setCsvPlanPresent(bool on) { m_csvPlanPresent = on; }
    void setReported(int n) { m_reportedSlaveCount = n; }
};

class tst_AdapterBasics : public QObject
{
    Q_OBJECT
private slots:
    void defaultStatus();
    void statusDecoding_data();
    void statusDecoding();
    void deviceName();
    void openAllOutputs();
    void basicInfoWrite_data();
    void basicInfoWrite();
    void basicInfoRefusals();
    void basicInfoUnacknowledged();
    void saveOnceAndPendingWork();
    void saveRefusedAndFailed();
    void lampLatestRequestWins();
    void lampRefusedInForceMode();
    void powerUnsigned();
    void busyWaitProgressAndLimit();
};

void tst_AdapterBasics::defaultStatus()
{
    // A fresh status reads as healthy before the first answer: the supply, communication, slave
    // status and power values start at 1, while force, local configuration, slave count and
    // temperature start at 0.
    const AdapterStatus s;
    QCOMPARE((QList<int>{s.busPower, s.inputPower, s.commStatus, s.force, s.slaveStatus, s.localConfig, s.slaveCount,
                         s.power, s.temperature}),
             (QList<int>{1, 1, 1, 0, 1, 0, 0, 1, 0}));
}

void tst_AdapterBasics::statusDecoding_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QList<int>>("bits"); // bus power, input power, comm, slave status
    // 0x17 sets bits 0, 1, 2 and 4, which gives all four values. 0x0A sets bits 1 and 3 and gives
    // input power alone, so that value comes from bit 1.
    QTest::newRow("healthy 0x17") << 0x17 << QList<int>{1, 1, 1, 1};
    QTest::newRow("busy only") << 0x20 << QList<int>{0, 0, 0, 0};
    QTest::newRow("bit 3 ignored") << 0x0A << QList<int>{0, 1, 0, 0};
    QTest::newRow("all") << 0xFF << QList<int>{1, 1, 1, 1};
}

void tst_AdapterBasics::statusDecoding()
{
    QFETCH(int, byte);
    QFETCH(QList<int>, bits);
    BasicsAdapter a;
    // Force and the reported count are set before the recorder is attached, so the message list
    // compared at the end holds only what decoding itself sends.
    a.setForce(true);
    a.setReported(7);
    AdapterRecorder rec(&a);
    a.decodeAdapterStatus(byte);
    const AdapterStatus s = a.status();
    QCOMPARE((QList<int>{s.busPower, s.inputPower, s.commStatus, s.slaveStatus}), bits);
    // The status byte carries none of these three: force and power must survive the decoding, and
    // the slave count is taken from the reported number set above.
    QCOMPARE(s.force, 1);
    QCOMPARE(s.power, 1);
    QCOMPARE(s.slaveCount, 7);
    QCOMPARE(rec.types(), QList<int>{MSG_STATUS_UPDATE});
}

void tst_AdapterBasics::deviceName()
{
    Adapter a;
    AdapterRecorder rec(&a);
    a.openUsb(AdapterVendorId, AdapterProductId, QStringLiteral("S"), QStringLiteral("  Tab1 "));
    // The explicit length 8 keeps the bytes behind the NUL in the array, so the cut to "ABC" is
    // made by the adapter and not by the QByteArray constructor.
    a.setDeviceName(QByteArray("ABC\0more", 8));
    QCOMPARE(a.displayName(), QStringLiteral("Tab1（ABC）"));
    // Setting the same name again must not announce it a second time; the count of 3 at the end
    // stands for "ABC", the 32 x's and the blank name.
    a.setDeviceName(QByteArray("ABC\0more", 8));
    QCOMPARE(rec.names.size(), 1);
    a.setDeviceName(QByteArray(40, 'x'));
    QCOMPARE(a.displayName(), QStringLiteral("Tab1（%1）").arg(QString(32, 'x')));
    // A name of blanks counts as no name, so the brackets disappear as well.
    a.setDeviceName(QByteArray("   "));
    QCOMPARE(a.displayName(), QStringLiteral("Tab1"));
    QCOMPARE(rec.names.size(), 3);
}

void tst_AdapterBasics::openAllOutputs()
{
    Adapter a;
    a.onOpenAllOut(true);
    // 64 bytes hold 512 output bits; opening all outputs sets each of them and closing clears
    // them.
    QCOMPARE(a.outputImage(), QByteArray(64, char(0xFF)));
    a.onOpenAllOut(false);
    QCOMPARE(a.outputImage(), QByteArray(64, '\0'));
}

void tst_AdapterBasics::basicInfoWrite_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("threshold change disabled") << 0;
    QTest::newRow("threshold change enabled") << 1;
}

void tst_AdapterBasics::basicInfoWrite()
{
    QFETCH(int, value);
    AdapterFixture<BasicsAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    f.sim->clearFramesReceived();
    // Read before the request, since the check further down is on the difference of one and not on
    // an absolute count.
    const quint64 writesBefore = f.adapter->configWriteCounter();
    QVERIFY(f.adapter->requestBasicInfoSet(value, 42, 0x0B, 1500));
    QTRY_COMPARE(f.recorder->basicResults.size(), 1);
    const auto r = f.recorder->basicResults.first();
    QCOMPARE(r.id, qulonglong(42));
    QVERIFY(r.success);
    QVERIFY(!r.uncertain);
    const QList<QByteArray> frames = f.sim->framesReceived();
    QCOMPARE(frames.size(), 2);
    QCOMPARE(quint8(frames[0][4]), quint8(0x0B));
    // The threshold travels low byte first: 1500 is 0x05DC, sent as DC 05. The guard word in bytes
    // 8 and 9 follows the same order and is 0 when the change is disabled.
    QCOMPARE(frames[0].mid(6, 2), QByteArray::fromHex("dc05"));
    const quint16 guard = value ? FirmwareConstants::GuardSetParameter : 0;
    QCOMPARE(quint8(frames[0][8]), quint8(guard & 0xFF));
    QCOMPARE(quint8(frames[0][9]), quint8(guard >> 8));
    QCOMPARE(frames[1], ZBProtocol::buildSaveParameters());
    // Only the set frame counts as a configuration write.
    QCOMPARE(f.adapter->configWriteCounter(), writesBefore + 1);
    // With the change disabled the simulator keeps 0, yet row 9 of the adapter's own table below
    // shows the requested 1500 in both cases.
    QCOMPARE(f.sim->savedThreshold(), quint16(value ? 1500 : 0));
    QCOMPARE(f.sim->savedParameterFlags(), quint8(0x0B));
    QList<int> codes;
    for (const auto &m : f.recorder->messages)
        if (m.type == MSG_PARAM_RESULT)
            codes.append(m.err);
    QCOMPARE(codes, (QList<int>{0xF0, 0xF2}));
    const QList<AdapterParam> rows = f.adapter->params();
    // Rows 5 to 8 are the flag byte bit by bit from the lowest: 0x0B is binary 1011, hence 1, 1,
    // 0, 1.
    QCOMPARE(rows[5].value, 1);
    QCOMPARE(rows[6].value, 1);
    QCOMPARE(rows[7].value, 0);
    QCOMPARE(rows[8].value, 1);
    QCOMPARE(rows[9].value, 1500);
}

void tst_AdapterBasics::basicInfoRefusals()
{
    AdapterFixture<BasicsAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    // Request number 0 is invalid, and its refusal still produces a result entry, the first of the
    // three counted below.
    QVERIFY(!f.adapter->requestBasicInfoSet(1, 0, 0, 0));
    QVERIFY(f.adapter->requestBasicInfoSet(0, 5, 0, 300));
    // The first one is still within its pause: the second is refused.
    QVERIFY(!f.adapter->requestBasicInfoSet(0, 6, 0, 300));
    QTRY_COMPARE(f.recorder->basicResults.size(), 3);
    QCOMPARE(f.recorder->basicResults[0].message, QStringLiteral("BASIC INFO请求编号无效，未执行设置。"));
    // Refusals are reported at once, so number 6 stands before number 5, whose success arrives
    // only after its frames have been answered.
    QCOMPARE(f.recorder->basicResults[1].id, qulonglong(6));
    QCOMPARE(f.recorder->basicResults[1].message, QStringLiteral("BASIC INFO参数正在设置，请稍后重试。"));
    QVERIFY(f.recorder->basicResults[2].success);

    f.inThread([&] { f.adapter->setForce(true); });
    // In force mode the call itself returns true; the refusal shows only in the result and in code
    // 0xF1.
    QVERIFY(f.adapter->requestBasicInfoSet(0, 7, 0, 300));
    QTRY_COMPARE(f.recorder->basicResults.size(), 4);
    QVERIFY(!f.recorder->basicResults[3].success);
    QCOMPARE(f.recorder->last(MSG_PARAM_RESULT)->err, 0xF1);
}

void tst_AdapterBasics::basicInfoUnacknowledged()
{
    AdapterFixture<BasicsAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    // The answer to the set command comes back with a damaged checksum. The device may have
    // carried out the command all the same, so the result is marked uncertain.
    SimAdapter::Hook h;
    h.command = 0x42;
    h.mode = 0x00;
    h.faults.corruptCrc = true;
    f.sim->addHook(h);
    QVERIFY(f.adapter->requestBasicInfoSet(0, 9, 1, 300));
    QTRY_COMPARE(f.recorder->basicResults.size(), 1);
    QVERIFY(f.recorder->basicResults[0].uncertain);
    QCOMPARE(f.recorder->basicResults[0].message,
             QStringLiteral("未收到有效的参数设置回执，执行结果未确认，请重新读取设备参数核对。"));
    // The save frame was not sent after an unacknowledged set.
    QCOMPARE(f.sim->parameterSaves(), 0);
}

void tst_AdapterBasics::saveOnceAndPendingWork()
{
    AdapterFixture<BasicsAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    QVERIFY(f.adapter->hasPendingWork()); // never saved
    f.adapter->requestSaveAdapterConfig();
    f.adapter->requestSaveAdapterConfig();
    QTRY_COMPARE(f.recorder->count(MSG_SAVE_RESULT), 2);
    // Two requests in a row give one real save, error 0, and one answer with error 1. The index
    // assumes that these two results are the last messages recorded.
    QCOMPARE(f.recorder->messages[f.recorder->messages.size() - 2].err, 0);
    QCOMPARE(f.recorder->last(MSG_SAVE_RESULT)->err, 1);
    // Leaves time for a second save frame to show up before the saves are counted.
    QTest::qWait(30);
    QCOMPARE(f.sim->configurationSaves(), 1);
    QVERIFY(!f.adapter->hasPendingWork());
    f.adapter->beginExternalTask();
    QVERIFY(f.adapter->hasPendingWork());
    f.adapter->endExternalTask();
    QVERIFY(!f.adapter->hasPendingWork());
}

void tst_AdapterBasics::saveRefusedAndFailed()
{
    AdapterFixture<BasicsAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    f.inThread([&] { f.adapter->setCsvPlanPresent(true); });
    f.adapter->requestSaveAdapterConfig();
    QTRY_COMPARE(f.recorder->count(MSG_SAVE_RESULT), 1);
    // An existing CSV plan blocks saving: error 3, no save on the device and an untouched save
    // state.
    QCOMPARE(f.recorder->last(MSG_SAVE_RESULT)->err, 3);
    QCOMPARE(f.sim->configurationSaves(), 0);
    QCOMPARE(f.adapter->saveState(), 0);

    f.inThread([&] { f.adapter->setCsvPlanPresent(false); });
    // Returning false leaves a frame to the simulator; only frames with 0x46 in byte 3 are
    // answered here, with an empty response and a read timeout.
    f.link->setScript([](const QByteArray &frame, QByteArray &response, COMM_STATUS_TYPE &st) {
        if (quint8(frame[3]) != 0x46)
            return false;
        response.clear();
        st = USB_ReadTimeout;
        return true;
    });
    f.adapter->requestSaveAdapterConfig();
    // The failed save adds two results to the earlier refusal, and the last one carries the link
    // status. The configuration stays pending because nothing was stored.
    QTRY_COMPARE(f.recorder->count(MSG_SAVE_RESULT), 3);
    QCOMPARE(f.recorder->last(MSG_SAVE_RESULT)->err, 2);
    QCOMPARE(f.recorder->last(MSG_SAVE_RESULT)->status, int(USB_ReadTimeout));
    QVERIFY(f.adapter->hasPendingWork());
}

void tst_AdapterBasics::lampLatestRequestWins()
{
    AdapterFixture<BasicsAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    f.sim->clearFramesReceived();
    const QByteArray first = QByteArray::fromHex("0a0102030405060708090a0b");
    const QByteArray third = QByteArray::fromHex("0c0c0c0c0c0c0c0c0c0c0c0c");
    // All the requests are made in a single inThread call, so they pile up behind the sleeping
    // command.
    f.inThread([&] {
        // A command in the way: the requests are stored, only the last survives.
        f.adapter->enqueueUserCommand([] { QThread::msleep(60); }, nullptr);
        f.adapter->onSetSlaveLighting(first);
        f.adapter->onSetSlaveLighting(QByteArray(12, '\x0b'));
        f.adapter->onSetSlaveLighting(third);
    });
    QTRY_COMPARE(f.recorder->lamps.size(), 1);
    QCOMPARE(f.recorder->lamps.first(), QString::fromLatin1(third.toHex().toUpper()));
    // A stored request that was wrongly kept would send its own lamp frame within this time and
    // raise the count above one.
    QTest::qWait(50);
    QCOMPARE(frameKeys(*f.sim).count("27/10/00"), 1);
    QCOMPARE(f.sim->lampUuid(), third);
    // The UUID text keeps leading zeros.
    f.adapter->onSetSlaveLighting(first);
    QTRY_COMPARE(f.recorder->lamps.size(), 2);
    QCOMPARE(f.recorder->lamps.last().left(2), QStringLiteral("0A"));
    QCOMPARE(f.recorder->lamps.last().size(), 24);
}

void tst_AdapterBasics::lampRefusedInForceMode()
{
    AdapterFixture<BasicsAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    f.sim->clearFramesReceived();
    f.inThread([&] { f.adapter->setForce(true); });
    f.adapter->onSetSlaveLighting(QByteArray(12, '\x01'));
    // A refused lamp request gives no signal to wait for, so a fixed time has to pass before the
    // absence of frames means anything.
    QTest::qWait(60);
    QVERIFY(f.recorder->lamps.isEmpty());
    QVERIFY(frameKeys(*f.sim).isEmpty());
}

void tst_AdapterBasics::powerUnsigned()
{
    AdapterFixture<BasicsAdapter> f;
    // Both values have the top bit set: read as signed bytes, 0xC8 would be -56 and 0xF0 would be
    // -16 instead of 200 and 240.
    f.sim->setPowerAndTemperature(0xC8, 0xF0);
    f.open();
    QVERIFY(f.waitOnline());
    f.adapter->onUpdatePower();
    QTRY_VERIFY(f.adapter->status().power == 200);
    QCOMPARE(f.adapter->status().temperature, 240);
    QVERIFY(f.recorder->count(MSG_STATUS_UPDATE) >= 1);
    QCOMPARE(frameKeys(*f.sim).count("21/00/00"), 1);
}

void tst_AdapterBasics::busyWaitProgressAndLimit()
{
    AdapterFixture<BasicsAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    // The progress number drops the top four bits of the word: 0xF234 becomes 0x234, which is 564.
    f.sim->setBusy(3, {0xF234, 0x0010, 0x0020});
    f.inThread([&] { f.adapter->runBusyWait(); });
    QVERIFY(f.adapter->busyResult);
    QTRY_COMPARE(f.recorder->count(MSG_LOAD_PROGRESS), 3);
    QList<int> progress;
    for (const auto &m : f.recorder->messages)
        if (m.type == MSG_LOAD_PROGRESS)
            progress.append(m.number);
    QCOMPARE(progress, (QList<int>{564, 16, 32}));

    // A master that stays busy: false, status 27 and the last busy answer kept.
    f.sim->setBusy(1000000);
    QElapsedTimer t;
    t.start();
    f.inThread([&] { f.adapter->runBusyWait(); });
    QVERIFY(!f.adapter->busyResult);
    // A successful status together with a false result tells a master that stayed busy from a
    // broken link; bit 0x20 in byte 1 of the answer is the busy flag.
    QCOMPARE(f.adapter->busyStatus, int(USB_Success));
    QVERIFY(quint8(f.adapter->busyResponse[1]) & 0x20);
    QVERIFY(t.elapsed() >= 400);
}

QTEST_GUILESS_MAIN(tst_AdapterBasics)
#include "tst_adapterbasics.moc"
