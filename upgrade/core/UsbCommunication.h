#pragma once
#include "comm/HidBackend.h"
#include "comm/Timings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Plain HID channel of the firmware upgrade: one adapter opened by vendor id, product id and serial
// number, 65-byte output reports out and 65-byte input reports in. No framing of its own; the bytes
// mean what the upgrade protocol says. Used only by the thread that calls it.
class UsbCommunication : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReportSize = 65;

    explicit UsbCommunication(QObject *parent = nullptr);
    ~UsbCommunication() override;

    // Waits of the channel (and of the worker built on it). Set before use.
    void setTimings(const Timings &timings) { m_timings = timings; }
    const Timings &timings() const { return m_timings; }

    // 0 when open, 1 when not. A previous device is closed first.
    int open(ushort vendorId, ushort productId, const QString &serialNumber);
    void close();
    bool isOpen() const { return hidHandle != nullptr; }

    // 0 or -1; a closed channel sends nothing and fails.
    int writeReport(const uchar report[ReportSize]);
    // 0 or -1. reply becomes exactly 65 bytes; a time-out is not a failure and leaves it all zero.
    int readReport(QByteArray &reply, int timeoutMs);

    int linkState() const { return m_linkState; }
    ushort lastVendorId() const { return vendorId; }
    ushort lastProductId() const { return productId; }
    QString lastSerialNumber() const { return serialNumber; }

public slots:
    // One acknowledged exchange: pace, drop stale input, write, read with the time-out. Always 65 bytes.
    QByteArray onWriteData(unsigned char *report);

signals:
    void sigError(int row, QString name, QString mac);

protected:
    // Runs the calling thread's event loop for ms, so queued calls (a stop request) are handled.
    static void waitInEventLoop(int ms, Qt::TimerType type);
    // Reads and discards input reports already waiting, so a late reply is never taken for the next one.
    void drainInput();
    void setLinkState(int state) { m_linkState = state; }

private:
    hid_device *hidHandle = nullptr;
    bool runtimeHeld = false;
    ushort vendorId = 0;
    ushort productId = 0;
    QString serialNumber;
    int m_linkState = -1;
    Timings m_timings = Timings::defaults();
};
