// Locate lamp and power update.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"

#include <QMetaObject>

// Sends lamp requests and power reads over the bus from the adapter thread. A lamp request is
// stored as one uuid with a pending flag, so a newer request replaces one not yet sent;
// flushPendingLighting later takes it and calls sendLighting. Both exchanges raise m_synchronousIo
// and stop the poll timer, then clear the flag before restarting the timer, because startPollTimer
// refuses while the bus counts as taken.
void Adapter::onSetSlaveLighting(QByteArray uuid)
{
    QMetaObject::invokeMethod(
        this,
        [this, uuid] {
            m_lampOnItsWay = false;
            if (!m_closing && deviceUsable() && !isForced()) {
                m_lightingUuid = uuid;
                m_lightingPending = true;
                QMetaObject::invokeMethod(this, [this] { flushPendingLighting(); }, Qt::QueuedConnection);
            } else {
                m_lightingPending = false;
                m_lightingUuid.clear();
                scheduleRoundResume();
            }
        },
        Qt::QueuedConnection);
}

void Adapter::sendLighting(const QByteArray &uuid)
{
    if (!m_online) {
        stopTimers();
        emit sigStopLighting();
        emit sigErrMessage(MSG_OFFLINE, char(-2), 0, USB_Success);
        return;
    }
    if (isForced()) {
        emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, 4, 0, USB_Success);
        return;
    }
    m_synchronousIo = 1;
    stopPollTimer();
    emit sigOFFLamp(QString::fromLatin1(uuid.toHex().toUpper()));
    QByteArray response;
    const COMM_STATUS_TYPE st = exchange(ZBProtocol::buildLighting(uuid), response, m_timings.requestTimeoutMs);
    m_synchronousIo = 0;
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        // After a disconnection the poll timer stays stopped; other errors fall through and
        // polling goes on.
        if (st == USB_DisConnection)
            return;
    }
    startPollTimer(m_timings.pollPeriodMs);
}

void Adapter::onUpdatePower()
{
    if (runAsUserCommand([this] { onUpdatePower(); }))
        return;
    if (m_saveState != 0 || isForced())
        return;
    m_synchronousIo = 1;
    stopPollTimer();
    QByteArray response;
    const COMM_STATUS_TYPE st = exchange(ZBProtocol::buildReadPower(), response, m_timings.powerReadTimeoutMs);
    // Bytes 4 and 5 are read below, so six bytes are the minimum.
    if (st == USB_Success && response.size() < 6) {
        emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
    } else if (st == USB_Success) {
        setStatus([&](AdapterStatus &s) {
            s.power = quint8(response[4]);
            s.temperature = quint8(response[5]);
        });
        emitStatusUpdate(slaveList(), 0);
    } else {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
    }
    m_synchronousIo = 0;
    // Inside a user command this start is refused and only sets m_pollWanted; finishUserCommand
    // then does the restart.
    if (st != USB_DisConnection && m_pollTimer)
        startPollTimer(m_timings.pollPeriodMs);
}
