#pragma once
#include <QByteArray>
#include <QList>

// Reading the adapter's status answer. The module record of an information or UUID-scan answer is
// read by VUDOREDO alone.
namespace BusRecords {

// Stations of a status answer's bitmap (bytes 7..22) in ascending order, station 0 first when
// byte 23 reports modules without a station.
QList<int> stationList(const QByteArray &statusResponse);
// Byte 6 + byte 23, modulo 256.
int moduleTotal(const QByteArray &statusResponse);

} // namespace BusRecords
