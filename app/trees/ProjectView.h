#pragma once
#include <QByteArray>
#include <QString>
#include <QWidget>

class ProjectTreeHost;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class ProjectView;
}

// The project tree: one top-level item per adapter tab, in tab order, and under it one item per
// module. It owns no adapter or module; the session controllers fill it, and everything it asks of
// the tabs goes out as a signal carrying the adapter's tab index (its top-level position).
class ProjectView : public QWidget
{
    Q_OBJECT
public:
    // Column 2 (decoration role) tells adapter items from module items.
    static constexpr int KindColumn = 2;
    // Column 1 of a module item: station (decoration role) and UUID (edit role).
    static constexpr int ModuleDataColumn = 1;

    explicit ProjectView(QWidget *parent = nullptr);
    ~ProjectView() override;

    // The queries the menus need; not owned. Without a host every query answers false.
    void setHost(ProjectTreeHost *host) { m_host = host; }
    QTreeWidget *tree() const;

    // Appended when the adapter's tab is created, so the position always equals the tab index.
    void addCouplerItem(const QString &name);
    // The adapter's display name once its first module list arrived.
    void renameCouplerItem(int adapterIndex, const QString &name);
    // Null when no adapter item exists at adapterIndex.
    QTreeWidgetItem *addSlaveItem(const QString &text, int adapterIndex, int station, const QByteArray &uuid);
    void clearSlaveItems(int adapterIndex);
    // A refresh of the adapter's module rows in place: keep drops the rows whose UUID is not
    // listed, place puts the module's row at `position` (the row it had, moved if need be, or a
    // new one) and writes its text, and trim drops the rows from `count` on.
    void keepSlaveItems(int adapterIndex, const QList<QByteArray> &uuids);
    QTreeWidgetItem *placeSlaveItem(const QString &text, int adapterIndex, int position, int station,
                                    const QByteArray &uuid);
    void trimSlaveItems(int adapterIndex, int count);
    // A module's own caption change (text and 0xAARRGGBB colour), found by its UUID.
    void setSlaveCaption(int adapterIndex, const QByteArray &uuid, const QString &text, quint32 rgba);
    int adapterCount() const;
    int currentAdapterIndex() const { return m_currentAdapterIndex; }

    // The menus, built for the adapter at position p (the caller owns them).
    QMenu *buildCouplerMenu(int p);
    QMenu *buildSlaveMenu(int p, const QByteArray &uuid);
    QMenu *buildEmptyAreaMenu();

public slots:
    // The adapter whose tab is now in front becomes the selected one; a selection already inside
    // that adapter (its row or one of its modules) stays. -1 selects nothing.
    void followAdapter(int index);
    void onRemoveCouplerItem(int index);
    void onHomeAdapter(QTreeWidgetItem *item, int column);
    void onItemDoubleClick(QTreeWidgetItem *item, int column);
    void onMenuRequested(const QPoint &point);
    void onShowCouplerMenu(QString name);
    void onShowSlaveMenu(int index);

signals:
    void sigCreaterAdapter();
    // A press on an adapter item, or on a module item of that adapter.
    void sigSetCurrentAdapter(int index);
    void sigShowSlave(int index, int sid, QByteArray uuid);
    // One signal per menu entry, each with the adapter position taken when the menu was built.
    void sigOpenCreateSlaveDialog(int index);
    void sigGetAdapterSlave(int index, int mode);
    void sigAutoSetAdapterDI(int index);
    void sigAutoAssignAddress(int index);
    void sigExportCsv(int index, bool withUid);
    void sigImportCsv(int index);
    void sigDownloadConfig(int index);
    void sigOpenLoopTimeDialog(int index);
    void sigSetForceMode(int index, bool on);
    void sigRemoveAdapter(int index);
    void sigRemoveStaticSlave(int index, QByteArray uuid);

private:
    QTreeWidgetItem *adapterItem(int index) const;
    QTreeWidgetItem *newSlaveItem() const;
    static void describeSlaveItem(QTreeWidgetItem *item, const QString &text, int station, const QByteArray &uuid);
    void deleteTreeItem(QTreeWidgetItem *item);
    // Shows the menu at the cursor without blocking; it is deleted once it closes.
    void showMenu(QMenu *menu);
    void clearCurrent();

    Ui::ProjectView *ui;
    ProjectTreeHost *m_host = nullptr;
    int m_currentAdapterIndex = -1;
};
