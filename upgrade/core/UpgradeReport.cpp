/*
 * Builds the 65-byte reports of the upgrade exchange and reads status and addresses out of the
 * replies. The two layouts differ by one byte: a report has its id at byte 0 and the marker at
 * byte 1, while a reply starts with the marker, so its command is byte 1 and its status bytes 2
 * and 3.
 */
#include "upgrade/core/UpgradeReport.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

UpgradeReport::UpgradeReport(UpgradeCommand command) : bytes(Size, '\0')
{
    bytes[1] = char(Marker);
    bytes[2] = char(command);
}

UpgradeReport UpgradeReport::withAddress(UpgradeCommand command, quint32 address)
{
    UpgradeReport report(command);
    qToBigEndian<quint32>(address, report.bytes.data() + 3);
    return report;
}

UpgradeReport UpgradeReport::blockData(const QByteArray &data)
{
    UpgradeReport report(UpgBlockData);
    // Longer data is cut without notice, so the caller splits it: a 1024-byte block takes 17
    // pieces of 60 bytes and one of 4.
    const int n = std::min(int(data.size()), MaxDataBytes);
    report.bytes[4] = char(n);
    std::memcpy(report.bytes.data() + 5, data.constData(), size_t(n));
    return report;
}

bool UpgradeReport::matches(const QByteArray &reply, UpgradeCommand command)
{
    return reply.size() >= 2 && quint8(reply[0]) == Marker && quint8(reply[1]) == command;
}

bool UpgradeReport::isAccepted(const QByteArray &reply, UpgradeCommand command)
{
    return matches(reply, command) && reply.size() >= 4 && quint8(reply[2]) == 0xFF && quint8(reply[3]) == 0x00;
}

bool UpgradeReport::isRefused(const QByteArray &reply, UpgradeCommand command)
{
    return matches(reply, command) && reply.size() >= 4 && quint8(reply[2]) == 0x00 && quint8(reply[3]) == 0xFF;
}

quint32 UpgradeReport::addressAt(const QByteArray &reply, int offset)
{
    if (offset < 0 || reply.size() < offset + 4)
        return 0;
    return qFromBigEndian<quint32>(reply.constData() + offset);
}
