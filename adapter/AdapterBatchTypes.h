#pragma once
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// One station-number repair task, as the repair dialog hands it to the adapter.
struct RepeatSidTask
{
    QString name;      // the module's type text
    QByteArray uuid;   // 12 bytes; empty for a module without UUID
    int sid = 0;       // the module's station when the list was made
    int targetSid = 0; // the station to give it, 1..128 (0 in a snapshot)
};
using RepeatSidTaskList = QList<RepeatSidTask>;
Q_DECLARE_METATYPE(RepeatSidTask)
Q_DECLARE_METATYPE(RepeatSidTaskList)

// What a CSV batch plan keeps for one matched module.
struct CsvPlanEntry
{
    QByteArray uuid;
    QString typeText;
    QByteArray record; // 22 bytes, the configuration write record
};

// Batch results name a module by its UUID in upper-case hexadecimal.
inline QString uuidText(const QByteArray &uuid)
{
    return QString::fromLatin1(uuid.toHex().toUpper());
}
