/*
 * Sorts modules into class groups by using the device type number as an array index. All groups
 * are created first, filled in map order, and then either handed to the library item or deleted.
 */
#include "tools/LibraryTree.h"

#include <QTreeWidgetItem>

namespace LibraryTree {

void appendClassGroups(QTreeWidgetItem *library, const QMap<QString, ZarnBaseXML::ModulePtr> &modules,
                       int identColumn)
{
    // The order must match the numbers isDeviceType returns, since that number picks the group.
    static const char *const classes[] = {"DI", "DO", "DIO", "DIDO", "AI", "AO", "AIO", "AIAO"};
    constexpr int groupCount = DEVICE_UNDEFINED;
    QTreeWidgetItem *groups[groupCount];
    for (int i = 0; i < groupCount; ++i) {
        groups[i] = new QTreeWidgetItem();
        groups[i]->setText(0, QString::fromLatin1(classes[i]));
        groups[i]->setSizeHint(0, QSize(100, 28));
    }
    for (const ZarnBaseXML::ModulePtr &module : modules) {
        if (!module)
            continue;
        const int type = ZarnBaseXML::isDeviceType(module->moduleClass);
        if (type < 0 || type >= groupCount)
            continue;
        auto *row = new QTreeWidgetItem(groups[type]);
        row->setText(0, module->typeText);
        if (identColumn >= 0)
            row->setText(identColumn, module->moduleIdent);
        row->setSizeHint(0, QSize(100, 25));
    }
    // The groups have no parent until addChild() passes them to the library, so empty ones must be
    // deleted here.
    for (QTreeWidgetItem *group : groups) {
        if (group->childCount() > 0)
            library->addChild(group);
        else
            delete group;
    }
}

} // namespace LibraryTree
