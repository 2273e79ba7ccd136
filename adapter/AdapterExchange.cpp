// The exchanges of the adapter thread: the plain one every caller goes through, the counted step of
// every configuration-writing frame, and the wait for the bus master to be idle.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"

#include <QElapsedTimer>

COMM_STATUS_TYPE Adapter::exchange(const QByteArray &frame, QByteArray &response, int readTimeoutMs)
{
    if (!m_usbDevice) {
        response.clear();
        return USB_DisConnection;
    }
    const COMM_STATUS_TYPE result = m_usbDevice->request(frame, response, readTimeoutMs);
    if (result == USB_DisConnection) {
        // The link is gone for every caller alike: offline, and the timers stay stopped.
        m_online = 0;
        stopTimers();
    }
    return result;
}

COMM_STATUS_TYPE Adapter::sendConfigFrame(const QByteArray &frame, QByteArray &response)
{
    m_configWriteCounter.fetch_add(1);
    return exchange(frame, response, m_timings.requestTimeoutMs);
}

bool Adapter::waitBusIdle(QByteArray &response, int &statusCode)
{
    QElapsedTimer clock;
    clock.start();
    while (!isResetRunning()) {
        response.clear();
        statusCode = exchange(ZBProtocol::buildReadAdapterStatus(), response, m_timings.requestTimeoutMs);
        if (statusCode != USB_Success || response.size() < 6)
            return false;
        if (!(quint8(response[1]) & 0x20))
            return true;
        const int progress = ((quint8(response[5]) & 0x0F) << 8) | quint8(response[4]);
        emit sigSlaveLoadingFinished(MSG_LOAD_PROGRESS, status(), slaveList(), progress);
        if (clock.elapsed() > m_timings.busyWaitLimitMs)
            return false;
    }
    return false;
}
