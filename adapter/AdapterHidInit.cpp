// HID initialisation and link supervision: open, a timed sequence of probes within a fixed budget,
// the hand-over to the first read, and the reaction to a lost link.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/UsbGlobal.h"
#include "comm/ZBProtocol.h"

#include <QDebug>
#include <QTimer>

namespace {
QString headerHex(const QByteArray &response)
{
    return QString::fromLatin1(response.left(6).toHex(' '));
}
} // namespace

// Prepares timers and device on the first call and reuses them on later ones, so a call repeated
// after a failed open just tries again with the new ids. It does nothing once an initialisation
// has started.
void Adapter::onSetUsbInfo(int vid, int pid, QString mac)
{
    if (m_initStarted)
        return;
    if (!m_ioTimer) {
        m_ioTimer = new QTimer();
        m_ioTimer->setInterval(m_timings.ioPeriodMs);
        connect(m_ioTimer, &QTimer::timeout, this, [this] { schedulePolling(1, [this] { onReadInputData(); }); });
    }
    if (!m_pollTimer) {
        m_pollTimer = new QTimer();
        m_pollTimer->setInterval(m_timings.pollPeriodMs);
        connect(m_pollTimer, &QTimer::timeout, this, [this] { schedulePolling(0, [this] { onUpdateSlaveList(); }); });
    }
    if (!m_usbDevice) {
        m_usbDevice = m_usbDeviceFactory ? m_usbDeviceFactory() : new UsbDevice();
        m_usbDevice->setTimings(m_timings);
        // Queued, so the handler runs from the event loop and does not cut into a probe or
        // exchange that is still on the stack.
        connect(m_usbDevice, &UsbDevice::sigStateChanged, this, &Adapter::onUsbDeviceStateChanged,
                Qt::QueuedConnection);
    }
    m_vendorId = vid;
    m_productId = pid;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_serialNumber = mac;
    }
    if (m_usbDevice->open(ushort(vid), ushort(pid), mac) != 0) {
        m_online = 0;
        emit sigErrMessage(MSG_USB_COMM_LOST, char(-2), 0, USB_Success);
        return;
    }
    startHidInit(false, 0, 0, QString());
}

// Begins the probe sequence that hidInitStep() carries on. State 2 waits to send the exit from
// configuration mode, 3 reads the device information, 4 is ready, 5 has failed and 0 is idle. An
// explicit target replaces the remembered ids and serial for this sequence.
void Adapter::startHidInit(bool explicitTarget, int vid, int pid, const QString &serial)
{
    if (m_initStarted || !m_usbDevice || m_usbDevice->isSuspended())
        return;
    m_initStarted = true;
    m_explicitTarget = explicitTarget;
    if (explicitTarget) {
        m_targetVendorId = vid;
        m_targetProductId = pid;
        m_targetSerial = serial;
    } else {
        m_targetVendorId = m_vendorId;
        m_targetProductId = m_productId;
        m_targetSerial = serialNumber();
    }
    m_cachedDeviceInfo.clear();
    // Each sequence has its own id, which its timer shots carry; raising it turns shots left from
    // an earlier sequence into no-ops.
    ++m_initId;
    m_initTimer.start();
    m_hidInitState = 2;
    m_nextStepMs = m_timings.hidInitWaitMs;
    m_attempts = 0;
    m_online = 0;
    // Polling must not send frames between the probes, so both timers rest until the sequence is
    // over.
    stopTimers();
    emit sigStopLighting();
    qInfo().noquote() << QStringLiteral("HID initialization: waiting %1 ms before protocol preparation")
                             .arg(m_timings.hidInitWaitMs);
    scheduleHidInitStep();
}

// Arms one shot for the next step, or ends the sequence when the budget is used up. The delay is
// cut to the remaining budget: with 200 ms elapsed, a step due at 500 and a budget of 400, it
// waits 200 ms and the step then reports the timeout.
void Adapter::scheduleHidInitStep()
{
    const qint64 elapsed = m_initTimer.elapsed();
    const qint64 budget = m_timings.hidInitBudgetMs;
    if (((m_hidInitState == 2 || m_hidInitState == 3) && elapsed >= budget) || m_hidInitState == 5) {
        stopHidInit(USB_Timeout);
        return;
    }
    if (m_hidInitState != 2 && m_hidInitState != 3)
        return;
    const qint64 delay = elapsed < m_nextStepMs ? qMin(m_nextStepMs - elapsed, budget - elapsed) : 0;
    const quint64 id = m_initId;
    QTimer::singleShot(int(delay), Qt::PreciseTimer, this, [this, id] { hidInitStep(id); });
}

// Decides from its arguments alone, without touching the adapter, and returns the next state, the
// reason and the time of the next step counted from the start of the sequence.
Adapter::ProbeDecision Adapter::decideProbe(int status, int responseSize, int responseCommand, qint64 elapsedMs,
                                            int attemptsAfter, const Timings &t)
{
    const qint64 budget = t.hidInitBudgetMs;
    if (status == USB_Success) {
        if (responseSize >= 72 && responseCommand == CmdDeviceInfo)
            return elapsedMs < budget ? ProbeDecision{4, 0, 0} : ProbeDecision{5, USB_Timeout, 0};
        // A successful transfer with the wrong content ends the sequence at once, whereas the same
        // mismatch reported by the device as a status can be retried.
        return {5, USB_CmdMismatch, 0};
    }
    const bool retryable = status == USB_CrcError || status == USB_CmdMismatch;
    // At most three probes are made: after the third failure the count is no longer below 3. A
    // retry must also start inside the budget: a failure at 900 ms with a 200 ms back-off would be
    // due at 1100, so a budget of 1000 ends it now.
    if (elapsedMs < budget && attemptsAfter < 3 && retryable) {
        const qint64 next = elapsedMs + (attemptsAfter == 1 ? t.probeFirstBackoffMs : t.probeLaterBackoffMs);
        if (next < budget)
            return {3, status, next};
    }
    return {5, status, 0};
}

// Runs one probe and chooses what follows. The checks before it are repeated at every step because
// suspension, an upgrade, a reset or unplugging can happen while the timer is waiting.
void Adapter::hidInitStep(quint64 id)
{
    if (id != m_initId || (m_hidInitState != 2 && m_hidInitState != 3))
        return;
    if (!m_usbDevice || m_usbDevice->isSuspended()) {
        stopHidInit(USB_Suspended);
        return;
    }
    if (m_upgrading || isResetRunning()) {
        stopHidInit(USB_NotSent);
        return;
    }
    const qint64 budgetTotal = m_timings.hidInitBudgetMs;
    qint64 elapsed = m_initTimer.elapsed();
    if (elapsed >= budgetTotal) {
        stopHidInit(USB_Timeout);
        return;
    }
    // A shot that arrives early is armed again for the time left instead of probing too soon.
    if (elapsed < m_nextStepMs) {
        scheduleHidInitStep();
        return;
    }
    if (!UsbGlobal::isAdapterPresent(m_targetVendorId, m_targetProductId, m_targetSerial)) {
        stopHidInit(USB_DisConnection);
        return;
    }
    elapsed = m_initTimer.elapsed();
    const qint64 rest = budgetTotal - elapsed;
    if (elapsed >= budgetTotal || rest < 1) {
        stopHidInit(USB_Timeout);
        return;
    }
    // One probe may not outlast the sequence: with 250 ms left and a probe limit of 500, it gets
    // 250.
    const int budget = int(qMin<qint64>(rest, m_timings.probeMaxMs));
    QByteArray response;
    int reason = 0;

    if (m_hidInitState == 2) {
        const COMM_STATUS_TYPE st = m_usbDevice->probe(ZBProtocol::buildExitConfigMode(), response, budget);
        if (st == USB_Success && response.size() >= 72 && quint8(response[ZBFrame::Command]) == CmdMode) {
            elapsed = m_initTimer.elapsed();
            m_hidInitState = elapsed < budgetTotal ? 3 : 5;
            // The next step is due immediately, so the device information is requested without a
            // further wait.
            m_nextStepMs = elapsed;
            if (m_hidInitState == 5) {
                stopHidInit(USB_Timeout);
                return;
            }
            scheduleHidInitStep();
            return;
        }
        // There is no retry in this phase; a transfer that succeeded with an unexpected reply is
        // turned into a mismatch so that the reason is not reported as success.
        stopHidInit(st == USB_Success ? USB_CmdMismatch : st);
        return;
    }

    qInfo() << "HID initialization probe:" << (m_attempts + 1) << "cmd:20 budget_ms:" << budget
            << "elapsed_ms:" << elapsed;
    const COMM_STATUS_TYPE st = m_usbDevice->probe(ZBProtocol::buildReadDeviceInfo(), response, budget);
    // Rounded up to the next millisecond: a back-off counted from here then lasts at least its
    // length, whatever fraction of a millisecond had already passed.
    elapsed = (m_initTimer.nsecsElapsed() + 999999) / 1000000;
    qInfo() << "HID initialization probe result:" << int(st) << "response_header:" << headerHex(response)
            << "elapsed_ms:" << elapsed;
    ++m_attempts;
    // A reply without a command byte is passed as -1, which no byte value can equal.
    const ProbeDecision d = decideProbe(st, response.size(),
                                        response.size() > ZBFrame::Command ? quint8(response[ZBFrame::Command]) : -1,
                                        elapsed, m_attempts, m_timings);
    m_hidInitState = d.state;
    reason = d.reason;

    if (m_hidInitState == 4) {
        qInfo() << "HID initialization ready, elapsed_ms:" << elapsed;
        if (m_explicitTarget) {
            // Only the configuration matching starts with explicit ids; it continues on its own.
            return;
        }
        // The sequence is closed before the first regular reads: its state is idle again, the
        // reply is kept, and the adapter counts as online. If the basic information is still not
        // loaded afterwards, stopHidInit() takes the online state back.
        ++m_initId;
        m_hidInitState = 0;
        m_cachedDeviceInfo = response;
        m_usbDevice->finishPreparation();
        m_online = 1;
        getAdapterInfo(0, 0, 0, 0, 0);
        if (!m_basicInfoLoaded) {
            stopHidInit(USB_CmdMismatch);
            return;
        }
        loadAfterHidInit();
        if (m_usbDevice && !m_usbDevice->isSuspended())
            emit sigSlaveLoadingFinished(MSG_FORCE_STATE, status(), QList<Slave *>(), 0);
        return;
    }

    elapsed = m_initTimer.elapsed();
    if (m_hidInitState == 5 || elapsed >= budgetTotal) {
        stopHidInit(reason);
        return;
    }
    m_nextStepMs = d.nextStepMs;
    // Computed for the log line; scheduleHidInitStep() works out the actual delay again from
    // m_nextStepMs.
    const qint64 backoff = elapsed < m_nextStepMs ? qMin(m_nextStepMs - elapsed, budgetTotal - elapsed) : 0;
    qInfo() << "HID initialization backoff_ms:" << backoff;
    scheduleHidInitStep();
}

// Cancels quietly: a pending shot finds a different id and returns. The online flag, timers and
// messages are left to the caller.
void Adapter::abandonHidInit()
{
    ++m_initId;
    m_hidInitState = 0;
    m_cachedDeviceInfo.clear();
}

void Adapter::stopHidInit(int reason)
{
    qWarning() << "HID initialization stopped, elapsed_ms:" << (m_initTimer.isValid() ? m_initTimer.elapsed() : 0)
               << "attempts:" << m_attempts << "reason:" << reason;
    abandonHidInit();
    m_online = 0;
    stopTimers();
    // A suspended device gets no message here, because the handler for state 2 reports the
    // suspension itself.
    if (!(m_usbDevice && m_usbDevice->isSuspended()))
        emit sigErrMessage(MSG_USB_COMM_LOST, char(-3), 0, COMM_STATUS_TYPE(reason));
}

void Adapter::onUsbDeviceStateChanged(int state, int code)
{
    if (state == 2) {
        abandonHidInit();
        // The notification is queued, so the device may no longer be suspended when it arrives;
        // the sequence is dropped anyway, but modules are not marked offline.
        if (!m_usbDevice || !m_usbDevice->isSuspended())
            return;
        m_online = 0;
        setStatus([](AdapterStatus &s) { s.clearAll(); });
        stopTimers();
        markAllSlavesOffline();
        emit sigStopLighting();
        emit sigErrMessage(MSG_BUS_FAILURE, 0, 0, USB_Suspended);
    } else if (state == 3 && code == 0) {
        emit sigErrMessage(MSG_LINK_STATE, char(-1), 0, USB_Success);
        m_listChanged = true;
        usbConnectionCount = 1;
        startHidInit(false, 0, 0, QString());
    } else if (state == 3 && code == 1) {
        abandonHidInit();
        m_online = 0;
        stopTimers();
        usbConnectionCount = 0;
        markAllSlavesOffline();
        emit sigErrMessage(MSG_LINK_STATE, char(-2), 0, USB_Success);
    } else if (state == 5) {
        // An adapter already offline is not reported a second time.
        if (!m_online)
            return;
        m_online = 0;
        stopTimers();
        markAllSlavesOffline();
        emit sigErrMessage(MSG_USB_COMM_LOST, char(-2), 0, USB_Success);
    }
}

// Returns 1 when online and 0 otherwise, but it is more than a query: when offline it also stops
// the timers, marks the modules offline and emits a message. A suspended device stops the timers
// without the message.
int Adapter::usbStatusCheck()
{
    if (m_usbDevice) {
        // Silent only while the initialisation is still under way; after it failed the adapter
        // is offline and says so.
        if (m_usbDevice->isPreparing() && (m_hidInitState == 2 || m_hidInitState == 3))
            return 0;
        if (m_usbDevice->isSuspended()) {
            stopTimers();
            return 0;
        }
    }
    if (m_online)
        return 1;
    stopTimers();
    markAllSlavesOffline();
    emit sigErrMessage(MSG_OFFLINE, char(-2), 0, USB_Success);
    return 0;
}
