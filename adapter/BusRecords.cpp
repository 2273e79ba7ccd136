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

QByteArray record66(const QByteArray &payload64)
{
    QByteArray r = payload64.left(64);
    r.append(QByteArray(66 - r.size(), '\0'));
    return r;
}

quint16 identCode(const QByteArray &record)
{
    return quint16(at(record, 8) | (at(record, 9) << 8));
}

QString identText(quint16 code)
{
    return QStringLiteral("#0000") + QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
}

QByteArray uuidOf(const QByteArray &record)
{
    return record.mid(32, 12);
}

bool isEndMarker(const QByteArray &uuid)
{
    return uuid.size() == 12 && uuid.count('\0') == 12;
}

bool isInvalidUuid(const QByteArray &uuid)
{
    return isEndMarker(uuid) || (uuid.size() == 12 && uuid.count(char(0xFF)) == 12);
}

QString modelText(const QByteArray &record)
{
    QByteArray text = record.mid(44, 20);
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return QString::fromUtf8(text);
}

} // namespace BusRecords
