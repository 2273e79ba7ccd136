#pragma once
#include <QByteArray>
#include <QtGlobal>

// Commands of the adapter's upgrade protocol (byte 2 of an upgrade report).
enum UpgradeCommand : quint8 {
    UpgQueryInfo = 0xB0,
    UpgEnter = 0xA0,
    UpgStart = 0xA7,
    UpgPrepare = 0xA1,
    UpgBlockAddress = 0xA2,
    UpgBlockData = 0xA3,
    UpgEndWrite = 0xA4,
    UpgConfirm = 0xA5,
    UpgRestart = 0xA6,
};

// One 65-byte upgrade output report: report id 0, marker 0x5A, the command, its arguments.
// Replies are read as 65 bytes whose byte 0 is the device's first byte (the marker).
struct UpgradeReport
{
    static constexpr int Size = 65;
    static constexpr quint8 Marker = 0x5A;
    static constexpr int MaxDataBytes = Size - 5;

    explicit UpgradeReport(UpgradeCommand command);
    // Commands that carry a 32-bit address in bytes 3 to 6, most significant first.
    static UpgradeReport withAddress(UpgradeCommand command, quint32 address);
    // One 0xA3 piece: byte 3 = 0, byte 4 = n, then the n data bytes (at most MaxDataBytes are sent).
    static UpgradeReport blockData(const QByteArray &data);

    const uchar *data() const { return reinterpret_cast<const uchar *>(bytes.constData()); }
    QByteArray bytes;

    // A reply matches a command when it carries the marker and echoes the command; it is accepted
    // with the status FF 00 and refused with 00 FF.
    static bool matches(const QByteArray &reply, UpgradeCommand command);
    static bool isAccepted(const QByteArray &reply, UpgradeCommand command);
    static bool isRefused(const QByteArray &reply, UpgradeCommand command);
    // Four bytes from offset, most significant first; 0 when the reply is too short.
    static quint32 addressAt(const QByteArray &reply, int offset);
};
