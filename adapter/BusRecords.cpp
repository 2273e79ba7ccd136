/*
 * Decodes stations and module count from a status answer; bytes past its end read as 0.
 */
#include "adapter/BusRecords.h"


namespace BusRecords {

namespace {
quint8 at(const QByteArray &b, int i) { return i < b.size() ? quint8(b[i]) : 0; }
} // namespace

QList<int> stationList(const QByteArray &r)
{
    QList<int> stations;
    if (at(r, 23) != 0)
        stations.append(0);
    // Bit j of byte 7 + i is station 8 * i + j + 1: 0x05 in byte 8 gives 9 and 11.
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 8; ++j)
            if (at(r, 7 + i) & (1 << j))
                stations.append(8 * i + j + 1);
    return stations;
}

int moduleTotal(const QByteArray &r)
{
    return (at(r, 6) + at(r, 23)) & 0xFF;
}

} // namespace BusRecords
