/*
 * Frees a replaced group map level by level and looks groups up by name or class, giving null
 * without a map or a match.
 */
#include "model/OwnedItemGroups.h"

#include "model/ItemInfo.h"

void OwnedItemGroups::reset(QMap<QString, ItemsInfo *> *groups)
{
    // Passing the map already held frees nothing, because it is stored again below.
    if (m_groups && m_groups != groups) {
        for (ItemsInfo *group : qAsConst(*m_groups)) {
            if (!group)
                continue;
            qDeleteAll(group->items);
            delete group;
        }
        delete m_groups;
    }
    m_groups = groups;
}

ItemsInfo *OwnedItemGroups::byName(const QString &name) const
{
    return m_groups ? m_groups->value(name) : nullptr;
}

ItemsInfo *OwnedItemGroups::byClass(int groupClass) const
{
    if (!m_groups)
        return nullptr;
    for (ItemsInfo *group : qAsConst(*m_groups))
        if (group && group->groupClass == groupClass)
            return group;
    return nullptr;
}
