#pragma once
#include "model/ItemInfo.h"

#include <QList>
#include <QMap>
#include <QString>

class Slave;

// What a view needs of one parameter or process-data entry, copied under the module's lock: the
// items themselves change in the adapter's thread.
struct ItemSnapshot
{
    int position = 0; // index in its group, as the module's index-taking operations count
    int style = STYLE_LABEL;
    int writable = 0;
    int paramType = PARAM_OTHER;
    QString name;
    QString dataTypeName;
    int bitLength = 0;
    int bitAddress = 0;
    int channels = 0;
    ItemValue value;
    QMap<int, QString> enumMap;
    bool isControlMode = false; // the control-mode item of the control-mode module
};

struct GroupSnapshot
{
    QString name;
    int groupClass = GROUP_OTHER;
    QList<ItemSnapshot> items;
};

// The module's groups in key order; empty without a model.
QList<GroupSnapshot> snapshotGroups(const Slave *module);
