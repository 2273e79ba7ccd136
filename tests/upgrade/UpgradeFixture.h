#pragma once
#include "comm/Timings.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

// What the upgrade tests share: the adapter's identity, short waits, and firmware packages built in
// the test with a CRC-32 computed bit by bit, independently of the table-driven one under test.
namespace UpgradeFixture {

constexpr ushort Vid = 0x2E3C;
constexpr ushort Pid = 0xAF01;
inline const QString Serial = QStringLiteral("A1B2C3D4E5F6");

inline Timings shortTimings(int beforeAckWriteMs, int readTimeoutMs, int afterRestartMs = 20)
{
    Timings t;
    t.upgradeBeforeAckWriteMs = beforeAckWriteMs;
    t.upgradeReadTimeoutMs = readTimeoutMs;
    t.upgradeAfterRestartMs = afterRestartMs;
    return t;
}

inline quint32 referenceCrc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray patternBody(int size, int seed = 3)
{
    QByteArray body(size, '\0');
    for (int i = 0; i < size; ++i)
        body[i] = char((i * 7 + seed + (i >> 8)) & 0xFF);
    return body;
}

// A package whose body CRC covers the first crcBytes body bytes and whose length field says length.
inline QByteArray makePackage(const QByteArray &body, quint32 length, int crcBytes,
                              const QByteArray &category = "VUD-ADAPTER", const QByteArray &nameVersion = "APP 1.2.3")
{
    QByteArray header(96, '\0');
    const auto put = [&header](int offset, int size, const QByteArray &text) {
        header.replace(offset, std::min<int>(size, text.size()), text.left(size));
    };
    put(0, 4, "QPK1");
    put(4, 8, "\x11\x22\x33\x44\x55\x66\x77\x88");
    put(12, 16, category);
    put(28, 24, nameVersion);
    put(52, 24, "not read by the tool....");
    put(80, 8, "\xAA\xBB\xCC\xDD\xEE\xFF\x01\x02");
    const auto putWord = [&header](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            header[offset + i] = char((value >> (8 * i)) & 0xFF);
    };
    putWord(76, referenceCrc32(body.left(crcBytes)));
    putWord(88, length);
    putWord(92, referenceCrc32(header.left(92)));
    return header + body;
}

inline QByteArray makePackage(const QByteArray &body)
{
    return makePackage(body, quint32(body.size()), body.size());
}

} // namespace UpgradeFixture
