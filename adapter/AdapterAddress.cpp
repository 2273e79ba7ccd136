// Automatic address assignment: every module with a station gets the next free input and output
// area, analog modules first, written module by module on a bus or applied in the program for a
// manual adapter; and clearing the areas of every module on a bus.
#include "adapter/Adapter.h"
#include "adapter/AreaAssignment.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "model/Slave.h"

#include <QDebug>

#include <algorithm>

namespace {
constexpr int ImageBits = 512;
// The channel field holds seven bits; a larger count would run into the start address.
constexpr int MaxChannelField = 0x7F;

bool isAnalog(int kind) { return kind >= 4 && kind <= 7; }
bool isKnownKind(int kind) { return kind >= 0 && kind <= 7; }
bool usesInputs(int kind) { return isKnownKind(kind) && kind != 1 && kind != 5; }
bool usesOutputs(int kind) { return isKnownKind(kind) && kind != 0 && kind != 4; }

// Bits rounded up to the address unit; 0 bits take one unit in byte mode and nothing in bit mode.
// In 64 bits: a description's counts and bit size are the module's, not ours to trust.
qint64 aligned(qint64 bits, int unit)
{
    return unit * ((bits - 1) / unit + 1);
}

// The modules that take part, analog kinds first, each group in list order.
QList<Slave *> participants(const QList<Slave *> &list, const std::function<bool(const Slave *)> &takes)
{
    QList<Slave *> analog, digital;
    for (Slave *s : list) {
        if (!isKnownKind(s->deviceType()) || !takes(s))
            continue;
        (isAnalog(s->deviceType()) ? analog : digital).append(s);
    }
    return analog + digital;
}

QList<QByteArray> uuidsOf(const QList<Slave *> &list)
{
    QList<QByteArray> uuids;
    for (const Slave *s : list)
        uuids.append(s->uuid());
    return uuids;
}

// The 64-byte write payload of one module: its UUID, its record, then zeros.
QByteArray payloadFor(const QByteArray &uuid, const RIDURURA &record)
{
    QByteArray payload(64, '\0');
    payload.replace(0, 12, uuid);
    payload.replace(12, RIDURURA::Size, record.toByteArray());
    return payload;
}

struct AreaPlan
{
    enum Result { Fits, ControlModeInvalid, InputRefused, OutputRefused };
    // Bits; only a plan that fits keeps them within the image.
    qint64 inputSize = 0;
    qint64 outputSize = 0;
};

// Fills the record's area words for a module placed at the given addresses and sizes its areas.
AreaPlan::Result planAreas(const Slave *s, RIDURURA &record, int inAddress, int outAddress, int unit,
                           bool busRun, AreaPlan &plan)
{
    AreaAssignment::Sizes sizes;
    const AreaAssignment::Sizes::Result sized = AreaAssignment::size(s, record, unit, sizes);
    if (sized == AreaAssignment::Sizes::ControlModeInvalid)
        return AreaPlan::ControlModeInvalid;
    if (sized == AreaAssignment::Sizes::InputRefused)
        return AreaPlan::InputRefused;
    if (sized == AreaAssignment::Sizes::OutputRefused)
        return AreaPlan::OutputRefused;
    plan.inputSize = sizes.inputBits;
    plan.outputSize = sizes.outputBits;
    if (sizes.inputs)
        record.setInputWord(ModuleRecords::areaWord(inAddress, int(sizes.inputField)));
    if (sizes.outputs)
        record.setOutputWord(ModuleRecords::areaWord(outAddress, int(sizes.outputField)));
    if (!isAnalog(s->deviceType())) {
        qDebug() << s->configuredStation() << "TX地址：" << outAddress << "RX地址：" << inAddress;
        if (busRun)
            qDebug() << "         ";
    }
    if (sizes.inputs && (sizes.inputField < 0 || inAddress + plan.inputSize > ImageBits))
        return AreaPlan::InputRefused;
    if (sizes.outputs && (sizes.outputField < 0 || outAddress + plan.outputSize > ImageBits))
        return AreaPlan::OutputRefused;
    return AreaPlan::Fits;
}
} // namespace

namespace AreaAssignment {

Sizes::Result size(const Slave *s, const RIDURURA &record, int unit, Sizes &sizes)
{
    sizes = Sizes();
    const int kind = s->deviceType();
    const qint64 bitSize = std::max(1, s->bitSize());
    qint64 inCount = s->channelCount();
    qint64 outCount = inCount;
    if (!isAnalog(kind)) {
        if (s->isControlModeModule()) {
            RIDURURA copy = record;
            if (!s->applyControlModeToRecord(copy))
                return Sizes::ControlModeInvalid;
            inCount = ModuleRecords::areaChannelField(copy.inputWord());
            outCount = ModuleRecords::areaChannelField(copy.outputWord());
        }
        if (s->suportChangeableChannel()) {
            inCount = qint64(s->inputChannelCount()) + s->inputOffset();
            outCount = qint64(s->outputChannelCount()) + s->outputOffset();
        }
    }
    sizes.inputs = usesInputs(kind);
    sizes.outputs = usesOutputs(kind);
    sizes.inputField = inCount;
    sizes.outputField = outCount;
    sizes.inputBits = sizes.inputs ? aligned(inCount * bitSize, unit) : 0;
    sizes.outputBits = sizes.outputs ? aligned(outCount * bitSize, unit) : 0;
    if (sizes.inputs && inCount > MaxChannelField)
        return Sizes::InputRefused;
    if (sizes.outputs && outCount > MaxChannelField)
        return Sizes::OutputRefused;
    return Sizes::Fits;
}

} // namespace AreaAssignment

void Adapter::requestAutoSetSlaveAddr()
{
    if (m_staticAdapter) {
        emit sigAutoSetLocalSlaveAddr();
        return;
    }
    if (usbStatusCheck()) {
        m_configWriteCounter.fetch_add(1);
        emit sigAutoSetSlaveAddr();
    }
}

void Adapter::requestCleanSlaveAddr()
{
    if (usbStatusCheck()) {
        m_configWriteCounter.fetch_add(1);
        emit sigCleanSlaveAddr();
    }
}

void Adapter::onAutoSetSlaveAddr()
{
    if (runAsUserCommand([this] { onAutoSetSlaveAddr(); }))
        return;
    // Forced outputs would be driven at addresses that are being moved under them.
    if (isConfigurationBusy() || isForced()) {
        emit sigSlaveLoadingFinished(MSG_REQUEST_REFUSED, status(), slaveList(), 0);
        return;
    }
    if (!usbStatusCheck() || m_upgrading)
        return;
    m_synchronousIo = 1;
    stopPollTimer();
    const QList<QByteArray> uuids = uuidsOf(participants(
        slaveList(), [](const Slave *s) { return s->statusWord(1) != 0 && s->stationNumber() != 0; }));
    if (uuids.isEmpty()) {
        m_synchronousIo = 0;
        if (m_pollTimer && m_online)
            startPollTimer(m_timings.pollPeriodMs);
        emit sigErrMessage(MSG_DEVICE_LIST_EMPTY, 0, 0, USB_Success);
        return;
    }
    const int unit = m_alignment;
    int inAddress = 0;
    int outAddress = 0;
    bool wrote = false;
    bool completed = true;
    for (const QByteArray &uuid : uuids) {
        Slave *s = findSlaveByUuid(uuid);
        if (!s)
            continue;
        RIDURURA record;
        if (!verifySlaveUuid(s, record)) {
            completed = false;
            break;
        }
        record.setStation(quint8(s->stationNumber()));
        record.setStationToSet(quint8(s->stationNumber()));
        AreaPlan plan;
        const AreaPlan::Result result = planAreas(s, record, inAddress, outAddress, unit, true, plan);
        if (result == AreaPlan::ControlModeInvalid)
            emit sigErrMessage(MSG_DATA_LOST, 0, 0, USB_Success);
        else if (result != AreaPlan::Fits)
            emit sigErrMessage(MSG_ADDRESS_RESULT, result == AreaPlan::InputRefused ? 0x30 : 0x31, 0, USB_Success);
        if (result != AreaPlan::Fits) {
            completed = false;
            break;
        }
        if (writeSlaveAddress(payloadFor(uuid, record)) != 0) {
            completed = false;
            break;
        }
        markWritten(s, record);
        inAddress += int(plan.inputSize);
        outAddress += int(plan.outputSize);
        wrote = true;
    }
    m_synchronousIo = 0;
    if (completed || wrote)
        emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
    startPollTimer(m_timings.afterAddressPollMs);
}

bool Adapter::verifySlaveUuid(Slave *slave, RIDURURA &record)
{
    QByteArray reply;
    const COMM_STATUS_TYPE st =
        exchange(ZBProtocol::buildReadSlaveInfo(slave->stationNumber()), reply, m_timings.requestTimeoutMs);
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        return false;
    }
    if (reply.size() < ZBFrame::Size) {
        emit sigErrMessage(MSG_DATA_LOST, 0, 0, USB_Success);
        return false;
    }
    const VUDOREDO read = VUDOREDO::fromPayload(reply.mid(ZBFrame::Payload));
    if (read.statusByte1() == 0 || read.uuid() != slave->uuid()) {
        emit sigErrMessage(MSG_DATA_LOST, 0, 0, USB_Success);
        return false;
    }
    // The module's own parameter field goes back unchanged with whatever the caller writes.
    for (int i = 0; i < RIDURURA::ParameterWords; ++i)
        record.setParameterWord(i, read.parameterWord(i));
    return true;
}

int Adapter::writeSlaveAddress(const QByteArray &payload)
{
    if (m_upgrading)
        return 1;
    QByteArray reply;
    const COMM_STATUS_TYPE st = sendConfigFrame(ZBProtocol::buildWriteUuidConfig(payload), reply);
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        return 1;
    }
    emit sigSlaveLoadingFinished(MSG_CONFIG_PROGRESS, AdapterStatus(), QList<Slave *>(), 0);
    return 0;
}

void Adapter::onAutoSetLocalSlaveAddr()
{
    const int unit = m_alignment;
    int inAddress = 0;
    int outAddress = 0;
    for (Slave *s : participants(slaveList(), [](const Slave *s) { return s->stationNumber() != 0; })) {
        const QByteArray image = s->configImage(false);
        if (image.size() < RIDURURA::Size) {
            emit sigErrMessage(MSG_DATA_LOST, 0, 0, USB_Success);
            return;
        }
        RIDURURA record = RIDURURA::fromBytes(image);
        record.setStation(s->stationNumber());
        record.setStationToSet(s->stationNumber());
        AreaPlan plan;
        const AreaPlan::Result result = planAreas(s, record, inAddress, outAddress, unit, false, plan);
        if (result == AreaPlan::ControlModeInvalid) {
            emit sigErrMessage(MSG_DATA_LOST, 0, 0, USB_Success);
            return;
        }
        // Nothing is sent here: a module that does not fit is left as it is and the next one tried.
        if (result != AreaPlan::Fits)
            continue;
        markWritten(s, record);
        inAddress += int(plan.inputSize);
        outAddress += int(plan.outputSize);
    }
    emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
}

void Adapter::onCleanSlaveAddr()
{
    if (runAsUserCommand([this] { onCleanSlaveAddr(); }))
        return;
    if (m_upgrading)
        return;
    const QList<QByteArray> uuids =
        uuidsOf(participants(slaveList(), [](const Slave *s) { return s->statusWord(1) != 0; }));
    // Every module's own parameter field is read before any area is cleared: a cleared module answers
    // at station 0 like the unnumbered ones, and a read by station could no longer tell them apart.
    // A module that cannot be read is left alone rather than written with a guessed field.
    QList<QPair<QByteArray, RIDURURA>> cleared;
    for (const QByteArray &uuid : uuids) {
        Slave *s = findSlaveByUuid(uuid);
        if (!s)
            continue;
        if (!usbStatusCheck())
            break;
        RIDURURA record;
        record.setStation(s->stationNumber());
        const int kind = s->deviceType();
        const bool changeable = s->suportChangeableChannel();
        const int inField = (changeable ? s->inputOffset() + s->inputChannelCount() : s->channelCount()) & 0x7F;
        const int outField = (changeable ? s->outputOffset() + s->outputChannelCount() : s->channelCount()) & 0x7F;
        if (usesInputs(kind))
            record.setInputWord(ModuleRecords::areaWord(0, inField));
        if (usesOutputs(kind))
            record.setOutputWord(ModuleRecords::areaWord(0, outField));
        if (verifySlaveUuid(s, record))
            cleared.append({uuid, record});
    }
    for (const auto &entry : qAsConst(cleared)) {
        Slave *s = findSlaveByUuid(entry.first);
        if (!s || clearSlaveAddresses(payloadFor(entry.first, entry.second)) != 0)
            continue;
        s->applyWriteRecord(entry.second);
        s->setStationNumber(0);
        s->setConfiguredStation(0);
        s->setLinkState(1);
        s->setOnline(false);
        s->setStatusWord(4, 1);
    }
    emit sigSlaveLoadingFinished(MSG_ADDRESSES_CLEARED, status(), QList<Slave *>(), 0);
}

int Adapter::clearSlaveAddresses(const QByteArray &payload)
{
    if (m_upgrading || !usbStatusCheck())
        return 1;
    m_synchronousIo = 1;
    stopPollTimer();
    auto end = [this](bool restart, int result) {
        m_synchronousIo = 0;
        if (restart)
            startPollTimer(m_timings.pollPeriodMs);
        return result;
    };
    QByteArray reply;
    const COMM_STATUS_TYPE st = sendConfigFrame(ZBProtocol::buildWriteUuidConfig(payload), reply);
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        return end(st != USB_DisConnection, 1);
    }
    emit sigSlaveLoadingFinished(MSG_CONFIG_PROGRESS, AdapterStatus(), QList<Slave *>(), 0);
    const COMM_STATUS_TYPE exit = exchange(ZBProtocol::buildExitConfigMode(), reply, m_timings.requestTimeoutMs);
    if (exit != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, char(exit), 0, USB_Success);
        return end(exit != USB_DisConnection, 1);
    }
    return end(true, 0);
}
