#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Reading the adapter's status and module-information answers.
namespace BusRecords {

// Stations of a status answer's bitmap (bytes 7..22) in ascending order, station 0 first when
// byte 23 reports modules without a station.
QList<int> stationList(const QByteArray &statusResponse);
// Byte 6 + byte 23, modulo 256.
int moduleTotal(const QByteArray &statusResponse);
// The 66-byte record: 64 payload bytes and two zero bytes.
QByteArray record66(const QByteArray &payload64);
quint16 identCode(const QByteArray &record);
// "#0000" and the product code as four upper-case hexadecimal digits.
QString identText(quint16 code);
QByteArray uuidOf(const QByteArray &record);
bool isInvalidUuid(const QByteArray &uuid);
bool isEndMarker(const QByteArray &uuid);
// The model text of bytes 44..63, up to the first zero byte.
QString modelText(const QByteArray &record);

} // namespace BusRecords
