/*
 * Copies a module's item groups into plain values inside the callback that inspectGroups runs, so
 * a view can build its pages from the result without touching the live items again.
 */
#include "views/detail/ItemSnapshot.h"

#include "model/Slave.h"

QList<GroupSnapshot> snapshotGroups(const Slave *module)
{
    QList<GroupSnapshot> groups;
    if (!module)
        return groups;
    // Only compared, never followed outside the lock.
    const ItemInfo *controlMode = module->controlModeItem();
    module->inspectGroups([&](const Slave::ItemGroups *map) {
        if (!map)
            return;
        for (auto it = map->constBegin(); it != map->constEnd(); ++it) {
            const ItemsInfo *group = it.value();
            if (!group)
                continue;
            GroupSnapshot g;
            // A group without a name of its own goes by its map key.
            g.name = group->name.isEmpty() ? it.key() : group->name;
            g.groupClass = group->groupClass;
            for (int i = 0; i < group->items.size(); ++i) {
                const ItemInfo *item = group->items.at(i);
                if (!item)
                    continue;
                ItemSnapshot s;
                // The index counts null entries that the copy leaves out: from A, null, B the
                // snapshots carry positions 0 and 2 but sit at 0 and 1 in g.items.
                s.position = i;
                s.style = item->style;
                s.writable = item->writable;
                s.paramType = item->paramType;
                s.name = item->name;
                s.dataTypeName = item->dataTypeName;
                s.bitLength = item->bitLength;
                s.bitAddress = item->bitAddress;
                s.channels = item->channels;
                s.value = item->value;
                s.enumMap = item->enumMap;
                s.isControlMode = item == controlMode;
                g.items.append(s);
            }
            groups.append(g);
        }
    });
    return groups;
}
