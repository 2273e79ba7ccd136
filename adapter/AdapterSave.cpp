// Saving the configuration in the adapter, and the bookkeeping of unsaved work.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"

#include <QDebug>
#include <QTimer>

// m_saveState carries a save through three values: 0 is idle, 1 is requested here, 2 is running in
// onSaveAdapterConfig. The exchange from 0 to 1 succeeds for one caller, so a second request made
// before the save has ended is dropped without a message.
void Adapter::requestSaveAdapterConfig()
{
    int idle = 0;
    if (!m_saveState.compare_exchange_strong(idle, 1))
        return;
    if (usbStatusCheck()) {
        qDebug() << "save config";
        emit sigSaveAdapterConfig();
    } else {
        // Nothing was sent, so the state must fall back to 0; left at 1 it would block later
        // requests and keep hasPendingWork() true.
        m_saveState = 0;
    }
}

// Besides the busy flags, work is pending while the two write counters differ. If a save covered 5
// writes, a sixth makes 6 against 5 until the next successful save.
bool Adapter::hasPendingWork() const
{
    return m_externalTaskCount.load() != 0 || m_saveState.load() != 0 || m_basicInfoBusy.load() != 0
           || m_paramBusyToken->loadAcquire() != 0 || m_resetBusyToken->loadAcquire() != 0
           || m_savedWriteCounter.load() != m_configWriteCounter.load();
}

void Adapter::onSaveAdapterConfig()
{
    if (runAsUserCommand([this] { onSaveAdapterConfig(); }))
        return;
    // The save already running owns the state and resets it, so this path reports the refusal and
    // leaves m_saveState alone.
    if (m_saveState == 2) {
        emit sigErrMessage(MSG_SAVE_RESULT, 3, 0, USB_Success);
        return;
    }
    const bool ready =
        m_usbDevice && m_online && !isConfigurationBusy() && !m_upgrading && !m_downloadRunning && !isForced();
    if (!ready) {
        m_saveState = 0;
        emit sigErrMessage(MSG_SAVE_RESULT, 3, 0, USB_Success);
        return;
    }
    m_saveState = 2;
    // Taken before the exchange: a write counted while the save is under way then differs from the
    // snapshot and stays pending.
    const quint64 snapshot = m_configWriteCounter.load();
    // Until the exchange succeeds, a nonzero write count reads as unsaved, and a failed save
    // leaves it so.
    m_savedWriteCounter = 0;
    m_synchronousIo = 1;
    // Remembered so that only the timers that were running are started again afterwards.
    const bool ioWasRunning = m_ioTimer && m_ioTimer->isActive();
    const bool pollWasRunning = m_pollTimer && m_pollTimer->isActive();
    stopTimers();
    emit sigErrMessage(MSG_SAVE_RESULT, 0, 0, USB_Success);

    QByteArray response;
    const COMM_STATUS_TYPE st = exchange(ZBProtocol::buildSaveConfig(), response, m_timings.requestTimeoutMs);
    qDebug() << "save config response:" << int(st) << response.toHex(' ');
    if (st == USB_Success)
        m_savedWriteCounter = snapshot;
    else if (st == USB_DisConnection)
        onUsbDeviceStateChanged(3, 1);
    m_synchronousIo = 0;
    m_saveState = 0;
    // Tested after the exchange, because a disconnection may just have been handled and the timers
    // must then stay stopped.
    if (!m_upgrading && m_online && m_usbDevice && m_usbDevice->linkState() == 0) {
        if (pollWasRunning)
            startPollTimer(m_timings.pollPeriodMs);
        if (ioWasRunning)
            startIoTimer(m_timings.ioPeriodMs);
    }
    if (st == USB_Success)
        emit sigErrMessage(MSG_SAVE_RESULT, 1, 0, USB_Success);
    else
        emit sigErrMessage(MSG_SAVE_RESULT, 2, 0, st);
}
