/*
 * Re-reads the INI file on each call, relative to the process's current working directory.
 */
#include "widgets/dialogs/SetConfig.h"

#include <QSettings>

quint32 SetConfig::getVersion()
{
    const QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    bool ok = false;
    const quint32 v = settings.value(QStringLiteral("version")).toUInt(&ok);
    return ok ? v : 0;
}
