#pragma once
#include <QMetaType>
#include <QString>
#include <QStringList>

// One row of the adapter's BASIC INFO.
struct AdapterParam
{
    int kind = 0; // 1 choice, 2 integer, 0 text
    int value = 0;
    int index = 0;
    QString name;
    QString text;
    QStringList options;
};
Q_DECLARE_METATYPE(AdapterParam)
