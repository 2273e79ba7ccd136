#pragma once
#include <QMap>
#include <QString>

class ItemsInfo;

// Owns a group map made by the device library's group builder, with its groups and items, for as
// long as a window shows them; replacing or destroying it frees the previous map.
class OwnedItemGroups
{
public:
    OwnedItemGroups() = default;
    explicit OwnedItemGroups(QMap<QString, ItemsInfo *> *groups) : m_groups(groups) {}
    ~OwnedItemGroups() { reset(); }
    OwnedItemGroups(const OwnedItemGroups &) = delete;
    OwnedItemGroups &operator=(const OwnedItemGroups &) = delete;

    void reset(QMap<QString, ItemsInfo *> *groups = nullptr);
    ItemsInfo *byName(const QString &name) const;
    ItemsInfo *byClass(int groupClass) const;

private:
    QMap<QString, ItemsInfo *> *m_groups = nullptr;
};
