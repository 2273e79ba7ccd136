#pragma once
#include <QByteArray>
#include <QObject>

// Command byte of a frame. Its low four bits identify the command in a response.
enum ZBCommand : quint8 {
    CmdDeviceInfo = 0x20,
    CmdPower = 0x21,
    CmdReadParams = 0x22,
    CmdLeaveForce = 0x23,
    CmdStatus = 0x25,
    CmdUuid = 0x27,
    CmdParam = 0x42,
    CmdConfig = 0x46,
    CmdUuidConfig = 0x47,
    CmdMode = 0x48,
    CmdProcessData = 0x49,
};

// Layout of the 72-byte frame, the same in both directions.
namespace ZBFrame {
constexpr int Size = 72;
constexpr int Head0 = 0, Head1 = 1, Head2 = 2, Command = 3, SubCommand = 4, SubMode = 5;
constexpr int Payload = 6;
constexpr int PayloadSize = 64;
constexpr int CrcHigh = 70, CrcLow = 71;
} // namespace ZBFrame

// CRC-16/MODBUS of `length` bytes from `start`, returned with its two bytes exchanged so that storing
// the value low byte first puts the CRC high byte first, the order the adapter uses.
quint16 calcCrc16(const quint8 *data, quint16 length, quint16 start = 0);
// The CRC of frame bytes 0..69 compared with the CRC stored high byte first in bytes 70..71.
bool frameCrcValid(const QByteArray &frame);

// Builders of every request frame. Stateless; every builder returns exactly 72 bytes.
class ZBProtocol : public QObject
{
    Q_OBJECT
public:
    static ZBProtocol *instance();

    // Copies at most 64 payload bytes to byte 6 on and stores the CRC; a longer payload is cut.
    static QByteArray packFrame(QByteArray frame, const QByteArray &payload = QByteArray());

    static QByteArray buildReadDeviceInfo();
    static QByteArray buildReadPower();
    static QByteArray buildReadParameters();
    static QByteArray buildLeaveForceMode();
    static QByteArray buildReadAdapterStatus();
    static QByteArray buildReadSlaveInfo(int station);
    static QByteArray buildReadNextUuid();
    static QByteArray buildLighting(const QByteArray &uuid);
    // flagsOrIndex goes to byte 4: the BASIC INFO writer passes its flag byte there.
    static QByteArray buildSetParameter(quint8 flagsOrIndex, quint16 value, quint16 guard);
    static QByteArray buildSaveParameters();
    static QByteArray buildSaveConfig();
    static QByteArray buildWriteSlaveConfig(const QByteArray &payload);
    static QByteArray buildWriteConfigData(const QByteArray &payload);
    static QByteArray buildStartUuidScan();
    static QByteArray buildWriteUuidConfig(const QByteArray &payload);
    static QByteArray buildEnterForceMode();
    static QByteArray buildExitConfigMode();
    static QByteArray buildExchangeProcessData(const QByteArray &outputs);

    static QByteArray buildCmd48Plain();
    static QByteArray buildCmd28Sub05();
    static QByteArray buildCmd28ModeEC();
    static QByteArray swapBytePairs(const QByteArray &data);

private:
    static QByteArray build(quint8 command, quint8 sub, quint8 mode, const QByteArray &payload = QByteArray());
    static QByteArray buildGuarded(quint8 command, quint16 guard);
};

// Table-driven CRC-16/MODBUS in Modbus RTU order (low byte first).
class CheckCrc : public QObject
{
    Q_OBJECT
public:
    // Returns the CRC with the byte to send first in the low byte.
    static quint16 crc16(const quint8 *data, int length);
    static quint16 crc16(const QByteArray &data);
    static QByteArray appendCrc(const QByteArray &data);
};

// Modbus RTU request builders and response parsers (kept for serial tools; bounds-checked).
class ModbusRtu : public QObject
{
    Q_OBJECT
public:
    static QByteArray buildReadRequest(quint8 address, quint8 function, quint16 start, quint16 count,
                                       bool withCrc = true);
    static QByteArray buildWriteMultipleRequest(quint8 address, quint8 function, quint16 start,
                                                const QByteArray &data, bool withCrc = true);

    struct WriteResponse
    {
        bool valid = false;
        quint8 address = 0, function = 0;
        quint16 start = 0, count = 0;
    };
    struct ReadResponse
    {
        bool valid = false;
        quint8 address = 0, function = 0;
        QByteArray data;
    };
    static WriteResponse parseWriteResponse(const QByteArray &response);
    static ReadResponse parseReadResponse(const QByteArray &response);
};
