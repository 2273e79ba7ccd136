// Writing one module's configuration when the module asks for a parameter change: checks against the
// module, the adapter state and the process-image occupancy, the write by UUID, the commit by leaving
// configuration mode, and the two reports (controller and issuer).
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "model/Slave.h"

#include <QDebug>

#include <algorithm>

namespace {
// Request ids whose two top bits are 01 come from the batch dialog, which collects its results from
// the finished signals alone.
bool fromBatchDialog(qulonglong requestId)
{
    return (requestId >> 62) == 1;
}

// The bits an area word asks for: the start is a bit address in either address unit, the length
// the channel field in channels of bitSize bits, as the occupancy map counts them.
struct Span
{
    qint64 start;
    qint64 end; // 64 bits: the bit size comes from a description file
};

Span spanOf(quint16 word, int bitSize)
{
    const qint64 start = ModuleRecords::areaAddress(word);
    return {start, start + ModuleRecords::areaChannelField(word) * qint64(std::max(1, bitSize))};
}

// The batch dialog shows each module's outcome in its own row, from the finished signal alone:
// a refusal names its reason there, in the words the shell's box uses for it.
QString batchRefusalText(char err)
{
    switch (quint8(err)) {
    case 0x00: return Adapter::tr("从站不在线!");
    case 0x01: return Adapter::tr("从站站号冲突,设置失败!");
    case 0x03: return Adapter::tr("模块处于强制状态,不可修改参数!");
    case 0x31: return Adapter::tr("输入量地址冲突!");
    case 0x32: return Adapter::tr("输出量地址冲突!");
    default: return QString();
    }
}

bool overlaps(const QByteArray &map, int base, Span span)
{
    for (qint64 i = span.start; i < span.end; ++i)
        if (map[int(base + i)] != 0)
            return true;
    return false;
}
} // namespace

void Adapter::onSetSlaveUUIDConfig(RIDURURA record, qulonglong requestId, QByteArray uuid)
{
    if (runAsUserCommand([=] { onSetSlaveUUIDConfig(record, requestId, uuid); }))
        return;
    QPointer<Slave> slave = senderSlaveOrRelease(m_paramBusyToken);
    if (!slave)
        return;
    const bool pollWasRunning = isPollTimerActive();
    bool setSync = false;
    auto complete = [&](bool success, bool uncertain, bool restart, const QString &message) {
        if (setSync) {
            m_synchronousIo = 0;
            if (restart && m_online && pollWasRunning && !isPollTimerActive())
                startPollTimer(m_timings.pollPeriodMs);
        }
        if (slave) {
            const bool suspended = m_usbDevice && m_usbDevice->isSuspended();
            slave->finishParamChange(requestId, uuid, success, uncertain, suspended ? QString() : message);
        }
    };
    auto refuse = [&](char err, bool restart) {
        emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, err, 0, USB_Success);
        complete(false, false, restart, fromBatchDialog(requestId) ? batchRefusalText(err) : QString());
    };

    if (!m_paramBusyToken || m_paramBusyToken->loadAcquire() == 0 || !slave->paramChangeActive()) {
        slave->finishParamChange(requestId, uuid, false, false, tr("参数修改请求状态无效，请重新操作。"));
        return;
    }
    if (uuid.size() != 12 || uuid != slave->uuid()) {
        complete(false, false, true, tr("目标设备 UUID 已变化，未执行参数修改。"));
        return;
    }
    if (!m_usbDevice || !m_online || !slave->onBus() || slave->statusWord(1) == 0) {
        refuse(0x00, false);
        return;
    }
    if (isForced() || slave->statusWord(6) != 0) {
        refuse(0x03, true);
        return;
    }
    // A re-read queued before this write replaced the module object that asked: the write goes to
    // the module as it now is.
    Slave *target = findSlaveByUuid(uuid);
    if (!target)
        target = slave;
    if (record.stationToSet() != record.station()) {
        Slave *holder = findSlaveBySid(record.stationToSet());
        if (holder && holder != target && holder != slave) {
            refuse(0x01, true);
            return;
        }
    }
    const QByteArray map = ioOccupancyMapExcept(target);
    if (map.size() != 1024) {
        emit sigErrMessage(MSG_DATA_LOST, 0, 0, USB_Success);
        complete(false, false, true, QString());
        return;
    }
    const Span in = spanOf(record.inputWord(), target->bitSize());
    const Span out = spanOf(record.outputWord(), target->bitSize());
    const char refusal = in.end > 512 ? 0x31 : out.end > 512 ? 0x32 : overlaps(map, 0, in) ? 0x31
                       : overlaps(map, 512, out) ? 0x32 : 0;
    if (refusal != 0) {
        refuse(refusal, true);
        return;
    }

    m_synchronousIo = 1;
    setSync = true;
    stopPollTimer();
    const QByteArray payload = uuid + record.toByteArray();
    qDebug() << "write:" << payload.toHex();
    QByteArray reply;
    const COMM_STATUS_TYPE st = sendConfigFrame(ZBProtocol::buildWriteUuidConfig(payload), reply);
    qDebug() << "rdata:" << reply.toHex();
    if (st != USB_Success) {
        complete(false, true, st != USB_DisConnection && st != USB_Suspended,
                 tr("未收到有效的参数设置回执，执行结果未确认，请重新读取设备参数核对。"));
        return;
    }
    reply.clear();
    const COMM_STATUS_TYPE exit = exchange(ZBProtocol::buildExitConfigMode(), reply, m_timings.requestTimeoutMs);
    if (exit != USB_Success) {
        emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, 0x41, -1, exit);
        slave->setLinkState(0);
        slave->setOnline(false);
        slave->setStatusWord(4, 1);
        emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
        complete(false, true, exit != USB_DisConnection, QString());
        return;
    }
    markWritten(target, record);
    slave->resetCleanState();
    markDuplicateStations();
    emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
    if (!fromBatchDialog(requestId))
        emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, char(0xFF), 0, USB_Success);
    complete(true, false, true, QString());
}

void Adapter::markWritten(Slave *slave, const RIDURURA &record)
{
    slave->applyWriteRecord(record);
    const bool stationed = slave->stationNumber() != 0;
    slave->setLinkState(stationed ? 2 : 1);
    slave->setOnline(stationed);
    slave->setStatusWord(4, stationed ? 0 : 1);
}

void Adapter::setSlaveConfig(int sid, const QByteArray &data)
{
    qDebug() << "setSlaveConfig" << data.toHex();
    m_configWriteCounter.fetch_add(1);
    emit sigSetSlaveConfig(sid, data);
}

// The older write path of a module's raw record; no module emits its signal any more.
void Adapter::onSetSlaveConfig(QByteArray data)
{
    if (runAsUserCommand([=] { onSetSlaveConfig(data); }))
        return;
    Slave *slave = qobject_cast<Slave *>(currentCommandSender());
    if (m_saveState != 0 || !slave || data.isEmpty()) {
        emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, 0x40, 0, USB_Success);
        return;
    }
    m_synchronousIo = 1;
    stopPollTimer();
    QByteArray reply;
    QByteArray frame = ZBProtocol::buildWriteUuidConfig(slave->uuid() + data);
    if (quint8(data[0]) == 1) {
        // The station-addressed frame only while the bus master is idle.
        const COMM_STATUS_TYPE st = exchange(ZBProtocol::buildReadAdapterStatus(), reply, m_timings.requestTimeoutMs);
        if (st == USB_Success && reply.size() > 1 && !(quint8(reply[1]) & 0x20))
            frame = ZBProtocol::buildWriteSlaveConfig(data);
    }
    reply.clear();
    COMM_STATUS_TYPE st = sendConfigFrame(frame, reply);
    if (st == USB_Success && reply.isEmpty()) {
        m_synchronousIo = 0;
        emit sigErrMessage(MSG_DATA_LOST, 0, 0, USB_Success);
        return;
    }
    if (st == USB_Success && (quint8(reply[ZBFrame::Command]) & 0x80)) {
        m_synchronousIo = 0;
        emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, 0x02, 0, USB_Success);
        return;
    }
    if (st == USB_Success)
        st = exchange(ZBProtocol::buildExitConfigMode(), reply, m_timings.requestTimeoutMs);
    m_synchronousIo = 0;
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        return;
    }
    slave->applyWriteRecord(RIDURURA::fromBytes(data));
    emit sigErrMessage(MSG_SLAVE_CONFIG_RESULT, char(0xFF), 0, USB_Success);
    emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
}
