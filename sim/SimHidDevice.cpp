/*
 * Carries reports between the host and a simulated firmware. hostWrite records a report and hands
 * it to the subclass, whose answer goes through queueInput into a timed queue, where hostRead
 * waits for it. The queue belongs to the device and not to a handle, so whichever handle reads
 * first takes the report. m_mutex guards the queue, the history and the fault switches, and
 * m_clock gives them a common time base.
 */
#include "sim/SimHidDevice.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

SimHidDevice::SimHidDevice(const QString &serialNumber)
{
    // A null QString leaves the serial unset, while an empty one gives an empty serial string.
    if (!serialNumber.isNull())
        serial = serialNumber.toStdWString();
    m_clock.start();
}

SimHidDevice::~SimHidDevice() = default;

QString SimHidDevice::serialText() const
{
    return serial ? QString::fromStdWString(*serial) : QString();
}

void SimHidDevice::setOpenFails(bool fails)
{
    QMutexLocker lock(&m_mutex);
    m_openFails = fails;
}

bool SimHidDevice::openFails() const
{
    QMutexLocker lock(&m_mutex);
    return m_openFails;
}

void SimHidDevice::setWriteResult(int result)
{
    QMutexLocker lock(&m_mutex);
    m_writeResult = result;
}

void SimHidDevice::setReadError(bool error)
{
    QMutexLocker lock(&m_mutex);
    // Wakes nobody: a read already blocked sees the flag when its current wait ends.
    m_readError = error;
}

void SimHidDevice::setLatencyMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_latencyMs = ms;
}

int SimHidDevice::latencyMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_latencyMs;
}

void SimHidDevice::setPresent(bool present)
{
    QMutexLocker lock(&m_mutex);
    m_present = present;
    m_inputArrived.wakeAll();
}

bool SimHidDevice::isPresent() const
{
    QMutexLocker lock(&m_mutex);
    return m_present;
}

qint64 SimHidDevice::nowMs() const
{
    return m_clock.elapsed();
}

void SimHidDevice::queueInput(const QByteArray &report, int delayMs)
{
    QMutexLocker lock(&m_mutex);
    // Reports leave in the order queued, whatever their delays: one due in 2 ms behind one due in
    // 1000 ms is held back until the first is taken.
    m_input.append({m_clock.elapsed() + std::max(0, delayMs), report});
    m_inputArrived.wakeAll();
}

int SimHidDevice::pendingInputCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_input.size();
}

void SimHidDevice::clearInput()
{
    QMutexLocker lock(&m_mutex);
    m_input.clear();
}

QList<SimHidDevice::Report> SimHidDevice::reports() const
{
    QMutexLocker lock(&m_mutex);
    return m_reports.items();
}

qint64 SimHidDevice::reportCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_reports.total();
}

void SimHidDevice::setReportHistoryLimit(int reports)
{
    QMutexLocker lock(&m_mutex);
    m_reports.setLimit(reports);
}

int SimHidDevice::reportHistoryLimit() const
{
    QMutexLocker lock(&m_mutex);
    return m_reports.limit();
}

void SimHidDevice::clearReports()
{
    QMutexLocker lock(&m_mutex);
    m_reports.clear();
}

void SimHidDevice::onOpened(int) {}
void SimHidDevice::onClosed(int) {}

int SimHidDevice::hostWrite(int handle, const unsigned char *data, size_t length)
{
    QByteArray report(reinterpret_cast<const char *>(data), int(length));
    int result = int(length);
    {
        QMutexLocker lock(&m_mutex);
        if (!m_present)
            return -1;
        m_reports.append({m_clock.elapsed(), true, handle, report});
        // An injected result hides the report from the firmware but not from the history: with 65
        // bytes written and a result of 10, the report is recorded, 10 is returned and no answer
        // follows.
        if (m_writeResult != 0)
            result = m_writeResult;
    }
    // Runs unlocked because the handler answers through queueInput, which takes the same
    // non-recursive mutex.
    if (result == int(length))
        handleOutputReport(handle, report);
    return result;
}

int SimHidDevice::hostRead(int handle, unsigned char *data, size_t length, int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!m_present || m_readError)
            return -1;
        const qint64 now = m_clock.elapsed();
        if (!m_input.isEmpty() && m_input.first().readyAtMs <= now) {
            const QByteArray report = m_input.takeFirst().data;
            // What does not fit the caller's buffer is dropped, not kept for the next read.
            const size_t n = std::min(length, size_t(report.size()));
            std::memcpy(data, report.constData(), n);
            m_reports.append({now, false, handle, report.left(int(n))});
            return int(n);
        }
        // A negative timeout waits without end, in slices of at most 50 ms. The queue is checked
        // before the timeout, so a timeout of 0 still collects a report that is ready.
        qint64 wait = milliseconds < 0 ? 50 : milliseconds - waited.elapsed();
        if (milliseconds >= 0 && wait <= 0)
            return 0;
        // Sleeps no longer than until the first report is due: with 100 ms left and a report due
        // in 30, it waits 30 and looks again.
        if (!m_input.isEmpty())
            wait = std::min(wait, std::max<qint64>(1, m_input.first().readyAtMs - now));
        m_inputArrived.wait(&m_mutex, static_cast<unsigned long>(wait));
    }
}
