/*
 * Builds the 72-byte request frames for the adapter and, separately, Modbus RTU requests and
 * responses for serial use. The command builders go through build(), which fills the header of a
 * zeroed frame and lets packFrame() add the payload and then the CRC. Both halves use the same
 * CRC-16/MODBUS but differ in byte order: adapter frames carry the high byte first, RTU messages
 * the low byte first. The functions keep no state between calls apart from the lookup tables,
 * which are built once.
 */
#include "comm/ZBProtocol.h"

#include "comm/FirmwareConstants.h"

#include <QDebug>

#include <array>

// Works bit by bit, lowest bit first, with the reflected polynomial 0xA001. The bytes 01 03 00 00
// 00 0A have the CRC 0xCDC5, so 0xC5CD is returned. A length of 0 returns 0xFFFF.
quint16 calcCrc16(const quint8 *data, quint16 length, quint16 start)
{
    quint16 crc = 0xFFFF;
    // The 32-bit index keeps start + length from wrapping at 65536.
    for (quint32 i = start; i < quint32(start) + length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return quint16((crc << 8) | (crc >> 8));
}

bool frameCrcValid(const QByteArray &frame)
{
    // Longer input is accepted, but only its first 72 bytes are looked at.
    if (frame.size() < ZBFrame::Size)
        return false;
    const auto *bytes = reinterpret_cast<const quint8 *>(frame.constData());
    const quint16 swapped = calcCrc16(bytes, ZBFrame::CrcHigh, 0);
    // Undoes the exchange made by calcCrc16(), so that the plain CRC is compared with the stored
    // one.
    const quint16 crc = quint16((swapped << 8) | (swapped >> 8));
    return crc == ((bytes[ZBFrame::CrcHigh] << 8) | bytes[ZBFrame::CrcLow]);
}

ZBProtocol *ZBProtocol::instance()
{
    static ZBProtocol protocol;
    return &protocol;
}

QByteArray ZBProtocol::packFrame(QByteArray frame, const QByteArray &payload)
{
    // Bytes added by resize() are uninitialised; build() avoids that by starting from 72 zero
    // bytes.
    frame.resize(ZBFrame::Size);
    int n = payload.size();
    if (n > ZBFrame::PayloadSize) {
        qWarning() << "frame payload too long, cut to 64 bytes, length:" << n << "cmd:"
                   << QString::number(quint8(frame[ZBFrame::Command]), 16);
        n = ZBFrame::PayloadSize;
    }
    // A shorter payload leaves the rest of the field as it was, which is zero for frames from
    // build().
    for (int i = 0; i < n; ++i)
        frame[ZBFrame::Payload + i] = payload[i];
    // Must follow the payload copy, because the CRC covers bytes 0 to 69.
    const quint16 crc = calcCrc16(reinterpret_cast<const quint8 *>(frame.constData()), ZBFrame::CrcHigh, 0);
    // Stored low byte of the swapped value first: CRC high byte at 70.
    frame[ZBFrame::CrcHigh] = char(crc & 0xFF);
    // For the CRC 0xCDC5 the swapped value is 0xC5CD, so byte 70 becomes 0xCD and byte 71 becomes
    // 0xC5.
    frame[ZBFrame::CrcLow] = char(crc >> 8);
    return frame;
}

QByteArray ZBProtocol::build(quint8 command, quint8 sub, quint8 mode, const QByteArray &payload)
{
    QByteArray frame(ZBFrame::Size, '\0');
    frame[ZBFrame::Head0] = char(0x01);
    frame[ZBFrame::Head2] = char(0xFE);
    frame[ZBFrame::Command] = char(command);
    frame[ZBFrame::SubCommand] = char(sub);
    frame[ZBFrame::SubMode] = char(mode);
    return packFrame(frame, payload);
}

// The guard travels in the two sub bytes, low byte first: 0x1234 puts 0x34 in byte 4 and 0x12 in
// byte 5.
QByteArray ZBProtocol::buildGuarded(quint8 command, quint16 guard)
{
    return build(command, quint8(guard & 0xFF), quint8(guard >> 8));
}

QByteArray ZBProtocol::buildReadDeviceInfo() { return build(CmdDeviceInfo, 0x00, 0x00); }
QByteArray ZBProtocol::buildReadPower() { return build(CmdPower, 0x00, 0x00); }
QByteArray ZBProtocol::buildReadParameters() { return build(CmdReadParams, 0x00, 0x00); }
QByteArray ZBProtocol::buildLeaveForceMode() { return build(CmdLeaveForce, 0x00, 0x00); }
QByteArray ZBProtocol::buildReadAdapterStatus() { return build(CmdStatus, 0x00, 0x80); }
// Only the low eight bits of the station are sent, so 257 would address station 1.
QByteArray ZBProtocol::buildReadSlaveInfo(int station) { return build(CmdStatus, quint8(station & 0xFF), 0x02); }
QByteArray ZBProtocol::buildReadNextUuid() { return build(CmdUuid, 0x06, 0x00); }
QByteArray ZBProtocol::buildLighting(const QByteArray &uuid) { return build(CmdUuid, 0x10, 0x00, uuid); }

// Here the guard follows the value in the payload, both low byte first. A value of 0x1234 gives
// 0x34 in frame byte 6 and 0x12 in byte 7, and the guard fills bytes 8 and 9.
QByteArray ZBProtocol::buildSetParameter(quint8 flagsOrIndex, quint16 value, quint16 guard)
{
    QByteArray payload(4, '\0');
    payload[0] = char(value & 0xFF);
    payload[1] = char(value >> 8);
    payload[2] = char(guard & 0xFF);
    payload[3] = char(guard >> 8);
    return build(CmdParam, flagsOrIndex, 0x00, payload);
}

QByteArray ZBProtocol::buildSaveParameters() { return buildGuarded(CmdParam, FirmwareConstants::GuardSaveParameters); }
QByteArray ZBProtocol::buildSaveConfig() { return buildGuarded(CmdConfig, FirmwareConstants::GuardSaveConfig); }
QByteArray ZBProtocol::buildWriteSlaveConfig(const QByteArray &payload) { return build(CmdConfig, 0x01, 0x00, payload); }
QByteArray ZBProtocol::buildWriteConfigData(const QByteArray &payload) { return build(CmdConfig, 0x00, 0x02, payload); }
QByteArray ZBProtocol::buildStartUuidScan() { return buildGuarded(CmdUuidConfig, FirmwareConstants::GuardStartUuidScan); }
QByteArray ZBProtocol::buildWriteUuidConfig(const QByteArray &payload) { return build(CmdUuidConfig, 0x00, 0x02, payload); }
QByteArray ZBProtocol::buildEnterForceMode() { return build(CmdMode, 0x05, 0x00); }
QByteArray ZBProtocol::buildExitConfigMode() { return build(CmdMode, 0x00, 0xEC); }
QByteArray ZBProtocol::buildExchangeProcessData(const QByteArray &outputs) { return build(CmdProcessData, 0xFE, 0x00, outputs); }
QByteArray ZBProtocol::buildCmd48Plain() { return build(CmdMode, 0x00, 0x00); }
QByteArray ZBProtocol::buildCmd28Sub05() { return build(0x28, 0x05, 0x00); }
QByteArray ZBProtocol::buildCmd28ModeEC() { return build(0x28, 0x00, 0xEC); }

QByteArray ZBProtocol::swapBytePairs(const QByteArray &data)
{
    QByteArray out = data;
    // The bound i + 1 leaves the last byte of an odd length in place: 01 02 03 becomes 02 01 03.
    for (int i = 0; i + 1 < out.size(); i += 2) {
        const char first = out[i];
        out[i] = out[i + 1];
        out[i + 1] = first;
    }
    return out;
}

namespace {
// The two byte tables of standard Modbus RTU, generated rather than typed in.
struct ModbusTables
{
    // The names follow sending order: hi holds the low byte of each table CRC, which is sent
    // first, and lo the high byte. Entry 1 is 0xC0C1, so hi[1] is 0xC1 and lo[1] is 0xC0.
    std::array<quint8, 256> hi{}, lo{};
    ModbusTables()
    {
        for (int i = 0; i < 256; ++i) {
            quint16 crc = quint16(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
            hi[size_t(i)] = quint8(crc & 0xFF);
            lo[size_t(i)] = quint8(crc >> 8);
        }
    }
};
const ModbusTables &modbusTables()
{
    static const ModbusTables tables;
    return tables;
}
} // namespace

// Handles one byte per step by table lookup. For the single byte 0x01 the index is 0xFF ^ 0x01 =
// 0xFE, whose entry is 0x8081; hi becomes 0xFF ^ 0x81 = 0x7E and lo 0x80, so the result is 0x807E.
quint16 CheckCrc::crc16(const quint8 *data, int length)
{
    const ModbusTables &t = modbusTables();
    quint8 hi = 0xFF, lo = 0xFF;
    for (int i = 0; i < length; ++i) {
        const quint8 index = hi ^ data[i];
        hi = quint8(lo ^ t.hi[index]);
        lo = t.lo[index];
    }
    return quint16((lo << 8) | hi);
}

quint16 CheckCrc::crc16(const QByteArray &data)
{
    return crc16(reinterpret_cast<const quint8 *>(data.constData()), data.size());
}

QByteArray CheckCrc::appendCrc(const QByteArray &data)
{
    // For 01 03 00 00 00 0A the CRC is 0xCDC5, and the bytes C5 CD are appended.
    const quint16 crc = crc16(data);
    QByteArray out = data;
    out.append(char(crc & 0xFF));
    out.append(char(crc >> 8));
    return out;
}

namespace {
void appendWord(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}
quint8 at(const QByteArray &data, int i) { return quint8(data[i]); }
// Reads two bytes past the body, so the caller must first make sure that bodyLength + 2 bytes
// exist.
bool rtuCrcValid(const QByteArray &data, int bodyLength)
{
    const quint16 crc = CheckCrc::crc16(reinterpret_cast<const quint8 *>(data.constData()), bodyLength);
    return at(data, bodyLength) == (crc & 0xFF) && at(data, bodyLength + 1) == (crc >> 8);
}
} // namespace

QByteArray ModbusRtu::buildReadRequest(quint8 address, quint8 function, quint16 start, quint16 count, bool withCrc)
{
    QByteArray out;
    out.append(char(address));
    out.append(char(function));
    appendWord(out, start);
    appendWord(out, count);
    return withCrc ? CheckCrc::appendCrc(out) : out;
}

QByteArray ModbusRtu::buildWriteMultipleRequest(quint8 address, quint8 function, quint16 start,
                                                const QByteArray &data, bool withCrc)
{
    QByteArray out;
    out.append(char(address));
    out.append(char(function));
    appendWord(out, start);
    // Both counts come from the data: four bytes give two registers and a byte count of 4. The
    // data is appended unchanged, so the caller supplies each register high byte first.
    appendWord(out, quint16(data.size() / 2));
    out.append(char(data.size() & 0xFF));
    out.append(data);
    return withCrc ? CheckCrc::appendCrc(out) : out;
}

ModbusRtu::WriteResponse ModbusRtu::parseWriteResponse(const QByteArray &response)
{
    WriteResponse r;
    // Six body bytes and two CRC bytes are needed. A five-byte exception reply ends here with all
    // fields zero.
    if (response.size() < 8) {
        qDebug() << "read cmd error";
        return r;
    }
    r.address = at(response, 0);
    r.function = at(response, 1);
    r.start = quint16((at(response, 2) << 8) | at(response, 3));
    r.count = quint16((at(response, 4) << 8) | at(response, 5));
    // The top bit of the function code marks an exception reply. The other fields stay filled when
    // this fails, so valid has to be checked first.
    r.valid = rtuCrcValid(response, 6) && !(r.function & 0x80);
    if (!r.valid)
        qDebug() << "read cmd error";
    return r;
}

ModbusRtu::ReadResponse ModbusRtu::parseReadResponse(const QByteArray &response)
{
    ReadResponse r;
    if (response.size() < 4) {
        qDebug() << "read cmd crc error len<4";
        return r;
    }
    r.address = at(response, 0);
    r.function = at(response, 1);
    // In an exception reply this position holds the error code. A code of 2 is taken as two data
    // bytes, which needs 7 bytes in all, so the five-byte reply is refused by the length check.
    const int count = at(response, 2);
    // A byte count that claims more than was received is refused, never read past the buffer.
    if (response.size() < 3 + count + 2) {
        qDebug() << "read cmd crc error len<4";
        return r;
    }
    r.data = response.mid(3, count);
    // The CRC position depends on the byte count, which is why the length was checked before.
    r.valid = rtuCrcValid(response, 3 + count) && !(r.function & 0x80);
    return r;
}
