#pragma once

// What the project tree asks of the adapter tabs to build its menus. The tab widget (or a small
// adapter in front of it) implements it; every query takes a tab index and answers false (0) for an
// index outside the tab list.
class ProjectTreeHost
{
public:
    virtual ~ProjectTreeHost() = default;
    // 1 for a manual adapter without USB device, else 0.
    virtual int isStaticAdapter(int index) const = 0;
    virtual bool isAdapterForced(int index) const = 0;
    // The adapter works on its locally held module list (a manual adapter once its list is loaded).
    virtual bool isLocalConfig(int index) const = 0;
    virtual int adapterCount() const = 0;
};
