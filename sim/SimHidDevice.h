#pragma once
#include "comm/CommStatus.h"
#include "sim/SimHistory.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <optional>
#include <string>

// One simulated HID device on the simulated USB bus. Subclasses model the firmware: they see every
// output report and answer by queueing input reports. Thread-safe; the backend calls it from any thread.
class SimHidDevice
{
public:
    explicit SimHidDevice(const QString &serial = QString());
    virtual ~SimHidDevice();
    SimHidDevice(const SimHidDevice &) = delete;
    SimHidDevice &operator=(const SimHidDevice &) = delete;

    // What enumeration reports. An unset string is reported as a null pointer.
    unsigned short vendorId = AdapterVendorId;
    unsigned short productId = AdapterProductId;
    unsigned short releaseNumber = 0x0100;
    std::optional<std::wstring> serial;
    std::optional<std::wstring> manufacturer;
    std::optional<std::wstring> product;
    QString serialText() const;

    // Faults every HID device can show.
    void setOpenFails(bool fails);
    bool openFails() const;
    // Non-zero: hid_write returns this instead of the length (-1 for an error, less than 65 for a short write).
    void setWriteResult(int result);
    void setReadError(bool error);
    // Delay between a report being written and its answer becoming readable.
    void setLatencyMs(int ms);
    int latencyMs() const;

    // Removal: the device leaves enumeration and every read and write on its handles fails.
    void setPresent(bool present);
    bool isPresent() const;

    // Queues an input report, readable after delayMs (used for answers and for stale reports).
    void queueInput(const QByteArray &report, int delayMs = 0);
    int pendingInputCount() const;
    void clearInput();

    // The reports that crossed the bus, with the time since the device was made and the handle id:
    // the most recent reportHistoryLimit() of them, so a simulator can run for days. A frame takes
    // two reports out and one or two back.
    struct Report
    {
        qint64 atMs = 0;
        bool fromHost = true;
        int handle = 0;
        QByteArray data;
    };
    static constexpr int DefaultReportHistory = 4 * 4096;
    QList<Report> reports() const;
    // Every report since the last clear, including those no longer kept.
    qint64 reportCount() const;
    void setReportHistoryLimit(int reports);
    int reportHistoryLimit() const;
    void clearReports();

    // Called by the backend.
    int hostWrite(int handle, const unsigned char *data, size_t length);
    int hostRead(int handle, unsigned char *data, size_t length, int milliseconds);
    virtual void onOpened(int handle);
    virtual void onClosed(int handle);

protected:
    // One complete output report from the host (report id included, as written). Called without the
    // device lock held; answer with queueInput.
    virtual void handleOutputReport(int handle, const QByteArray &report) = 0;
    qint64 nowMs() const;

private:
    struct Pending
    {
        qint64 readyAtMs;
        QByteArray data;
    };
    mutable QMutex m_mutex;
    QWaitCondition m_inputArrived;
    QList<Pending> m_input;
    SimHistory<Report> m_reports{DefaultReportHistory};
    QElapsedTimer m_clock;
    bool m_openFails = false;
    int m_writeResult = 0;
    bool m_readError = false;
    int m_latencyMs = 0;
    bool m_present = true;
};
