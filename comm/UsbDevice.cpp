/*
 * Carries one 72-byte protocol frame to a USB adapter over HID and brings back its 72-byte answer,
 * each split into two reports. request() and probe() both end in transact(), which holds m_mutex
 * for the whole exchange: drain stale input, send both parts, read both reports, check CRC and
 * command. A failed transfer suspends the link but keeps the handle, and close() must run before
 * open() works again. After open() only probe() gets through until finishPreparation() is called.
 * While the connection is closed, a timer can look for the adapter and reopen it.
 */
#include "comm/UsbDevice.h"

#include "comm/HidBackend.h"
#include "comm/UsbGlobal.h"
#include "comm/ZBProtocol.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>

// Connections counted as open over the whole process. A device adds itself once in open() and
// takes itself off in closeLocked(); a suspended one still counts, as its handle is kept.
std::atomic<int> usbConnectionCount{0};

namespace {
// One report-id byte plus 64 bytes of payload.
constexpr int ReportSize = 65;
// With marker and length, 62 frame bytes fill the 64-byte payload; the remaining 10 of the 72 go
// into the second report.
constexpr int FirstReportFrameBytes = 62;
constexpr int SecondReportFrameBytes = 10;
constexpr int MaxDrainedReports = 16;

QString hex(uint value) { return QString::number(value, 16); }

// Results of writeReport / readReport.
constexpr int IoOk = 0, IoNoHandle = 1, IoFailed = 5, IoTimeout = 6;

// Unlocks the device mutex on every exit of an exchange.
struct Unlocker
{
    QMutex &mutex;
    ~Unlocker() { mutex.unlock(); }
};
} // namespace

#define HID_IDS "vid:" << hex(m_vendorId) << "pid:" << hex(m_productId) << "serial:" << m_serialNumber
#define HID_CTX "cmd:" << hex(m_lastCommand) << HID_IDS << "handle:" << static_cast<void *>(m_handle)

UsbDevice::UsbDevice(QObject *parent) : QObject(parent), m_timings(Timings::defaults())
{
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(m_timings.reopenCheckMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &UsbDevice::onRefreshTimerCallback);
}

UsbDevice::~UsbDevice()
{
    m_refreshTimer->stop();
    close();
    qDebug() << "delete" << this;
}

// Takes the mutex, so an exchange in progress finishes with the pacing it started with.
void UsbDevice::setTimings(const Timings &timings)
{
    QMutexLocker lock(&m_mutex);
    m_timings = timings;
    m_refreshTimer->setInterval(timings.reopenCheckMs);
}

// Returns 0 when the link is open, 1 otherwise. Repeating the call with the ids of a healthy open
// link does nothing; a suspended link or different ids are refused until close() has dropped the
// handle.
int UsbDevice::open(ushort vendorId, ushort productId, const QString &serialNumber)
{
    QMutexLocker lock(&m_mutex);
    HidBackend *backend = HidBackend::current();
    if (m_handle) {
        if (vendorId == m_vendorId && productId == m_productId && serialNumber == m_serialNumber && !m_suspended)
            return 0;
        qWarning() << "HID open rejected: existing session must be explicitly removed first";
        return 1;
    }
    // Stored before the attempt, so that reopen() can try the same adapter again after a failure.
    m_vendorId = vendorId;
    m_productId = productId;
    m_serialNumber = serialNumber;
    if (!UsbGlobal::acquireHidRuntime()) {
        qWarning() << "HID stage=runtime-acquire result:false" << HID_IDS << "hid_error:"
                   << UsbGlobal::fromWide(backend ? backend->error(nullptr) : nullptr);
        return 1;
    }
    // Pairs the acquire with one release, either below when opening fails or in closeLocked().
    m_runtimeHeld = true;
    const std::wstring serial = serialNumber.toStdWString();
    m_handle = backend->open(vendorId, productId, serial.c_str());
    if (m_handle) {
        qDebug() << "HID stage=open result:" << static_cast<void *>(m_handle) << HID_IDS;
        m_linkState = 0;
        m_preparing = true;
        m_opened = true;
        if (!m_counted) {
            m_counted = true;
            ++usbConnectionCount;
        }
        return 0;
    }
    qWarning() << "HID stage=open result:null" << HID_IDS << "hid_error:" << UsbGlobal::fromWide(backend->error(nullptr));
    m_linkState = 1;
    m_opened = false;
    m_runtimeHeld = false;
    UsbGlobal::releaseHidRuntime();
    return 1;
}

// Waits for an exchange in progress, which holds m_mutex, so it can block for as long as that
// exchange's time-outs.
void UsbDevice::close()
{
    m_refreshTimer->stop();
    QMutexLocker lock(&m_mutex);
    closeLocked();
}

// Call with m_mutex held. Resets the state even without a handle, and lifts a suspension; a second
// call finds nothing left to release.
void UsbDevice::closeLocked()
{
    m_suspended = false;
    m_preparing = false;
    m_exchangeState = USB_Success;
    m_linkState = 1;
    m_opened = false;
    // The handle is closed before the runtime it was opened under is released.
    if (m_handle) {
        HidBackend::current()->close(m_handle);
        m_handle = nullptr;
    }
    if (m_runtimeHeld) {
        m_runtimeHeld = false;
        UsbGlobal::releaseHidRuntime();
    }
    if (m_counted) {
        // Cleared so that a reopen of this object counts again.
        m_counted = false;
        int count = usbConnectionCount.load();
        // Lowers the shared count without passing below 0: when another thread changed it
        // meanwhile, compare_exchange_weak reloads count and the bound is tested again.
        while (count > 0 && !usbConnectionCount.compare_exchange_weak(count, count - 1)) {
        }
    }
}

COMM_STATUS_TYPE UsbDevice::request(const QByteArray &frame, QByteArray &response, int readTimeoutMs)
{
    // A zero time-out would suspend the link on the first read and a negative one would block the
    // adapter thread for good.
    if (readTimeoutMs <= 0) {
        response.clear();
        return USB_Timeout;
    }
    return transact(frame, response, readTimeoutMs, 0, false);
}

// The budget covers the whole exchange, including the wait for the mutex, and also caps each read.
// Only CmdDeviceInfo and CmdMode frames pass, because a probe may run while the link is still
// being prepared.
COMM_STATUS_TYPE UsbDevice::probe(const QByteArray &frame, QByteArray &response, int budgetMs)
{
    response.clear();
    if (budgetMs < 1)
        return USB_Timeout;
    if (frame.size() != ZBFrame::Size
        || (quint8(frame[ZBFrame::Command]) != CmdDeviceInfo && quint8(frame[ZBFrame::Command]) != CmdMode))
        return USB_CmdMismatch;
    return transact(frame, response, budgetMs, budgetMs, true);
}

// The clock of one exchange. Without a budget (0) nothing is cut short and each read waits its own
// time-out; with one, every pause, write and read must fit what is left of it.
struct UsbDevice::ExchangeBudget
{
    qint64 budget = 0;
    QElapsedTimer clock;
    // Set just before the first write; from then on, running out of budget suspends the link.
    bool writingBegan = false;

    bool limited() const { return budget > 0; }
    // Meaningful only with a budget; without one it is just the negated elapsed time, so limited()
    // has to be asked first.
    qint64 remaining() const { return budget - clock.elapsed(); }
    bool affords(qint64 ms) const { return !limited() || remaining() >= ms; }
    bool timeLeft() const { return !limited() || remaining() > 0; }
};

COMM_STATUS_TYPE UsbDevice::transact(const QByteArray &frame, QByteArray &response, int readTimeoutMs,
                                     int totalBudgetMs, bool allowWhilePreparing)
{
    response.clear();
    ExchangeBudget budget;
    budget.budget = totalBudgetMs;
    budget.clock.start();

    // The clock is already running, so time spent waiting for the lock comes off the budget.
    if (budget.limited()) {
        if (!m_mutex.tryLock(int(budget.budget)))
            return USB_Timeout;
    } else {
        m_mutex.lock();
    }
    Unlocker unlocker{m_mutex};

    if (m_suspended)
        return USB_Suspended;
    if (m_preparing && !allowWhilePreparing)
        return USB_NotSent;
    if (m_linkState == 1 || !m_handle) {
        qWarning() << "HID stage=request-preflight result:USB_DisConnection"
                   << "request_header:" << QString::fromLatin1(frame.left(6).toHex(' ')) << "status:"
                   << m_linkState.load() << HID_IDS << "handle:" << static_cast<void *>(m_handle);
        return USB_DisConnection;
    }
    if (m_exchangeState == USB_NotSent)
        return USB_NotSent;
    // Only exactly 72 bytes fit the two reports; a longer frame would lose its real tail.
    if (frame.size() != ZBFrame::Size)
        return USB_DataLost;

    m_exchangeState = USB_NotSent;
    m_lastCommand = quint8(frame[ZBFrame::Command]);
    qDebug() << "HID request:" << frame.toHex(' ').toUpper();

    // An answer left over from an earlier exchange would otherwise be read as this one's.
    drainPendingLocked();
    // Draining can itself suspend the link, and then nothing may be written.
    COMM_STATUS_TYPE result = m_suspended ? USB_Suspended : sendFrame(frame, budget);
    if (result == USB_Success)
        result = readAnswer(response, readTimeoutMs, budget);
    m_exchangeState = USB_Success;
    // A suspension hides the precise result: a read time-out reaches the caller as USB_Suspended,
    // while USB_ReadTimeout travels as the reason in sigStateChanged().
    return m_suspended ? USB_Suspended : result;
}

// Before the first write the link stays usable and the caller sees USB_Timeout; afterwards
// transact() turns the result into USB_Suspended.
COMM_STATUS_TYPE UsbDevice::budgetExhausted(const ExchangeBudget &budget)
{
    // Cut off half-way, the adapter may still answer: the link cannot be trusted until reopened.
    if (budget.writingBegan)
        suspend(USB_Timeout);
    return USB_Timeout;
}

COMM_STATUS_TYPE UsbDevice::sendFrame(const QByteArray &frame, ExchangeBudget &budget)
{
    const COMM_STATUS_TYPE first =
        writeFramePart(budget, m_timings.beforeFirstReportMs, 0xEC, frame.left(FirstReportFrameBytes));
    if (first != USB_Success)
        return first;
    return writeFramePart(budget, m_timings.betweenReportsMs, 0xEE, frame.right(SecondReportFrameBytes));
}

// Pauses for the adapter's pacing, then sends marker, part length and part as one report. The
// budget is checked before the pause, after it and before the write; without a budget these checks
// pass.
COMM_STATUS_TYPE UsbDevice::writeFramePart(ExchangeBudget &budget, int pauseMs, quint8 marker,
                                           const QByteArray &part)
{
    if (!budget.affords(pauseMs))
        return budgetExhausted(budget);
    QThread::msleep(ulong(pauseMs));
    if (!budget.timeLeft())
        return budgetExhausted(budget);
    QByteArray report;
    report.append(char(marker)).append(char(part.size())).append(part);
    // With a 3000 ms budget and the default reserve of 1000 ms, no report is started once more
    // than 2000 ms have gone.
    if (!budget.affords(m_timings.probeWriteReserveMs))
        return budgetExhausted(budget);
    budget.writingBegan = true;
    return writeReport(report, report.size()) == IoOk ? USB_Success : USB_DisConnection;
}

// Reads the two reports and joins them. Without a budget each read may wait the full
// readTimeoutMs, so both together can take twice that. The response is filled before the CRC and
// command checks, so after USB_CrcError or USB_CmdMismatch it holds the rejected bytes; go by the
// status.
COMM_STATUS_TYPE UsbDevice::readAnswer(QByteArray &response, int readTimeoutMs, ExchangeBudget &budget)
{
    struct Stage
    {
        const char *name;
        const char *failure;
        int minimum;
    };
    const Stage stages[2] = {{"HID stage=read-first cmd:", "HID stage=read-first transport_state:", 64},
                             {"HID stage=read-second cmd:", "HID stage=read-second transport_state:", 12}};
    QByteArray reports[2];
    for (int i = 0; i < 2; ++i) {
        const int pauseMs = m_timings.beforeReadMs;
        if (budget.limited() && !(budget.timeLeft() && budget.affords(pauseMs)))
            return budgetExhausted(budget);
        QThread::msleep(ulong(pauseMs));
        if (!budget.timeLeft())
            return budgetExhausted(budget);
        // A probe with a 3000 ms budget that has used 400 ms waits at most min(3000, 2600) = 2600
        // ms here.
        const int timeout =
            int(budget.limited() ? std::min<qint64>(readTimeoutMs, budget.remaining()) : qint64(readTimeoutMs));
        if (budget.limited() && timeout <= 0)
            return budgetExhausted(budget);
        qDebug() << stages[i].name << hex(m_lastCommand);
        const int io = readReport(reports[i], timeout);
        if (io != IoOk) {
            qWarning() << stages[i].failure << io << "cmd:" << hex(m_lastCommand);
            return io == IoTimeout ? USB_ReadTimeout : USB_DisConnection;
        }
        const QByteArray &r = reports[i];
        // The length is tested first, so r[0] is not read from an empty array.
        if (i == 0 && (r.size() < stages[0].minimum || quint8(r[0]) == 0x1E)) {
            qWarning() << "invalid first HID response length:" << r.size();
            return USB_DataLost;
        }
        if (i == 1 && r.size() < stages[1].minimum) {
            qWarning() << "invalid second HID response length:" << r.size();
            return USB_DataLost;
        }
    }

    // Skips the two bytes ahead of the frame data in each report and whatever follows it: 62 + 10
    // = 72.
    response = reports[0].mid(2, FirstReportFrameBytes) + reports[1].mid(2, SecondReportFrameBytes);
    if (response.size() < ZBFrame::Size)
        return USB_DataLost;
    if (!frameCrcValid(response))
        return USB_CrcError;

    const uint requested = m_lastCommand;
    const uint answered = quint8(response[ZBFrame::Command]);
    // A request whose low four bits are 0 must be answered by the identical command. Otherwise
    // only the low four bits have to agree: request 0x23 accepts answer 0x43 but not 0x24.
    if ((requested & 0x0F) == 0) {
        if (answered != requested) {
            qWarning() << "request command mismatch, request:" << hex(requested) << "response:" << hex(answered);
            return USB_CmdMismatch;
        }
    } else if ((requested & 0x0F) != (answered & 0x0F)) {
        qWarning() << "request cid mismatch, request:" << hex(requested & 0x0F) << "response:" << hex(answered & 0x0F);
        return USB_CmdMismatch;
    }
    // A valid answer completed after the budget ran out still counts as a time-out, but the link
    // stays usable since both reports have been read.
    if (!budget.timeLeft())
        return USB_Timeout;
    return USB_Success;
}

int UsbDevice::writeReport(const QByteArray &data, int length)
{
    if (length > ReportSize - 1)
        return IoFailed;
    if (!m_handle)
        return IoNoHandle;
    // Byte 0 stays 0, the report id hidapi expects for devices without numbered reports. The
    // payload starts at byte 1 and zeros pad the rest, so a 12-byte part also goes out as 65
    // bytes.
    QByteArray report(ReportSize, '\0');
    for (int i = 0; i < length; ++i)
        report[1 + i] = data[i];
    const char *label = "write";
    if (length == 64 && quint8(data[0]) == 0xEC)
        label = "write-first";
    else if (length == 12 && quint8(data[0]) == 0xEE)
        label = "write-second";
    HidBackend *backend = HidBackend::current();
    const int written =
        backend->write(m_handle, reinterpret_cast<const unsigned char *>(report.constData()), size_t(ReportSize));
    qDebug() << "HID stage:" << label << "result:" << written << "report_bytes:" << ReportSize
             << "payload_bytes:" << length << HID_CTX;
    // A short write is treated like a failed one and suspends the link.
    if (written == ReportSize)
        return IoOk;
    qWarning() << "HID stage:" << label << "result:" << written << HID_CTX << "hid_error:"
               << UsbGlobal::fromWide(backend->error(m_handle));
    suspend(USB_NotConfirmed);
    return IoFailed;
}

int UsbDevice::readReport(QByteArray &out, int timeoutMs)
{
    if (!m_handle)
        return IoNoHandle;
    unsigned char buffer[ReportSize];
    QElapsedTimer clock;
    clock.start();
    HidBackend *backend = HidBackend::current();
    const int result = backend->readTimeout(m_handle, buffer, sizeof buffer, timeoutMs);
    const qint64 elapsed = clock.elapsed();
    qDebug() << "HID stage=read result:" << result << "timeout_ms:" << timeoutMs << "elapsed_ms:" << elapsed
             << HID_CTX;
    if (result < 0) {
        qWarning() << "HID stage=read result:" << result << "timeout_ms:" << timeoutMs << "elapsed_ms:" << elapsed
                   << HID_CTX << "hid_error:" << UsbGlobal::fromWide(backend->error(m_handle));
        suspend(USB_NotConfirmed);
        return IoFailed;
    }
    // hidapi reports a time-out as 0. The link is suspended because the late answer could still
    // arrive during a later exchange.
    if (result == 0) {
        qDebug() << "modbus read timeout:" << timeoutMs;
        suspend(USB_ReadTimeout);
        return IoTimeout;
    }
    out.append(reinterpret_cast<const char *>(buffer), std::min(result, ReportSize));
    return IoOk;
}

// Blocks further exchanges until close(). The first reason wins, as later calls return at once.
// The signal goes out while the exchange still holds m_mutex, so a directly connected slot runs
// inside that exchange.
void UsbDevice::suspend(int reason)
{
    if (m_suspended)
        return;
    m_suspended = true;
    m_linkState = 2;
    qWarning() << "HID communication suspended; handle retained, cmd:" << hex(m_lastCommand) << "reason:" << reason;
    emit sigStateChanged(2, reason);
}

// Call with m_mutex held and a handle open. Reads with a zero time-out until nothing is waiting;
// the limit of 16 reports keeps an adapter that sends without pause from holding the loop. Returns
// how many were dropped, also when a read error suspends the link.
int UsbDevice::drainPendingLocked()
{
    HidBackend *backend = HidBackend::current();
    int dropped = 0;
    unsigned char buffer[ReportSize];
    while (dropped < MaxDrainedReports) {
        const int result = backend->readTimeout(m_handle, buffer, sizeof buffer, 0);
        if (result < 0) {
            qWarning() << "HID stage=clear-pending result:" << result << HID_CTX << "hid_error:"
                       << UsbGlobal::fromWide(backend->error(m_handle));
            suspend(USB_NotConfirmed);
            break;
        }
        if (result == 0)
            break;
        ++dropped;
    }
    if (dropped > 0)
        qDebug() << "cleared pending HID packets:" << dropped;
    return dropped;
}

// Taking the mutex keeps this from swallowing the reports of a running exchange.
void UsbDevice::clearPendingInput()
{
    QMutexLocker lock(&m_mutex);
    if (!m_handle || m_suspended || m_preparing)
        return;
    drainPendingLocked();
}

// Needed after each successful open, the timer's reopen included; until then request() returns
// USB_NotSent.
void UsbDevice::finishPreparation()
{
    m_preparing = false;
}

// A suspended link still owns its handle, so there is no adapter to look for. QTimer must be
// started from the thread it lives in.
void UsbDevice::startRefresh()
{
    if (!m_suspended)
        m_refreshTimer->start();
}

void UsbDevice::stopRefresh()
{
    m_refreshTimer->stop();
}

QList<UsbDeviceInfo> UsbDevice::attachedAdapters()
{
    return UsbGlobal::enumerateAdapters();
}

// Uses the ids of the last open() attempt, and like open() it returns 1 while a suspended handle
// is still held.
int UsbDevice::reopen()
{
    return open(m_vendorId, m_productId, m_serialNumber);
}

// Runs on each tick while the link is closed. An absent adapter leaves the timer running for the
// next tick; a present one is reopened and announced as state 3, and a failed reopen starts the
// timer again.
void UsbDevice::onRefreshTimerCallback()
{
    if (m_handle || m_suspended) {
        m_refreshTimer->stop();
        return;
    }
    if (!UsbGlobal::isDevicePresent(m_vendorId, m_productId, m_serialNumber))
        return;
    m_refreshTimer->stop();
    if (reopen() == 0)
        emit sigStateChanged(3, 0);
    else
        m_refreshTimer->start();
}
