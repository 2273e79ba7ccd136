// Command queue and polling scheduler: user commands run one at a time in the adapter thread, and
// polling tasks run only while no command runs or waits.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "model/Slave.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

// Runs user commands and polling tasks by turns in the adapter's thread. A slot first hands itself
// to runAsUserCommand, which queues it and returns true; when runNextUserCommand calls it again
// with m_reentry set, the same call returns false and the slot's body runs. Polling is suspended
// from the first command on, and finishUserCommand restores the timers once no command is left.
// Polling tasks carry the generation they were posted in, so one posted before a suspension is
// dropped. After each polling task, waiting commands go first, then a pending lamp, then an
// unfinished refresh round.
bool Adapter::runAsUserCommand(std::function<void()> self)
{
    const bool inThread = QThread::currentThread() == thread();
    if (inThread && m_reentry) {
        m_reentry = false;
        return false;
    }
    enqueueUserCommand(std::move(self), inThread ? sender() : nullptr);
    return true;
}

bool Adapter::enqueueUserCommand(std::function<void()> body, QObject *sender)
{
    // finishUserCommand holds the same mutex while it checks the count, so a command from another
    // thread is either seen there or counted after polling has resumed.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_closing)
        return false;
    // Counted before posting, so canPoll already refuses while the command is still in the event
    // queue. A failed post or a closing adapter takes the count back.
    ++m_pendingCommands;
    // The sender may be destroyed before its command runs; the pointer is then null instead of
    // dangling.
    QPointer<QObject> guard(sender);
    const bool posted = QMetaObject::invokeMethod(
        this,
        [this, body = std::move(body), guard]() mutable {
            if (m_closing) {
                --m_pendingCommands;
                return;
            }
            m_commandQueue.push_back(UserCommand{std::move(body), guard});
            runNextUserCommand();
        },
        Qt::QueuedConnection);
    if (!posted)
        --m_pendingCommands;
    return posted;
}

QObject *Adapter::currentCommandSender() const
{
    return m_commandSender.data();
}

// Without a living sender no Slave is left to end the request, so the token is released here; a
// set reset token would otherwise keep isBusTaken true.
Slave *Adapter::senderSlaveOrRelease(const QSharedPointer<QAtomicInt> &token)
{
    Slave *slave = qobject_cast<Slave *>(currentCommandSender());
    if (!slave && token)
        token->storeRelease(0);
    return slave;
}

void Adapter::runNextUserCommand()
{
    // A command that arrives during a polling task just stays queued; runPollingTask posts this
    // method again when the task ends.
    if (m_closing || m_pollingRunning || m_commandRunning || m_commandQueue.empty())
        return;
    // Suspended once for a whole run of commands: a second suspendPolling would record the already
    // stopped timers as inactive.
    if (!m_pollingSuspended)
        suspendPolling();
    UserCommand command = std::move(m_commandQueue.front());
    m_commandQueue.pop_front();
    --m_pendingCommands;
    m_commandRunning = true;
    m_commandSender = command.sender;
    m_commandExecuting = true;
    m_reentry = true;
    command.body();
    m_reentry = false;
    m_commandExecuting = false;
    if (m_closing) {
        onDeleteAdapter();
        return;
    }
    // An open reset keeps m_commandRunning set, so later commands wait until
    // onSlaveResetUiCommitted calls finishUserCommand.
    if (m_resetOpen)
        return;
    finishUserCommand();
}

void Adapter::finishUserCommand()
{
    // Lets a second call do nothing, as when a reset is confirmed while its command body is still
    // on the stack.
    if (!m_commandRunning)
        return;
    m_commandRunning = false;
    m_commandSender.clear();
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_ioTimer)
        m_ioTimer->stop();
    if (m_closing)
        return;
    if (!m_commandQueue.empty()) {
        // Posted, not called, so a long queue doesn't nest one command inside the other.
        QMetaObject::invokeMethod(this, [this] { runNextUserCommand(); }, Qt::QueuedConnection);
        return;
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // A command counted but not yet delivered is about to run, so polling stays suspended and the
    // saved timer state is kept for it.
    if (m_pendingCommands != 0)
        return;
    m_pollingSuspended = false;
    ++m_pollingGeneration;
    if (m_restartMode >= 0) {
        // The command asked for the cycle to come back: the one of the mode it left the adapter in.
        restartCycleTimer();
    } else {
        restartTimers(m_pollWasActive, m_pollPeriod, m_ioWasActive, m_ioPeriod);
    }
    m_pollWasActive = m_ioWasActive = false;
    const bool timerRunning = (m_pollTimer && m_pollTimer->isActive()) || (m_ioTimer && m_ioTimer->isActive());
    // Catches a start that startPollTimer refused during the command when no timer was running
    // before it.
    if (m_pollWanted && !timerRunning)
        restartCycleTimer();
    QMetaObject::invokeMethod(this, [this] { flushPendingLighting(); }, Qt::QueuedConnection);
    // A refresh round this command interrupted goes on at once, from its next station.
    scheduleRoundResume();
}

void Adapter::restartTimers(bool poll, int pollPeriodMs, bool io, int ioPeriodMs)
{
    if (poll)
        startPollTimer(pollPeriodMs);
    if (io)
        startIoTimer(ioPeriodMs);
}

void Adapter::restartCycleTimer()
{
    if (isForced())
        startIoTimer(m_timings.ioPeriodMs);
    else
        startPollTimer(m_timings.pollPeriodMs);
}

void Adapter::suspendPolling()
{
    m_pollWasActive = m_pollTimer && m_pollTimer->isActive();
    m_ioWasActive = m_ioTimer && m_ioTimer->isActive();
    m_pollPeriod = (m_pollTimer && m_pollTimer->interval() > 0) ? m_pollTimer->interval() : m_timings.pollPeriodMs;
    m_ioPeriod = (m_ioTimer && m_ioTimer->interval() > 0) ? m_ioTimer->interval() : m_timings.ioPeriodMs;
    if (m_csvPlanPresent && m_csvPollTimerWasActive)
        m_pollWasActive = true;
    // -1 means that no command has asked for the cycle; reloadSlaveList sets 0 after a good
    // re-read.
    m_restartMode = -1;
    m_pollingSuspended = true;
    ++m_pollingGeneration;
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_ioTimer)
        m_ioTimer->stop();
}

bool Adapter::isResetRunning() const
{
    // The token counts as well as the open flag, because onCleanSlaveConfig needs it set before it
    // starts; polling is thus held off while the request still waits.
    return m_resetOpen || m_resetBusyToken->loadAcquire() != 0;
}

bool Adapter::isBusTaken() const
{
    return m_synchronousIo != 0 || isResetRunning();
}

bool Adapter::isCommandActive() const
{
    return m_pollingSuspended || m_commandRunning || m_pendingCommands != 0;
}

bool Adapter::canReadSlaveList() const
{
    return !isBusTaken() && !m_upgrading && !m_csvPlanPresent;
}

bool Adapter::isConfigurationBusy() const
{
    return isBusTaken() || m_csvPlanPresent || m_paramBusyToken->loadAcquire() != 0 || m_basicInfoBusy != 0;
}

bool Adapter::listReadInterrupted() const
{
    return isBusTaken() || m_csvPlanPresent || m_closing || m_stopRequested;
}

// Kind 1 needs forced mode; any other value, here 0 and 2, needs the opposite. m_pollingRunning is
// not tested, so a task may restart its own timer.
bool Adapter::canPoll(int kind) const
{
    if (m_stopRequested || m_closing || isCommandActive())
        return false;
    if (isBusTaken() || m_upgrading || m_csvPlanPresent || m_downloadRunning || m_saveState != 0)
        return false;
    if (!deviceUsable())
        return false;
    return kind == 1 ? isForced() : !isForced();
}

void Adapter::schedulePolling(int kind, std::function<void()> task)
{
    if (!canPoll(kind))
        return;
    const quint64 generation = m_pollingGeneration.load();
    QMetaObject::invokeMethod(
        this,
        [this, kind, task = std::move(task), generation]() {
            // Suspending and resuming both raise the generation, so a task posted before either is
            // dropped here.
            if (m_pollingGeneration.load() == generation)
                runPollingTask(kind, task);
        },
        Qt::QueuedConnection);
}

void Adapter::runPollingTask(int kind, std::function<void()> task)
{
    if (m_pollingRunning || !canPoll(kind))
        return;
    // Taken before the task runs, because a refresh stops the poll timer itself. If a command
    // waits afterwards, suspendPolling would see it stopped; the values put back below keep the
    // timer's state and period.
    const bool pollActive = m_pollTimer && m_pollTimer->isActive();
    const bool ioActive = m_ioTimer && m_ioTimer->isActive();
    const int pollPeriod = (m_pollTimer && m_pollTimer->interval() > 0) ? m_pollTimer->interval() : m_timings.pollPeriodMs;
    const int ioPeriod = (m_ioTimer && m_ioTimer->interval() > 0) ? m_ioTimer->interval() : m_timings.ioPeriodMs;
    m_pollingRunning = true;
    task();
    m_pollingRunning = false;
    if (m_closing) {
        onDeleteAdapter();
        return;
    }
    if (m_pendingCommands != 0) {
        if (!m_pollingSuspended)
            suspendPolling();
        if (pollActive) {
            m_pollWasActive = true;
            m_pollPeriod = pollPeriod;
        }
        if (ioActive) {
            m_ioWasActive = true;
            m_ioPeriod = ioPeriod;
        }
        QMetaObject::invokeMethod(this, [this] { runNextUserCommand(); }, Qt::QueuedConnection);
    } else if (m_lightingPending) {
        QMetaObject::invokeMethod(this, [this] { flushPendingLighting(); }, Qt::QueuedConnection);
    } else if (!m_lampOnItsWay) {
        // A lamp on its way goes first: the round goes on once it is stored and sent.
        scheduleRoundResume();
    }
}

void Adapter::flushPendingLighting()
{
    if (m_closing) {
        m_lightingPending = false;
        m_lightingUuid.clear();
        return;
    }
    if (!deviceUsable() || isForced()) {
        m_lightingPending = false;
        m_lightingUuid.clear();
        return;
    }
    // When polling is barred for the moment, the lamp stays pending; finishUserCommand and
    // runPollingTask post a new flush.
    if (m_lightingPending && !m_pollingRunning && canPoll(2)) {
        runPollingTask(2, [this] {
            const QByteArray uuid = m_lightingUuid;
            // Cleared before sending, so runPollingTask doesn't flush the same lamp again when
            // this task ends.
            m_lightingPending = false;
            m_lightingUuid.clear();
            sendLighting(uuid);
        });
    }
}

namespace {
bool inOwnThread(const QObject *o)
{
    return QThread::currentThread() == o->thread();
}
} // namespace

void Adapter::startPollTimer(int ms)
{
    // A QTimer may be started and stopped only in its own thread, so other threads post the call.
    if (!inOwnThread(this)) {
        QMetaObject::invokeMethod(this, [this, ms] { startPollTimer(ms); }, Qt::QueuedConnection);
        return;
    }
    if (!m_pollTimer)
        return;
    if (canPoll(0)) {
        m_pollWanted = false;
        // A negative period keeps the interval the timer already has.
        m_pollTimer->start(ms < 0 ? m_pollTimer->interval() : ms);
    } else if (isCommandActive()) {
        // Refused only for the command in the way: remembered, so polling is not lost for good.
        m_pollWanted = true;
    }
}

void Adapter::startIoTimer(int ms)
{
    if (!inOwnThread(this)) {
        QMetaObject::invokeMethod(this, [this, ms] { startIoTimer(ms); }, Qt::QueuedConnection);
        return;
    }
    if (m_ioTimer && canPoll(1))
        m_ioTimer->start(ms < 0 ? m_ioTimer->interval() : ms);
}

// Takes a pointer to the member, so the timer itself is looked up only in the adapter thread.
void Adapter::stopTimer(QTimer *Adapter::*timer)
{
    if (!inOwnThread(this)) {
        QMetaObject::invokeMethod(this, [this, timer] { stopTimer(timer); }, Qt::QueuedConnection);
        return;
    }
    if (QTimer *t = this->*timer)
        t->stop();
}

void Adapter::stopPollTimer()
{
    stopTimer(&Adapter::m_pollTimer);
}

void Adapter::stopIoTimer()
{
    stopTimer(&Adapter::m_ioTimer);
}

void Adapter::requestStopPolling()
{
    // Set at once, so canPoll refuses and a running list read stops before its next station, while
    // the timers are stopped later in their own thread.
    m_stopRequested = 1;
    QMetaObject::invokeMethod(
        this,
        [this] {
            stopTimers();
            m_lightingPending = false;
            m_lightingUuid.clear();
        },
        Qt::QueuedConnection);
}

bool Adapter::isPollTimerActive() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

bool Adapter::isIoTimerActive() const
{
    return m_ioTimer && m_ioTimer->isActive();
}
