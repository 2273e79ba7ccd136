/*
 * Owns one open HID handle together with a hold on the shared HID runtime, and moves whole 65-byte
 * reports over it. onWriteData() is the complete exchange built from the other methods. Its
 * outcome is left in linkState(): a time-out gives an all-zero reply with state 0, a failed read
 * the same zeros with state -1.
 */
#include "upgrade/core/UsbCommunication.h"

#include "comm/UsbGlobal.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace {
// A device that keeps streaming must not hold the exchange forever.
constexpr int MaxDrainedReports = 256;
}

UsbCommunication::UsbCommunication(QObject *parent) : QObject(parent) {}

UsbCommunication::~UsbCommunication()
{
    close();
    qDebug() << "UsbCommunication destroyed" << static_cast<const void *>(this);
}

int UsbCommunication::open(ushort vendor, ushort product, const QString &serial)
{
    close();
    if (!UsbGlobal::acquireHidRuntime())
        return 1;
    runtimeHeld = true;
    const std::wstring wide = serial.toStdWString();
    hidHandle = HidBackend::current()->open(vendor, product, wide.c_str());
    vendorId = vendor;
    productId = product;
    serialNumber = serial;
    if (!hidHandle) {
        // runtimeHeld is already set here, so close() gives the runtime back although no handle
        // was opened. The ids stored above survive it.
        close();
        return 1;
    }
    m_linkState = 0;
    return 0;
}

void UsbCommunication::close()
{
    // The handle goes before the runtime it was opened under. Both tests make a second call
    // harmless, which open() and the destructor rely on.
    if (hidHandle) {
        HidBackend::current()->close(hidHandle);
        hidHandle = nullptr;
    }
    if (runtimeHeld) {
        UsbGlobal::releaseHidRuntime();
        runtimeHeld = false;
    }
    m_linkState = -1;
}

int UsbCommunication::writeReport(const uchar report[ReportSize])
{
    if (!hidHandle) {
        m_linkState = -1;
        return -1;
    }
    HidBackend *backend = HidBackend::current();
    const int result = backend->write(hidHandle, report, ReportSize);
    qDebug() << "scend size:" << result;
    if (result < 0) {
        qWarning() << "Ex Error:" << UsbGlobal::fromWide(backend->error(hidHandle));
        m_linkState = -1;
        return -1;
    }
    return 0;
}

int UsbCommunication::readReport(QByteArray &reply, int timeoutMs)
{
    reply = QByteArray(ReportSize, '\0');
    if (!hidHandle) {
        m_linkState = -1;
        return -1;
    }
    HidBackend *backend = HidBackend::current();
    const int result = backend->readTimeout(hidHandle, reinterpret_cast<uchar *>(reply.data()), ReportSize, timeoutMs);
    if (result < 0) {
        qDebug() << "modbus read err1" << UsbGlobal::fromWide(backend->error(hidHandle));
        // Bytes of a failed read are wiped, so they cannot pass for a reply.
        reply.fill('\0');
        m_linkState = -1;
        return -1;
    }
    if (result == 0)
        qDebug() << "modbus read:" << UsbGlobal::fromWide(backend->error(hidHandle)) << timeoutMs;
    qDebug() << "read:" << reply.toHex(' ');
    m_linkState = 0;
    return 0;
}

void UsbCommunication::drainInput()
{
    if (!hidHandle)
        return;
    HidBackend *backend = HidBackend::current();
    uchar buffer[ReportSize];
    for (int i = 0; i < MaxDrainedReports; ++i) {
        // A time-out of 0 only polls: the loop ends at the first empty read or error, and the link
        // state stays untouched.
        const int result = backend->readTimeout(hidHandle, buffer, ReportSize, 0);
        if (result <= 0)
            return;
        qDebug() << "stale input dropped:" << QByteArray(reinterpret_cast<const char *>(buffer), result).toHex(' ');
    }
}

void UsbCommunication::waitInEventLoop(int ms, Qt::TimerType type)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(type);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    // Queued slots run during this wait, close() among them if it was queued; the report methods
    // therefore test the handle again afterwards.
    loop.exec();
}

QByteArray UsbCommunication::onWriteData(unsigned char *report)
{
    waitInEventLoop(m_timings.upgradeBeforeAckWriteMs, Qt::PreciseTimer);
    // Draining comes after the wait, so a late reply that arrived during the wait is dropped too.
    drainInput();
    writeReport(report);
    QByteArray reply;
    m_linkState = readReport(reply, m_timings.upgradeReadTimeoutMs);
    return reply;
}
