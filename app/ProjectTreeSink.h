#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

class ProjectView;
class QTreeWidgetItem;

// The project tree as the shell changes it: one top-level row per tab, in tab order, with the
// modules of that adapter under it.
class ProjectTreeSink
{
public:
    virtual ~ProjectTreeSink() = default;
    virtual int adapterCount() const = 0;
    virtual int currentAdapterIndex() const = 0;
    virtual void addCouplerItem(const QString &name) = 0;
    virtual void renameCouplerItem(int index, const QString &name) = 0;
    virtual QString couplerText(int index) const = 0;
    virtual QTreeWidgetItem *addSlaveItem(const QString &text, int adapterIndex, int sid, const QByteArray &uuid) = 0;
    virtual int slaveItemCount(int adapterIndex) const = 0;
    virtual void clearSlaveItems(int adapterIndex) = 0;
    // A refresh of an adapter's module rows in place (see ProjectView): rows whose UUID is not
    // listed go, each module's row is put at its position, and rows from `count` on go.
    virtual void keepSlaveItems(int adapterIndex, const QList<QByteArray> &uuids) = 0;
    virtual QTreeWidgetItem *placeSlaveItem(const QString &text, int adapterIndex, int position, int sid,
                                            const QByteArray &uuid) = 0;
    virtual void trimSlaveItems(int adapterIndex, int count) = 0;
    // Also moves the selected index with its adapter (none when that adapter is removed).
    virtual void removeCouplerItem(int index) = 0;
    // A module's caption after its status changed (text and 0xAARRGGBB colour).
    virtual void setSlaveCaption(int adapterIndex, const QByteArray &uuid, const QString &text, quint32 rgba) = 0;
};

// The project tree widget behind the sink.
class ProjectViewSink : public ProjectTreeSink
{
public:
    explicit ProjectViewSink(ProjectView *view) : m_view(view) {}
    ProjectView *view() const { return m_view; }
    int adapterCount() const override;
    int currentAdapterIndex() const override;
    void addCouplerItem(const QString &name) override;
    void renameCouplerItem(int index, const QString &name) override;
    QString couplerText(int index) const override;
    QTreeWidgetItem *addSlaveItem(const QString &text, int adapterIndex, int sid, const QByteArray &uuid) override;
    int slaveItemCount(int adapterIndex) const override;
    void clearSlaveItems(int adapterIndex) override;
    void keepSlaveItems(int adapterIndex, const QList<QByteArray> &uuids) override;
    QTreeWidgetItem *placeSlaveItem(const QString &text, int adapterIndex, int position, int sid,
                                    const QByteArray &uuid) override;
    void trimSlaveItems(int adapterIndex, int count) override;
    void removeCouplerItem(int index) override;
    void setSlaveCaption(int adapterIndex, const QByteArray &uuid, const QString &text, quint32 rgba) override;

private:
    ProjectView *m_view;
};

namespace ShellTree {
// The tree of the running program (null before the main window exists).
ProjectTreeSink *current();
void setCurrent(ProjectTreeSink *tree);
} // namespace ShellTree
