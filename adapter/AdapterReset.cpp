// Resetting one module to its unconfigured state in one guarded transaction. The reset command stays
// the running command until the views have shown the result, so nothing else reaches the bus or the
// module list in between.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "model/Slave.h"

#include <QDebug>

namespace {
QString upperHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}
} // namespace

// Works in three stages: checks that refuse before anything is sent, then the write and exit
// frames, then the local record. Refusals have only the request to end, while failures after
// m_synchronousIo is raised must go through failureEnd. On success neither runs, and
// onSlaveResetUiCommitted does the clearing up.
void Adapter::onCleanSlaveConfig(QByteArray payload)
{
    if (runAsUserCommand([=] { onCleanSlaveConfig(payload); }))
        return;
    QPointer<Slave> slave = senderSlaveOrRelease(m_resetBusyToken);
    if (!slave)
        return;
    // The requester must have set the token beforehand; without it the request no longer holds and
    // ends as failed.
    if (!m_resetBusyToken || m_resetBusyToken->loadAcquire() == 0) {
        slave->finishCleanSlaveID(false);
        return;
    }
    auto refuse = [&](char err, int sid, COMM_STATUS_TYPE st) {
        emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, err, sid, st);
        slave->finishCleanSlaveID(false);
    };

    const QByteArray target = payload.left(12);
    const QByteArray own = slave->uuid();
    // The first 12 of the 64 bytes name the target and must equal the sender's own uuid, so a
    // payload can't reset a different module.
    if (payload.size() != 64 || own.size() != 12 || target != own || target == QByteArray(12, '\0')
        || target == QByteArray(12, char(0xFF))) {
        qWarning().noquote() << "slave reset rejected: invalid target UUID" << upperHex(target) << "payload size"
                             << payload.size();
        refuse(0x42, 0, USB_Success);
        return;
    }
    int matches = 0;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (const Slave *s : qAsConst(m_slaves))
            if (s->uuid() == target)
                ++matches;
    }
    // The frame addresses the module by uuid. No match means it has left the list; two or more
    // would leave open which one is meant.
    if (matches != 1) {
        qWarning().noquote() << "slave reset rejected: UUID match count" << matches << upperHex(target);
        refuse(0x42, 0, USB_Success);
        return;
    }
    if (!m_usbDevice) {
        refuse(0x40, -1, USB_DisConnection);
        return;
    }
    // Only logged: the cached state may be out of date, so the answer to the write decides, and a
    // good one corrects the flags below.
    if (!m_online || !slave->onBus() || !slave->uuidKnown() || slave->statusWord(1) == 0) {
        qWarning().noquote() << "slave reset cached online state differs, continue UUID request"
                             << "adapter" << m_online.load() << "slave usb" << slave->onBus() << "snapshot"
                             << slave->uuidKnown() << "protocol" << slave->statusWord(1) << "uuid"
                             << upperHex(target);
    }
    if (isForced() || slave->statusWord(6) != 0) {
        refuse(0x03, 0, USB_Success);
        return;
    }
    if (m_upgrading || m_csvPlanPresent) {
        refuse(0x43, 0, USB_Success);
        return;
    }

    m_synchronousIo = 1;
    m_zeroCountDeferrals = 0;
    stopTimers();
    bool mayRestart = true;
    // The flag is cleared first because it blocks the timer start. As the command still runs, the
    // start is only remembered until finishUserCommand.
    auto failureEnd = [&] {
        m_synchronousIo = 0;
        if (mayRestart && m_online && m_pollTimer && !isPollTimerActive())
            startPollTimer(m_timings.pollPeriodMs);
        if (slave)
            slave->finishCleanSlaveID(false);
    };
    qInfo().noquote() << "slave reset start, sid:" << slave->stationNumber() << "uuid:" << upperHex(target);
    m_usbDevice->clearPendingInput();
    QByteArray reply;
    const COMM_STATUS_TYPE st = sendConfigFrame(ZBProtocol::buildWriteUuidConfig(payload), reply);
    if (st != USB_Success) {
        mayRestart = st != USB_DisConnection;
        emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, 0x40, -1, st);
        failureEnd();
        return;
    }
    m_online = 1;
    slave->setOnBus(true);
    slave->setUuidKnown(true);
    qInfo().noquote() << "slave reset command acknowledged, uuid:" << upperHex(target);
    // The record follows the 12 uuid bytes in the payload.
    const RIDURURA record = RIDURURA::fromBytes(payload.mid(12, RIDURURA::Size));
    const COMM_STATUS_TYPE exit = exchange(ZBProtocol::buildExitConfigMode(), reply, m_timings.requestTimeoutMs);
    if (exit != USB_Success) {
        mayRestart = exit != USB_DisConnection;
        qWarning() << "slave reset recovery command failed, result:" << int(exit);
        emit sigErrMessage(MSG_COMM_FAULT, char(exit), -1, exit);
        // The module took the write but the exit failed, so it is shown as offline and the request
        // ends as failed, without applying the record.
        slave->setLinkState(0);
        slave->setOnline(false);
        slave->setStatusWord(4, 1);
        emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
        failureEnd();
        return;
    }
    slave->applyWriteRecord(record);
    // Set after the record is applied, so the station is 0 whatever the record holds.
    slave->setStationNumber(0);
    slave->setConfiguredStation(0);
    slave->setLinkState(1);
    slave->setOnline(false);
    slave->setStatusWord(4, 1);
    // The module on the bus is already reset at this point; only the cached configuration could
    // not follow, and the request is reported as failed.
    if (!slave->patchCachedConfigAfterReset(record)) {
        qWarning().noquote() << "slave reset local GDB cleanup failed, uuid:" << upperHex(target);
        emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, 0x40, 0, USB_Success);
        failureEnd();
        return;
    }
    // The module has just given up its station number, so the duplicate marks must be worked out
    // again.
    markDuplicateStations();
    qInfo().noquote() << "slave reset transaction completed, uuid:" << upperHex(target);
    // Held open: the command stays running, with the flag set and the timers stopped, until the
    // controller confirms that the views were rebuilt.
    m_resetTarget = slave;
    m_resetOpen = true;
    m_resetResume = true;
    // Emitted last, because a directly connected slot may confirm at once, and the confirmation is
    // ignored unless m_resetOpen is set.
    emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), -10001);
}

void Adapter::onSlaveResetUiCommitted()
{
    // Ignores a confirmation that comes twice or without an open reset.
    if (!m_resetOpen)
        return;
    QPointer<Slave> target = m_resetTarget;
    m_resetTarget.clear();
    const bool resume = m_resetResume;
    m_resetOpen = false;
    m_resetResume = false;
    // The rebuild may have deleted the module; the token is then released here, or isResetRunning
    // would stay true and block polling.
    if (target)
        target->finishCleanSlaveID(true);
    else
        m_resetBusyToken->storeRelease(0);
    m_synchronousIo = 0;
    if (resume && m_online && m_pollTimer && !isPollTimerActive())
        startPollTimer(m_timings.pollPeriodMs);
    // Comes last: it restarts the timers through canPoll, which needs m_synchronousIo and the
    // reset state cleared.
    finishUserCommand();
}
