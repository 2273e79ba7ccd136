/*
 * Shows adapters as top-level rows with their modules below, and turns presses and menu choices
 * into signals. The link to the tabs is position alone: a row's top-level index is sent as the tab
 * index, so rows must be added and removed in step with the tabs. Module rows are found by the
 * UUID stored in them. Menus work from the tree's current item, which is therefore cleared after
 * use, while the selected adapter is remembered separately in m_currentAdapterIndex.
 */
#include "app/trees/ProjectView.h"

#include "app/trees/ProjectTreeHost.h"
#include "ui_ProjectView.h"

#include <QAction>
#include <QCursor>
#include <QDebug>
#include <QFont>
#include <QMenu>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace {

// Written into KindColumn when a row is created and compared in onMenuRequested to choose the
// menu.
const QString CouplerKind = QStringLiteral("coupler");
const QString SlaveKind = QStringLiteral("slave");
// Also serves as a mark: describeSlaveItem recognises its own warning colour by comparing with
// this value.
const QColor UnsetColour(221, 34, 34);

QFont treeFont(bool bold)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

QIcon imageIcon(const char *name)
{
    return QIcon(QStringLiteral(":/image/") + QLatin1String(name));
}

} // namespace

ProjectView::ProjectView(QWidget *parent) : QWidget(parent), ui(new Ui::ProjectView)
{
    ui->setupUi(this);
    connect(ui->treeWidget, &QTreeWidget::itemDoubleClicked, this, &ProjectView::onItemDoubleClick);
    // itemPressed is sent for any mouse button, so a right click first selects the adapter or
    // module through onHomeAdapter and then asks for the menu.
    connect(ui->treeWidget, &QTreeWidget::itemPressed, this, &ProjectView::onHomeAdapter);
    // Sent only while the tree's context menu policy is Qt::CustomContextMenu.
    connect(ui->treeWidget, &QTreeWidget::customContextMenuRequested, this, &ProjectView::onMenuRequested);
}

ProjectView::~ProjectView()
{
    delete ui;
}

QTreeWidget *ProjectView::tree() const
{
    return ui->treeWidget;
}

QTreeWidgetItem *ProjectView::adapterItem(int index) const
{
    // Takes any number, -1 included; callers test for null instead of checking the range
    // themselves.
    if (index < 0 || index >= ui->treeWidget->topLevelItemCount())
        return nullptr;
    return ui->treeWidget->topLevelItem(index);
}

int ProjectView::adapterCount() const
{
    return ui->treeWidget->topLevelItemCount();
}

void ProjectView::clearCurrent()
{
    ui->treeWidget->setCurrentIndex(QModelIndex());
}

void ProjectView::addCouplerItem(const QString &name)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setIcon(0, imageIcon("adapter.png"));
    item->setFont(0, treeFont(true));
    item->setSizeHint(0, QSize(std::max(0, ui->treeWidget->width() - 120), 33));
    item->setData(KindColumn, Qt::DecorationRole, CouplerKind);
    ui->treeWidget->addTopLevelItem(item);
    // Leaves no row current, so a new adapter does not become the target of a menu by itself.
    clearCurrent();
}

void ProjectView::renameCouplerItem(int adapterIndex, const QString &name)
{
    if (QTreeWidgetItem *item = adapterItem(adapterIndex))
        item->setText(0, name);
}

QTreeWidgetItem *ProjectView::newSlaveItem() const
{
    auto *item = new QTreeWidgetItem;
    item->setIcon(0, imageIcon("mslave.png"));
    item->setFont(0, treeFont(false));
    item->setSizeHint(0, QSize(100, 30));
    item->setData(KindColumn, Qt::DecorationRole, SlaveKind);
    return item;
}

void ProjectView::describeSlaveItem(QTreeWidgetItem *item, const QString &text, int station, const QByteArray &uuid)
{
    // Station 0 replaces the given text with the "not set" caption and turns the row red. When a
    // row becomes valid again, the colour is removed only if it is exactly that red, so another
    // colour given by setSlaveCaption stays.
    item->setText(0, station == 0 ? tr("未设定") : text);
    // "?" marks the model text of a module the library does not describe.
    if (station == 0 || text.contains(QLatin1Char('?')))
        item->setForeground(0, UnsetColour);
    else if (item->data(0, Qt::ForegroundRole).value<QBrush>().color() == UnsetColour)
        item->setData(0, Qt::ForegroundRole, QVariant());
    item->setData(ModuleDataColumn, Qt::DecorationRole, station);
    // A QTreeWidgetItem keeps one value for the edit and display roles, so the UUID is also the
    // display text of this column. The station is kept apart from it in the decoration role.
    item->setData(ModuleDataColumn, Qt::EditRole, uuid);
}

QTreeWidgetItem *ProjectView::addSlaveItem(const QString &text, int adapterIndex, int station,
                                           const QByteArray &uuid)
{
    QTreeWidgetItem *parent = adapterItem(adapterIndex);
    if (!parent)
        return nullptr;
    QTreeWidgetItem *item = newSlaveItem();
    describeSlaveItem(item, text, station, uuid);
    parent->addChild(item);
    return item;
}

void ProjectView::clearSlaveItems(int adapterIndex)
{
    QTreeWidgetItem *parent = adapterItem(adapterIndex);
    if (!parent)
        return;
    // Detaches all modules in one step, then deletes them; the adapter row itself stays.
    const QList<QTreeWidgetItem *> children = parent->takeChildren();
    for (QTreeWidgetItem *child : children)
        deleteTreeItem(child);
}

void ProjectView::keepSlaveItems(int adapterIndex, const QList<QByteArray> &uuids)
{
    QTreeWidgetItem *parent = adapterItem(adapterIndex);
    if (!parent)
        return;
    const QSet<QByteArray> kept(uuids.cbegin(), uuids.cend());
    // Runs from the end because taking a row shifts those after it: with rows 0 to 2, removing row
    // 1 moves row 2 to 1, which has already been checked.
    for (int i = parent->childCount() - 1; i >= 0; --i)
        if (!kept.contains(parent->child(i)->data(ModuleDataColumn, Qt::EditRole).toByteArray()))
            deleteTreeItem(parent->takeChild(i));
}

QTreeWidgetItem *ProjectView::placeSlaveItem(const QString &text, int adapterIndex, int position, int station,
                                             const QByteArray &uuid)
{
    QTreeWidgetItem *parent = adapterItem(adapterIndex);
    if (!parent || position < 0)
        return nullptr;
    const auto uuidAt = [parent](int i) { return parent->child(i)->data(ModuleDataColumn, Qt::EditRole).toByteArray(); };
    // The cheap case first: a row already in place is reused without being moved, so it keeps its
    // selection.
    QTreeWidgetItem *item = position < parent->childCount() && uuidAt(position) == uuid ? parent->child(position) : nullptr;
    if (!item) {
        // Looks only below the wanted position. A refresh that places 0, 1, 2 in turn thus never
        // pulls away a row it has already placed, even when a UUID occurs twice. Example: with
        // rows A, B, C, placing C at 0 finds it at 2 and gives C, A, B.
        for (int i = position + 1; i < parent->childCount() && !item; ++i)
            if (uuidAt(i) == uuid)
                item = parent->takeChild(i);
        if (!item)
            item = newSlaveItem();
        // A position past the end is cut to an append: position 5 with 2 rows inserts at 2, so
        // positions should be placed in ascending order without gaps.
        parent->insertChild(qMin(position, parent->childCount()), item);
    }
    describeSlaveItem(item, text, station, uuid);
    return item;
}

void ProjectView::trimSlaveItems(int adapterIndex, int count)
{
    QTreeWidgetItem *parent = adapterItem(adapterIndex);
    if (!parent)
        return;
    // A negative count acts as 0 and removes every module row; a count at or above the present
    // number removes none.
    while (parent->childCount() > qMax(0, count))
        deleteTreeItem(parent->takeChild(parent->childCount() - 1));
}

void ProjectView::setSlaveCaption(int adapterIndex, const QByteArray &uuid, const QString &text, quint32 rgba)
{
    QTreeWidgetItem *parent = adapterItem(adapterIndex);
    if (!parent)
        return;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem *item = parent->child(i);
        // The first row with this UUID is changed and the search ends; without a match nothing
        // happens. Station and UUID of the row are left as they are.
        if (item->data(ModuleDataColumn, Qt::EditRole).toByteArray() != uuid)
            continue;
        item->setText(0, text);
        item->setForeground(0, QColor::fromRgba(rgba));
        return;
    }
}

void ProjectView::deleteTreeItem(QTreeWidgetItem *item)
{
    // Works from the leaves up. Callers first take the item out of the tree and must not use the
    // pointer afterwards.
    const QList<QTreeWidgetItem *> children = item->takeChildren();
    for (QTreeWidgetItem *child : children)
        deleteTreeItem(child);
    delete item;
}

void ProjectView::onRemoveCouplerItem(int index)
{
    QTreeWidgetItem *item = adapterItem(index);
    if (!item)
        return;
    // Later adapters move up by one, as the tabs do. With adapter 3 selected, removing 1 makes the
    // selection 2.
    deleteTreeItem(ui->treeWidget->takeTopLevelItem(index));
    // The selection follows its adapter; a removed one leaves nothing selected.
    if (m_currentAdapterIndex == index)
        m_currentAdapterIndex = -1;
    else if (m_currentAdapterIndex > index)
        --m_currentAdapterIndex;
}

void ProjectView::followAdapter(int index)
{
    QTreeWidgetItem *row = adapterItem(index);
    // An index without a row is stored as -1, not as given.
    m_currentAdapterIndex = row ? index : -1;
    QTreeWidgetItem *current = ui->treeWidget->currentItem();
    if (row && current && (current == row || current->parent() == row))
        return;
    // A current item of another adapter would open that adapter's menu on a right click elsewhere.
    clearCurrent();
    ui->treeWidget->clearSelection();
    // Selecting highlights the row without making it current, so the current item stays empty
    // until a row is pressed.
    if (row)
        row->setSelected(true);
}

void ProjectView::onHomeAdapter(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    if (!item->parent()) {
        const int p = ui->treeWidget->indexOfTopLevelItem(item);
        // Directly connected slots run before the index is stored below, so they may still read
        // the earlier one from currentAdapterIndex().
        emit sigSetCurrentAdapter(p);
        m_currentAdapterIndex = p;
        return;
    }
    const int p = ui->treeWidget->indexOfTopLevelItem(item->parent());
    // Station and UUID are copied out before the signal, and the item is not touched after it, so
    // a slot may rebuild the rows.
    const int station = item->data(ModuleDataColumn, Qt::DecorationRole).toInt();
    const QByteArray uuid = item->data(ModuleDataColumn, Qt::EditRole).toByteArray();
    qDebug() << "slave id:" << station;
    emit sigShowSlave(p, station, uuid);
    m_currentAdapterIndex = p;
}

void ProjectView::onItemDoubleClick(QTreeWidgetItem *, int) {}

// ---- menus ----

void ProjectView::onMenuRequested(const QPoint &)
{
    qDebug() << "ProjectView menu requested";
    // The menu follows the current item, not the point of the request; a right press on a row has
    // made that row current by then.
    QTreeWidgetItem *item = ui->treeWidget->currentItem();
    if (!item) {
        showMenu(buildEmptyAreaMenu());
        clearCurrent();
        return;
    }
    const QString kind = item->data(KindColumn, Qt::DecorationRole).toString();
    if (kind == CouplerKind) {
        onShowCouplerMenu(item->text(0));
    } else if (kind == SlaveKind && item->parent()) {
        const int p = ui->treeWidget->indexOfTopLevelItem(item->parent());
        // Module rows get a menu only under a manual adapter; without a host there is none.
        if (m_host && m_host->isStaticAdapter(p))
            onShowSlaveMenu(p);
    }
    // The next right click on empty space then gets the scan menu. The open menu does not need the
    // current item, since its actions hold their own index and UUID.
    clearCurrent();
}

void ProjectView::onShowCouplerMenu(QString)
{
    // The position is taken from the current item, so that must still be the adapter row here; a
    // module row is refused.
    QTreeWidgetItem *item = ui->treeWidget->currentItem();
    if (!item || item->parent())
        return;
    showMenu(buildCouplerMenu(ui->treeWidget->indexOfTopLevelItem(item)));
}

void ProjectView::onShowSlaveMenu(int index)
{
    QTreeWidgetItem *item = ui->treeWidget->currentItem();
    if (!item)
        return;
    QMenu *menu = buildSlaveMenu(index, item->data(ModuleDataColumn, Qt::EditRole).toByteArray());
    // An empty menu would never be shown and hidden, so the deferred deletion in showMenu would
    // not reach it; it is deleted here.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    showMenu(menu);
}

void ProjectView::showMenu(QMenu *menu)
{
    // Triggered actions run before the deferred deletion.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(QCursor::pos());
}

QMenu *ProjectView::buildCouplerMenu(int p)
{
    // Both states are read once, so an open menu does not follow later changes. Without a host
    // both are false, which gives the menu of an unforced USB adapter.
    const bool forced = m_host && m_host->isAdapterForced(p);
    const bool local = m_host && m_host->isLocalConfig(p);
    auto *menu = new QMenu(ui->treeWidget);
    const auto add = [this](QMenu *into, const char *text, const char *icon, bool disabled,
                            std::function<void()> call) {
        // The action belongs to the menu it is put into and goes with it. The view is the context
        // of the connection, so no call runs after the view is gone.
        auto *action = new QAction(imageIcon(icon), tr(text), into);
        action->setEnabled(!disabled);
        connect(action, &QAction::triggered, this, std::move(call));
        into->addAction(action);
    };

    if (local)
        add(menu, "添加从站模块", "create.png", forced, [this, p] { emit sigOpenCreateSlaveDialog(p); });
    if (!local) {
        add(menu, "重新加载从站", "update.png", forced, [this, p] { emit sigGetAdapterSlave(p, 0); });
        add(menu, "配置重复站号", "uallocation.png", forced, [this, p] { emit sigAutoSetAdapterDI(p); });
        menu->addSeparator();
        add(menu, "自动分配地址", "auto.png", forced, [this, p] { emit sigAutoAssignAddress(p); });
    }
    auto *exportMenu = new QMenu(tr("导出组态配置"), menu);
    exportMenu->setIcon(imageIcon("dload.png"));
    add(exportMenu, "常规导出CSV", "execl.png", false, [this, p] { emit sigExportCsv(p, false); });
    add(exportMenu, "带UID导出CSV", "macexecl.png", false, [this, p] { emit sigExportCsv(p, true); });
    // Export is blocked as a whole while forced, which is why the two entries inside are added as
    // enabled.
    menu->addMenu(exportMenu)->setEnabled(!forced);
    add(menu, "导入组态配置", "upload.png", forced, [this, p] { emit sigImportCsv(p); });
    if (!local) {
        add(menu, "下载组态配置", "dload1.svg", forced, [this, p] { emit sigDownloadConfig(p); });
        add(menu, "循环时间计算", "wait.png", forced, [this, p] { emit sigOpenLoopTimeDialog(p); });
        menu->addSeparator();
        // These two take opposite conditions, so just one of them can be chosen at a time.
        add(menu, "强制", "force.png", forced, [this, p] { emit sigSetForceMode(p, true); });
        add(menu, "取消强制", "uforce.png", !forced, [this, p] { emit sigSetForceMode(p, false); });
    }
    menu->addSeparator();
    // Removal is disabled while forced; force mode has to be left first.
    add(menu, "删除", "del.png", forced, [this, p] { emit sigRemoveAdapter(p); });
    return menu;
}

QMenu *ProjectView::buildSlaveMenu(int p, const QByteArray &uuid)
{
    auto *menu = new QMenu(ui->treeWidget);
    if (m_host && m_host->isLocalConfig(p)) {
        auto *action = new QAction(imageIcon("del.png"), tr("删除从站模块"), menu);
        // The UUID is captured by value, so the action still names its module after the rows have
        // been rebuilt or reordered.
        connect(action, &QAction::triggered, this, [this, p, uuid] { emit sigRemoveStaticSlave(p, uuid); });
        menu->addAction(action);
    }
    return menu;
}

QMenu *ProjectView::buildEmptyAreaMenu()
{
    auto *menu = new QMenu(ui->treeWidget);
    auto *action = new QAction(imageIcon("create.svg"), tr("扫描适配器"), menu);
    // Signal to signal: the choice is passed on directly, without the checked flag of triggered.
    connect(action, &QAction::triggered, this, &ProjectView::sigCreaterAdapter);
    menu->addAction(action);
    return menu;
}
