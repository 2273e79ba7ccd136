// Force mode: entering and leaving it, the cyclic process-data exchange while forced, and packing the
// modules' outputs into the output image.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "model/Slave.h"

#include <QDebug>

namespace {
// Compares the low byte of the station, so 259 would find station 3. With duplicate stations the
// first module in the list wins; with no match the result is null and callers must check it.
Slave *firstWithConfiguredStation(const QList<Slave *> &list, int station)
{
    for (Slave *s : list)
        if (s->configuredStation() == quint8(station))
            return s;
    return nullptr;
}

void setForcedWord(const QList<Slave *> &list, int value)
{
    for (Slave *s : list)
        s->setStatusWord(6, value);
}
} // namespace

// A request for the state already in force is answered with the state signal and sends no frame.
// The synchronous flag spans the whole transition, including its error exits, since both helpers
// return here.
void Adapter::onSetFourceModel(bool on)
{
    if (runAsUserCommand([=] { onSetFourceModel(on); }))
        return;
    // A request the adapter will not carry out still answers: the views learn the state it is in.
    if (!usbStatusCheck() || m_upgrading || isForced() == on) {
        emit sigSlaveLoadingFinished(MSG_FORCE_STATE, status(), QList<Slave *>(), 0);
        return;
    }
    m_synchronousIo = 1;
    if (on)
        enterForceMode();
    else
        leaveForceMode();
    m_synchronousIo = 0;
}

// Swaps the slow poll for the cyclic data exchange. The force state, the restart mode and the
// modules' forced words change only after the adapter has accepted the command, so a refusal
// leaves them as they were.
void Adapter::enterForceMode()
{
    stopPollTimer();
    QByteArray reply;
    const COMM_STATUS_TYPE st = exchange(ZBProtocol::buildEnterForceMode(), reply, m_timings.requestTimeoutMs);
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, 0, 0, st);
        return;
    }
    setStatus([](AdapterStatus &s) { s.force = 1; });
    m_restartMode = 1;
    m_lightingPending = false;
    m_lightingUuid.clear();
    // A refresh round that gave way to this command does not go on in force mode, nor after it.
    m_round.active = false;
    setForcedWord(slaveList(), 1);
    startIoTimer(m_timings.ioPeriodMs);
    emit sigSlaveLoadingFinished(MSG_FORCE_STATE, status(), QList<Slave *>(), 0);
}

// Releases the outputs in three exchanges: a zero process image, the exit from configuration mode,
// then the leave command. Each must succeed before the next is sent, and every path after the USB
// check ends in finish(), which reports the resulting state.
void Adapter::leaveForceMode()
{
    if (!usbStatusCheck())
        return;
    stopIoTimer();
    bool leaveDone = false;
    // Released before the first frame: a leave that fails half-way goes on cycling zeros, never the
    // outputs the engineer asked to release.
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_outputImage.fill('\0');
    }
    // The modules hold output data of their own, which onWriteOutputData() packs into the image;
    // clearing the image alone would let the next pack bring old values back.
    for (Slave *s : slaveList())
        s->clearOutputData();

    auto finish = [&](bool restart) {
        if (leaveDone) {
            setStatus([](AdapterStatus &s) { s.force = 0; });
            m_restartMode = 0;
            setForcedWord(slaveList(), 0);
        }
        emit sigSlaveLoadingFinished(MSG_FORCE_STATE, status(), QList<Slave *>(), 0);
        if (restart && m_pollTimer)
            startPollTimer(m_timings.pollPeriodMs);
    };
    // The error code travels in the second argument here. After a disconnection the poll timer is
    // not restarted, in line with exchange(), which has just stopped the timers.
    auto fail = [&](COMM_STATUS_TYPE st) {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        finish(st != USB_DisConnection);
    };

    // The cyclic timer is already stopped, so the zeros have to be sent explicitly here rather
    // than left to the next cycle.
    QByteArray reply;
    COMM_STATUS_TYPE st =
        exchange(ZBProtocol::buildExchangeProcessData(QByteArray(64, '\0')), reply, m_timings.requestTimeoutMs);
    if (st != USB_Success)
        return fail(st);
    st = exchange(ZBProtocol::buildExitConfigMode(), reply, m_timings.requestTimeoutMs);
    if (st != USB_Success)
        return fail(st);
    leaveDone = true;
    st = exchange(ZBProtocol::buildLeaveForceMode(), reply, m_timings.requestTimeoutMs);
    if (st != USB_Success)
        return fail(st);
    emit sigSlaveLoadingFinished(MSG_CONFIG_PROGRESS, AdapterStatus(), QList<Slave *>(), 0);
    finish(true);
}

// One cycle of the process-data exchange. The timer is stopped first and started again at the end,
// so the period counts from the end of an exchange and a slow reply cannot make cycles pile up.
void Adapter::onReadInputData()
{
    if (!canPoll(1))
        return;
    stopIoTimer();
    QByteArray reply;
    const COMM_STATUS_TYPE st =
        exchange(ZBProtocol::buildExchangeProcessData(outputImage()), reply, m_timings.requestTimeoutMs);
    qDebug() << "rdata:" << reply.toHex();
    auto rearm = [this] {
        if (m_ioTimer && !isBusTaken())
            startIoTimer(m_timings.ioPeriodMs);
    };
    // This particular reply is reported with its own message and the cycle goes on; its bytes are
    // not passed to any module as input data.
    if (st == USB_CmdMismatch && reply.size() == ZBFrame::Size && quint8(reply[ZBFrame::Command]) == 0x2B) {
        qWarning().noquote() << "process data not updated; unmatched response 0x2B:"
                             << QString::fromLatin1(reply.toHex(' '));
        emit sigErrMessage(MSG_PROCESS_DATA_MISMATCH, 0x2B, quint8(reply[ZBFrame::Head2]), USB_CmdMismatch);
        rearm();
        return;
    }
    if (reply.isEmpty() || st != USB_Success) {
        emit sigErrMessage(reply.isEmpty() ? MSG_DATA_LOST : MSG_COMM_FAULT, char(st), 0, USB_Success);
        // After a disconnection the cycle stays stopped; after any other error it tries again one
        // period later.
        if (st != USB_DisConnection)
            rearm();
        return;
    }
    if (reply.size() <= 2) {
        emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
        rearm();
        return;
    }
    const int station = quint8(reply[ZBFrame::Head2]);
    // A reply may be as short as three bytes here; mid() then yields empty arrays instead of
    // reading past the end. A station that matches no module is skipped, and the cycle continues.
    if (Slave *s = firstWithConfiguredStation(slaveList(), station))
        s->updateInputData(station, status(), reply.mid(4, 2), reply.mid(ZBFrame::Payload));
    decodeAdapterStatus(quint8(reply[ZBFrame::Head1]));
    rearm();
}

// Rebuilds the image from a private copy: copy under the lock, pack without it, store under it
// again. A station without a module stores the copy back as it is, apart from the all-on fill.
void Adapter::onWriteOutputData(int station)
{
    Slave *s = firstWithConfiguredStation(slaveList(), station);
    QByteArray image;
    bool allOn = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        image = m_outputImage;
        allOn = m_openAllOutputs;
    }
    // Filled before packing, so the module's own data is laid over the 0xFF bytes and not the
    // other way round.
    if (allOn)
        image.fill(char(0xFF));
    // Packed outside the state lock: the module takes its own. Only this thread writes the image.
    if (s)
        s->packOutputData(reinterpret_cast<uchar *>(image.data()), image.size());
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_outputImage = image;
}
