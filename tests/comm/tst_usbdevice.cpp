/*
 * Drives UsbDevice against a simulated adapter and checks result codes, link state, log lines and
 * the reports that reach the adapter. init() gives each test a new SimAdapter on a shared
 * SimHidBackend; a typical test then opens the device, injects faults through the adapter and
 * calls request() or probe(). The backend must be installed before a device opens, and request()
 * is refused until finishPreparation() has run. A transport failure in the middle of an exchange
 * suspends the link until close(), while a malformed answer leaves it usable.
 */
#include "LogCapture.h"

#include "comm/UsbDevice.h"
#include "comm/UsbGlobal.h"
#include "comm/ZBProtocol.h"
#include "sim/SimAdapter.h"
#include "sim/SimHidBackend.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>

// Registers Faults as a Qt metatype so that it can be a column type in statusPaths_data().
Q_DECLARE_METATYPE(SimAdapter::Faults)

namespace {
// Removes the three pauses around the reports so that the tests run quickly. The other fields keep
// their defaults, so probe() still needs its write reserve; that is why probes here are given 2000
// ms.
Timings fastTimings()
{
    Timings t;
    t.beforeFirstReportMs = 0;
    t.betweenReportsMs = 0;
    t.beforeReadMs = 0;
    return t;
}
const QString Serial = QStringLiteral("VZ-UNIT-1");
} // namespace

class tst_UsbDevice : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs init() and cleanup() around each test function and around each data row, so the
    // rows of statusPaths() do not share an adapter.
    void init();
    void cleanup();

    void reportLayoutBothWays();
    void statusPaths_data();
    void statusPaths();
    void sameNibbleAnswerPasses();
    void mismatchKeepsResponse();
    void suspensionOnceOnly();
    void preflightWhenClosed();
    void preparingRefusesRequests();
    void badFrameLengths();
    void zeroReadTimeoutRefused();
    void probeBudgets();
    void staleReportsAreDropped();
    void openCloseCounting();
    void openFailures();
    void removalSuspends();
    void clearPendingInput();
    void concurrentRequestsSerialise();

private:
    // With finish set to false the device stays in the preparing state, where probe() works and
    // request() does not.
    std::unique_ptr<UsbDevice> openDevice(bool finish = true);
    SimHidBackend m_backend;
    // Shared with the backend, so a test can change faults or read the recorded reports while the
    // device is open.
    std::shared_ptr<SimAdapter> m_adapter;
};

// The backend outlives the single tests, so its devices, failure switch and call counters are
// reset here. Faults, queued input and recorded reports need no reset because the adapter is new.
void tst_UsbDevice::init()
{
    m_backend.removeAllDevices();
    m_backend.setInitFails(false);
    m_backend.resetCounters();
    m_adapter = std::make_shared<SimAdapter>(Serial);
    m_backend.addDevice(m_adapter);
    HidBackend::setCurrent(&m_backend);
}

void tst_UsbDevice::cleanup()
{
    // Many tests leave their device open when they return. A count of zero here shows that
    // destroying the UsbDevice gave back its runtime reference.
    QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
    HidBackend::setCurrent(nullptr);
}

// Returns null when open() fails, so callers can check the pointer before using it. The timings
// are set before open() so that no exchange runs with the slow defaults.
std::unique_ptr<UsbDevice> tst_UsbDevice::openDevice(bool finish)
{
    auto device = std::make_unique<UsbDevice>();
    device->setTimings(fastTimings());
    if (device->open(AdapterVendorId, AdapterProductId, Serial) != 0)
        return nullptr;
    if (finish)
        device->finishPreparation();
    return device;
}

// Pins the split of a 72-byte frame into two reports. Each written report has 65 bytes: three
// leading bytes, then frame bytes. The first carries 62 of them (0x3e), the second the other 10
// (0x0a) and 52 zero bytes, since 3 + 10 + 52 = 65.
void tst_UsbDevice::reportLayoutBothWays()
{
    auto device = openDevice();
    QVERIFY(device);
    m_adapter->setDeviceName(QStringLiteral("A1"));
    const QByteArray frame = ZBProtocol::buildReadDeviceInfo();
    QByteArray response;
    QCOMPARE(device->request(frame, response, 200), USB_Success);

    QList<SimHidDevice::Report> written;
    // reports() records both directions, so the adapter's answers are filtered out before the
    // count is compared.
    for (const auto &r : m_adapter->reports())
        if (r.fromHost)
            written.append(r);
    QCOMPARE(written.size(), 2);
    QByteArray first = QByteArray::fromHex("00ec3e") + frame.left(62);
    QByteArray second = QByteArray::fromHex("00ee0a") + frame.mid(62, 10) + QByteArray(52, '\0');
    QCOMPARE(written[0].data, first);
    QCOMPARE(written[1].data, second);
    QVERIFY(m_adapter->protocolViolations().isEmpty());

    // The answer is reassembled from bytes 2..63 and 2..11 of the two input reports.
    QCOMPARE(response.size(), 72);
    QCOMPARE(quint8(response[3]), quint8(0x20));
    // Byte 1 of the answer is the adapter's status byte; 0x17 is what a SimAdapter reports unless
    // a test changes it.
    QCOMPARE(quint8(response[1]), quint8(0x17));
    QCOMPARE(response.mid(6, 3), QByteArray("A1\0", 3));
    QVERIFY(frameCrcValid(response));
}

// Each row injects one fault and names the result, the suspend reason and a log fragment. Result
// 30 goes with a suspended link: reason 21 for failed writes or reads, 23 when an expected report
// does not arrive in time. Results 20, 22 and 25 mean that an answer came but was unusable, and
// the link stays open.
void tst_UsbDevice::statusPaths_data()
{
    QTest::addColumn<SimAdapter::Faults>("faults");
    QTest::addColumn<int>("writeResult");
    QTest::addColumn<bool>("readError");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("suspendReason"); // 0: not suspended
    QTest::addColumn<QString>("warning");

    SimAdapter::Faults none;
    SimAdapter::Faults f;
    // A writeResult of 0 leaves the simulated write working normally; other values replace what
    // the write returns.
    QTest::newRow("success") << none << 0 << false << 27 << 0 << QString();
    QTest::newRow("write error") << none << -1 << false << 30 << 21 << "HID stage: write-first result: -1";
    // A write that reports 12 bytes is handled like a write error, because the adapter cannot be
    // assumed to hold the whole report.
    QTest::newRow("short write") << none << 12 << false << 30 << 21 << "hid_error:";
    f = none;
    f.noAnswer = true;
    QTest::newRow("no answer") << f << 0 << false << 30 << 23 << "HID stage=read-first transport_state: 6";
    // The read error is met by the drain of waiting reports before anything is written.
    QTest::newRow("read error") << none << 0 << true << 30 << 21 << "HID stage=clear-pending result: -1";
    f = none;
    f.firstReportLength = 63;
    // The first input report must have all 64 bytes, as bytes 2 to 63 carry the frame; 63 is
    // already too short.
    QTest::newRow("short report 1") << f << 0 << false << 25 << 0 << "invalid first HID response length: 63";
    f = none;
    f.firstReportStarts1E = true;
    // The length is fine here. The report is refused for its 0x1E start, although the log line is
    // the one used for a bad length.
    QTest::newRow("report 1 with 0x1E") << f << 0 << false << 25 << 0 << "invalid first HID response length: 64";
    f = none;
    f.dropSecondReport = true;
    QTest::newRow("no report 2") << f << 0 << false << 30 << 23 << "HID stage=read-second transport_state: 6";
    f = none;
    f.secondReportLength = 11;
    // The frame's tail ends at byte 11 of the second report, so at least 12 bytes are needed and
    // 11 are refused.
    QTest::newRow("short report 2") << f << 0 << false << 25 << 0 << "invalid second HID response length: 11";
    f = none;
    f.corruptCrc = true;
    QTest::newRow("bad crc") << f << 0 << false << 20 << 0 << QString();
    f = none;
    f.crcLowByteFirst = true;
    // The adapter's frames carry the CRC high byte first, the reverse of Modbus RTU, so an answer
    // in RTU order counts as a bad CRC.
    QTest::newRow("crc in rtu order") << f << 0 << false << 20 << 0 << QString();
    f = none;
    f.answerCommand = 0x30;
    // For request 0x20 the whole command byte must match. 0x30 has the same low nibble and is
    // still refused, unlike the 0x25 request in sameNibbleAnswerPasses().
    QTest::newRow("0x20 answered 0x30") << f << 0 << false << 22 << 0
                                        << "request command mismatch, request: \"20\" response: \"30\"";
}

void tst_UsbDevice::statusPaths()
{
    QFETCH(SimAdapter::Faults, faults);
    QFETCH(int, writeResult);
    QFETCH(bool, readError);
    QFETCH(int, expected);
    QFETCH(int, suspendReason);
    QFETCH(QString, warning);

    auto device = openDevice();
    QVERIFY(device);
    m_adapter->setFaults(faults);
    m_adapter->setWriteResult(writeResult);
    m_adapter->setReadError(readError);
    // The spy and the log capture are created after the device is open, so they record only what
    // the request causes.
    QSignalSpy state(device.get(), &UsbDevice::sigStateChanged);
    LogCapture log;
    QByteArray response;
    QCOMPARE(int(device->request(ZBProtocol::buildReadDeviceInfo(), response, 50)), expected);
    QCOMPARE(device->isSuspended(), suspendReason != 0);
    // Link state 0 is open, 1 is closed and 2 is suspended.
    QCOMPARE(device->linkState(), suspendReason != 0 ? 2 : 0);
    if (suspendReason) {
        QCOMPARE(state.count(), 1);
        // The signal's first argument is the new link state and the second is the reason for it.
        QCOMPARE(state.at(0).at(0).toInt(), 2);
        QCOMPARE(state.at(0).at(1).toInt(), suspendReason);
        QVERIFY(log.contains(QStringLiteral("HID communication suspended; handle retained, cmd: \"20\" reason: %1")
                                 .arg(suspendReason)));
    } else {
        QCOMPARE(state.count(), 0);
    }
    if (!warning.isEmpty())
        QVERIFY2(log.contains(warning), qPrintable(log.lines().join('\n')));
    // A bad CRC is reported through the result code alone, without a warning.
    if (expected == 20)
        QVERIFY(log.warnings().isEmpty());
    // For a bad CRC or a wrong command the complete frame is still handed to the caller.
    if (expected == 20 || expected == 22)
        QCOMPARE(response.size(), 72);
}

// Apart from 0x20, an answer is matched by the low nibble of its command: 0x35 is accepted for
// request 0x25 because both end in 5.
void tst_UsbDevice::sameNibbleAnswerPasses()
{
    auto device = openDevice();
    SimAdapter::Faults f;
    f.answerCommand = 0x35;
    m_adapter->setFaults(f);
    QByteArray response;
    QCOMPARE(device->request(ZBProtocol::buildReadAdapterStatus(), response, 50), USB_Success);
    QCOMPARE(quint8(response[3]), quint8(0x35));
}

// Request 0x49 answered by 0x2B compares nibble 9 with nibble b and fails. This is a protocol
// mismatch and not a transport failure, so the link is not suspended.
void tst_UsbDevice::mismatchKeepsResponse()
{
    auto device = openDevice();
    SimAdapter::Faults f;
    f.answerCommand = 0x2B;
    m_adapter->setFaults(f);
    LogCapture log;
    QByteArray response;
    QCOMPARE(device->request(ZBProtocol::buildExchangeProcessData(QByteArray(64, '\0')), response, 50),
             USB_CmdMismatch);
    QVERIFY(log.contains("request cid mismatch, request: \"9\" response: \"b\""));
    // The caller inspects the unexpected answer.
    QCOMPARE(quint8(response[3]), quint8(0x2B));
    QVERIFY(!device->isSuspended());
}

// The first failure suspends the link and is reported once. Later calls are refused at once, with
// no signal, log line or report, and only close() followed by open() brings the link back.
void tst_UsbDevice::suspensionOnceOnly()
{
    auto device = openDevice();
    SimAdapter::Faults f;
    f.noAnswer = true;
    m_adapter->setFaults(f);
    QSignalSpy state(device.get(), &UsbDevice::sigStateChanged);
    QByteArray response;
    QCOMPARE(device->request(ZBProtocol::buildReadDeviceInfo(), response, 20), USB_Suspended);
    const int reportsAfterFirst = m_adapter->reports().size();
    LogCapture log;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(device->request(ZBProtocol::buildReadDeviceInfo(), response, 1000), USB_Suspended);
    // Three requests that waited for their timeout would take 3000 ms, so finishing in under 500
    // ms shows that they never reached a read.
    QVERIFY(t.elapsed() < 500);
    QCOMPARE(state.count(), 1);
    QCOMPARE(m_adapter->reports().size(), reportsAfterFirst);
    QVERIFY(log.lines().isEmpty());
    QByteArray probeResponse;
    QCOMPARE(device->probe(ZBProtocol::buildReadDeviceInfo(), probeResponse, 2000), USB_Suspended);
    // A suspended connection cannot be reopened without close.
    QCOMPARE(device->open(AdapterVendorId, AdapterProductId, Serial), 1);
    QVERIFY(log.contains("HID open rejected: existing session must be explicitly removed first"));
    device->close();
    QCOMPARE(device->linkState(), 1);
    QVERIFY(!device->isSuspended());
    m_adapter->setFaults(SimAdapter::Faults());
    QCOMPARE(device->open(AdapterVendorId, AdapterProductId, Serial), 0);
    device->finishPreparation();
    QCOMPARE(device->request(ZBProtocol::buildReadDeviceInfo(), response, 50), USB_Success);
}

// A request on a device that was never opened ends in the preflight check. It logs a single
// warning with the first six frame bytes and does not try to open the device.
void tst_UsbDevice::preflightWhenClosed()
{
    UsbDevice device;
    LogCapture log;
    QByteArray response;
    QCOMPARE(device.request(ZBProtocol::buildReadAdapterStatus(), response, 50), USB_DisConnection);
    QCOMPARE(log.warnings().size(), 1);
    QVERIFY2(log.warnings()[0].startsWith(
                 "W: HID stage=request-preflight result:USB_DisConnection request_header: \"01 00 fe 25 00 80\" "
                 "status: 1 vid:"),
             qPrintable(log.warnings()[0]));
    QVERIFY(log.warnings()[0].contains("handle: 0x0"));
    QCOMPARE(m_backend.openCalls(), 0);
    QCOMPARE(device.probe(ZBProtocol::buildReadDeviceInfo(), response, 2000), USB_DisConnection);
}

// After open() the device is still preparing: request() returns USB_NotSent and writes nothing,
// while probe() may already exchange frames. finishPreparation() is what lets ordinary requests
// through.
void tst_UsbDevice::preparingRefusesRequests()
{
    auto device = openDevice(false);
    QVERIFY(device->isPreparing());
    QByteArray response;
    QCOMPARE(device->request(ZBProtocol::buildReadDeviceInfo(), response, 50), USB_NotSent);
    QVERIFY(m_adapter->reports().isEmpty());
    QCOMPARE(device->probe(ZBProtocol::buildExitConfigMode(), response, 2000), USB_Success);
    QCOMPARE(quint8(response[3]), quint8(0x48));
    device->finishPreparation();
    QCOMPARE(device->request(ZBProtocol::buildReadAdapterStatus(), response, 50), USB_Success);
}

// Frames of 71 and 73 bytes are refused before anything is written. The good frame at the end
// shows that a refusal leaves the link usable.
void tst_UsbDevice::badFrameLengths()
{
    auto device = openDevice();
    QByteArray response;
    const QByteArray frame = ZBProtocol::buildReadAdapterStatus();
    QCOMPARE(device->request(frame.left(71), response, 50), USB_DataLost);
    QCOMPARE(device->request(frame + '\0', response, 50), USB_DataLost);
    QVERIFY(m_adapter->reports().isEmpty());
    QCOMPARE(device->request(frame, response, 50), USB_Success);
}

void tst_UsbDevice::zeroReadTimeoutRefused()
{
    auto device = openDevice();
    // The buffer starts non-empty so that the test can see request() clear it even when it refuses
    // the call.
    QByteArray response("x");
    QCOMPARE(device->request(ZBProtocol::buildReadAdapterStatus(), response, 0), USB_Timeout);
    QCOMPARE(device->request(ZBProtocol::buildReadAdapterStatus(), response, -1), USB_Timeout);
    QVERIFY(response.isEmpty());
    QVERIFY(!device->isSuspended());
    QVERIFY(m_adapter->reports().isEmpty());
}

// Uses the default pauses, not fastTimings(), because the budget arithmetic is what is being
// tested.
void tst_UsbDevice::probeBudgets()
{
    auto device = std::make_unique<UsbDevice>();
    QCOMPARE(device->open(AdapterVendorId, AdapterProductId, Serial), 0);
    // The system's own pacing: a probe writes only with 1000 ms left after the 80 ms pause.
    QByteArray response("x");
    QCOMPARE(device->probe(ZBProtocol::buildReadDeviceInfo(), response, 0), USB_Timeout);
    QVERIFY(response.isEmpty());
    // The probe refuses a status request despite an ample budget; the check below that no reports
    // exist shows that it was not sent.
    QCOMPARE(device->probe(ZBProtocol::buildReadAdapterStatus(), response, 3000), USB_CmdMismatch);

    QElapsedTimer t;
    t.start();
    // After the 80 ms pause 920 ms remain, less than the 1000 ms reserve, so nothing is written.
    // With no exchange begun, the call just times out and the link stays open.
    QCOMPARE(device->probe(ZBProtocol::buildReadDeviceInfo(), response, 1000), USB_Timeout);
    QVERIFY(t.elapsed() >= 80);
    QVERIFY(m_adapter->reports().isEmpty());
    QVERIFY(!device->isSuspended());

    // Enough for report 1, not for report 2: the exchange began, so the link is suspended.
    QSignalSpy state(device.get(), &UsbDevice::sigStateChanged);
    // After the first pause 1020 ms remain, so report 1 goes out. The 50 ms pause between reports
    // leaves about 970 ms, below the reserve, so report 2 is withheld and the adapter has half a
    // frame.
    QCOMPARE(device->probe(ZBProtocol::buildReadDeviceInfo(), response, 1100), USB_Suspended);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(1).toInt(), int(USB_Timeout));
    int written = 0;
    for (const auto &r : m_adapter->reports())
        written += r.fromHost ? 1 : 0;
    QCOMPARE(written, 1);
}

void tst_UsbDevice::staleReportsAreDropped()
{
    auto device = openDevice();
    // A late answer from an earlier exchange is waiting: it must not be taken for this one.
    QByteArray stale = ZBProtocol::buildReadAdapterStatus();
    // Status 0x55 marks the old answer, so the check for 0x17 below shows which of the two was
    // returned. The frame is packed again because this byte changed after it was built.
    stale[1] = char(0x55);
    stale = ZBProtocol::packFrame(stale.left(70), stale.mid(6, 64));
    for (const QByteArray &r : SimAdapter::inputReports(stale))
        m_adapter->queueInput(r);
    m_adapter->queueInput(QByteArray(64, '\x1E'));
    LogCapture log;
    QByteArray response;
    QCOMPARE(device->request(ZBProtocol::buildReadAdapterStatus(), response, 50), USB_Success);
    QCOMPARE(quint8(response[1]), quint8(0x17));
    // The old answer takes two reports and the 0x1E filler is the third.
    QVERIFY(log.contains("cleared pending HID packets: 3"));

    // After a short first report the second one is still queued; the next exchange is not shifted.
    SimAdapter::Faults f;
    f.firstReportLength = 20;
    m_adapter->setFaults(f);
    // The short report ends the exchange without suspending it, so report 2 stays in the queue.
    // The next request has to drain it, or it would be read as that request's first report.
    QCOMPARE(device->request(ZBProtocol::buildReadAdapterStatus(), response, 50), USB_DataLost);
    m_adapter->setFaults(SimAdapter::Faults());
    QCOMPARE(device->request(ZBProtocol::buildReadDeviceInfo(), response, 50), USB_Success);
    QCOMPARE(quint8(response[3]), quint8(0x20));
}

// One device counts as one connection however often it is opened or closed. Opening the same
// serial again succeeds without a new backend open, another serial is refused while a session
// exists, and close() on a closed device changes nothing.
void tst_UsbDevice::openCloseCounting()
{
    // The counter is global to the process, so the test compares with its starting value.
    const int base = usbConnectionCount.load();
    {
        UsbDevice never;
        never.close();
        QCOMPARE(never.linkState(), 1);
        QCOMPARE(usbConnectionCount.load(), base);
    }
    UsbDevice device;
    QCOMPARE(device.open(AdapterVendorId, AdapterProductId, Serial), 0);
    QCOMPARE(device.open(AdapterVendorId, AdapterProductId, Serial), 0);
    QCOMPARE(usbConnectionCount.load(), base + 1);
    QCOMPARE(m_backend.openCalls(), 1);
    QCOMPARE(UsbGlobal::hidRuntimeReferences(), 1);
    QTest::ignoreMessage(QtWarningMsg, "HID open rejected: existing session must be explicitly removed first");
    QCOMPARE(device.open(AdapterVendorId, AdapterProductId, QStringLiteral("OTHER")), 1);
    device.close();
    QCOMPARE(usbConnectionCount.load(), base);
    QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
    QCOMPARE(device.open(AdapterVendorId, AdapterProductId, Serial), 0);
    QCOMPARE(usbConnectionCount.load(), base + 1);
    device.close();
    device.close();
    QCOMPARE(usbConnectionCount.load(), base);
    QCOMPARE(m_backend.initCalls(), 2);
    // Two sessions ran one after the other, and each was the last user of the runtime when it
    // closed, hence two inits and two exits.
    QCOMPARE(m_backend.exitCalls(), 2);
}

// Walks through a wrong serial, a failed runtime init and a failed adapter open. Each returns 1
// and must leave nothing behind, because the same object has to open successfully at the end.
void tst_UsbDevice::openFailures()
{
    UsbDevice device;
    LogCapture log;
    // Serial numbers are compared exactly.
    QCOMPARE(device.open(AdapterVendorId, AdapterProductId, Serial.toLower()), 1);
    QVERIFY(log.contains("HID stage=open result:null vid: \"2e3c\" pid: \"af01\" serial: \"vz-unit-1\" hid_error:"));
    QCOMPARE(device.linkState(), 1);
    QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);

    m_backend.setInitFails(true);
    log.clear();
    QCOMPARE(device.open(AdapterVendorId, AdapterProductId, Serial), 1);
    QVERIFY(log.contains("HID stage=runtime-acquire result:false vid: \"2e3c\""));
    QVERIFY(log.contains("simulated hid_init failure"));
    m_backend.setInitFails(false);

    m_adapter->setOpenFails(true);
    QCOMPARE(device.open(AdapterVendorId, AdapterProductId, Serial), 1);
    m_adapter->setOpenFails(false);
    QCOMPARE(device.open(AdapterVendorId, AdapterProductId, Serial), 0);
}

// Unplugging an open adapter is noticed at the next request, which suspends the link; the device
// object is not told beforehand.
void tst_UsbDevice::removalSuspends()
{
    auto device = openDevice();
    m_adapter->setPresent(false);
    QVERIFY(!UsbGlobal::isAdapterPresent(AdapterVendorId, AdapterProductId, Serial));
    QByteArray response;
    QCOMPARE(device->request(ZBProtocol::buildReadAdapterStatus(), response, 50), USB_Suspended);
    QVERIFY(device->isSuspended());
}

// Input is left alone while the device is preparing. Afterwards one call drops at most 16 reports,
// so an adapter that keeps sending cannot hold the caller forever.
void tst_UsbDevice::clearPendingInput()
{
    auto device = openDevice(false);
    m_adapter->queueInput(QByteArray(64, '\1'));
    device->clearPendingInput();
    QCOMPARE(m_adapter->pendingInputCount(), 1);
    device->finishPreparation();
    for (int i = 0; i < 20; ++i)
        m_adapter->queueInput(QByteArray(64, '\1'));
    LogCapture log;
    device->clearPendingInput();
    // The report kept from the preparing phase is still queued: 1 + 20 = 21, and 21 - 16 leaves 5.
    QCOMPARE(m_adapter->pendingInputCount(), 21 - 16);
    QVERIFY(log.contains("cleared pending HID packets: 16"));
    QVERIFY(!device->isSuspended());
}

// Four threads share one device. If the two reports of one frame were interleaved with those of
// another, the adapter would record violations or receive fewer than 4 x 25 = 100 frames.
void tst_UsbDevice::concurrentRequestsSerialise()
{
    auto device = openDevice();
    // A small delay per answer keeps exchanges open long enough for the threads to compete for the
    // device.
    m_adapter->setLatencyMs(1);
    std::atomic<int> failures{0};
    QList<QThread *> threads;
    for (int i = 0; i < 4; ++i) {
        threads.append(QThread::create([&] {
            QByteArray response;
            for (int n = 0; n < 25; ++n) {
                // Failures are counted and compared in the main thread, since a QCOMPARE in here
                // would only return from the lambda.
                if (device->request(ZBProtocol::buildReadAdapterStatus(), response, 500) != USB_Success
                    || quint8(response[3]) != 0x25)
                    ++failures;
            }
        }));
        threads.last()->start();
    }
    for (QThread *t : threads) {
        // The bounded wait turns a deadlock into a test failure instead of a hang.
        QVERIFY(t->wait(30000));
        delete t;
    }
    QCOMPARE(failures.load(), 0);
    QCOMPARE(m_adapter->framesReceived().size(), 100);
    QVERIFY(m_adapter->protocolViolations().isEmpty());
}

QTEST_GUILESS_MAIN(tst_UsbDevice)
#include "tst_usbdevice.moc"
