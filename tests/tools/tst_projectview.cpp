/*
 * Checks the project tree, in which top-level rows are adapters and their children are modules. An
 * adapter is known by its row position, which is also the index of its tab; a module is known by
 * its UUID bytes. The view asks a ProjectTreeHost about the state of a tab when it builds a menu,
 * and answers user actions with signals that carry the index. The tests put FakeHost on the asking
 * side and Recorder on the signal side, so a test compares plain text lists instead of real tabs.
 */
#include "app/trees/ProjectTreeHost.h"
#include "app/trees/ProjectView.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Answers the tree's questions from a table, one entry per tab.
struct FakeHost : ProjectTreeHost
{
    // Brace lists such as {true, false, true} fill these in declaration order: manual, forced,
    // local.
    struct Tab
    {
        bool manual = false;
        bool forced = false;
        bool local = false;
    };
    QList<Tab> tabs;

    // The index is checked before the list is read, so a tab that does not exist counts as neither
    // manual, forced nor local.
    int isStaticAdapter(int index) const override { return valid(index) && tabs[index].manual ? 1 : 0; }
    bool isAdapterForced(int index) const override { return valid(index) && tabs[index].forced; }
    bool isLocalConfig(int index) const override { return valid(index) && tabs[index].local; }
    int adapterCount() const override { return tabs.size(); }
    bool valid(int index) const { return index >= 0 && index < tabs.size(); }
};

const QByteArray UuidA = QByteArray::fromHex("0102030405060708090a0b0c");
// Bytes that are no UTF-8 must reach the tabs unchanged.
const QByteArray UuidBinary = QByteArray::fromHex("ff80c3000102fe7f41424344");

// Every request the tree sends to the tabs, as text.
class Recorder : public QObject
{
public:
    QStringList calls;
    explicit Recorder(ProjectView &view)
    {
        const auto log = [this](const QString &call) { calls << call; };
        connect(&view, &ProjectView::sigCreaterAdapter, this, [log] { log("create"); });
        connect(&view, &ProjectView::sigSetCurrentAdapter, this, [log](int i) { log(QString("current %1").arg(i)); });
        // The UUID is logged as hex because its raw bytes may not survive a conversion to text; a
        // lost or changed byte then shows up in the comparison.
        connect(&view, &ProjectView::sigShowSlave, this, [log](int i, int sid, QByteArray uuid) {
            log(QString("showSlave %1 %2 %3").arg(i).arg(sid).arg(QString::fromLatin1(uuid.toHex())));
        });
        connect(&view, &ProjectView::sigOpenCreateSlaveDialog, this, [log](int i) { log(QString("createSlave %1").arg(i)); });
        connect(&view, &ProjectView::sigGetAdapterSlave, this, [log](int i, int mode) {
            log(QString("reload %1 %2").arg(i).arg(mode));
        });
        connect(&view, &ProjectView::sigAutoSetAdapterDI, this, [log](int i) { log(QString("repair %1").arg(i)); });
        connect(&view, &ProjectView::sigAutoAssignAddress, this, [log](int i) { log(QString("addresses %1").arg(i)); });
        connect(&view, &ProjectView::sigExportCsv, this, [log](int i, bool uid) {
            log(QString("export %1 %2").arg(i).arg(uid ? "uid" : "plain"));
        });
        connect(&view, &ProjectView::sigImportCsv, this, [log](int i) { log(QString("import %1").arg(i)); });
        connect(&view, &ProjectView::sigDownloadConfig, this, [log](int i) { log(QString("download %1").arg(i)); });
        connect(&view, &ProjectView::sigOpenLoopTimeDialog, this, [log](int i) { log(QString("cycle %1").arg(i)); });
        connect(&view, &ProjectView::sigSetForceMode, this, [log](int i, bool on) {
            log(QString("force %1 %2").arg(i).arg(on ? "on" : "off"));
        });
        connect(&view, &ProjectView::sigRemoveAdapter, this, [log](int i) { log(QString("remove %1").arg(i)); });
        connect(&view, &ProjectView::sigRemoveStaticSlave, this, [log](int i, QByteArray uuid) {
            log(QString("removeSlave %1 %2").arg(i).arg(QString::fromLatin1(uuid.toHex())));
        });
    }
};

QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

QStringList topTexts(const ProjectView &view)
{
    QStringList texts;
    for (int i = 0; i < view.adapterCount(); ++i)
        texts << view.tree()->topLevelItem(i)->text(0);
    return texts;
}

// Entry texts in order; a disabled entry is marked with "-", separators left out.
QStringList entries(const QMenu *menu)
{
    QStringList list;
    // Only the top level is listed. A submenu appears as its own entry, and its content is read by
    // a second call on that submenu.
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            list << (a->isEnabled() ? "" : "-") + a->text();
    return list;
}

// Searches depth first: an entry's own text is compared before its submenu is entered, so the
// export choices are found from the top menu. Gives nullptr if no entry has the text.
QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *inner = entry(a->menu(), text))
                return inner;
    }
    return nullptr;
}

// Three adapters, each with two modules.
void fill(ProjectView &view)
{
    for (const char *name : {"USB适配器 A", "USB适配器 B", "VozaVUD"})
        view.addCouplerItem(QString::fromUtf8(name));
    // Stations tell the adapters apart: 1 and 2 for the first, 11 and 12 for the second, 21 and 22
    // for the third. The adapter index is appended to the UUID as a thirteenth byte, so no two
    // modules share one; for the first adapter that byte is zero and still counts.
    for (int a = 0; a < 3; ++a) {
        view.addSlaveItem(QString("站号：%1 (DI8)").arg(a * 10 + 1), a, a * 10 + 1, UuidA + char(a));
        view.addSlaveItem(QString("站号：%1 (DO8)").arg(a * 10 + 2), a, a * 10 + 2, UuidBinary + char(a));
    }
}

// The filled tree of fill() over three tabs, the third a manual adapter with its local list.
struct HostedTree
{
    HostedTree()
    {
        host.tabs = {{}, {}, {true, false, true}};
        view.setHost(&host);
        fill(view);
    }
    // The menu on screen, if any.
    QMenu *shownMenu() const
    {
        QMenu *shown = nullptr;
        // A popup menu is a direct child of the tree and stays open after the request returns, so
        // it can be looked up here. Hidden menus that wait for deletion are passed over.
        for (QMenu *m : view.tree()->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
            if (m->isVisible())
                shown = m;
        return shown;
    }
    // The order of these members matters. The host is built first and destroyed last, so the
    // pointer given to the view holds for the view's whole life; the recorder comes after the view
    // because it connects to it.
    FakeHost host;
    ProjectView view;
    Recorder recorder{view};
};

} // namespace

class tst_ProjectView : public QObject
{
    Q_OBJECT

private slots:
    void adapterItems()
    {
        ProjectView view;
        QCOMPARE(view.objectName(), QStringLiteral("ProjectView"));
        QVERIFY(view.tree()->isHeaderHidden());
        QCOMPARE(view.tree()->contextMenuPolicy(), Qt::CustomContextMenu);
        // -1 stands for no selected adapter.
        QCOMPARE(view.currentAdapterIndex(), -1);
        view.addCouplerItem(QStringLiteral("USB适配器"));
        QTreeWidgetItem *item = view.tree()->topLevelItem(0);
        QCOMPARE(item->data(ProjectView::KindColumn, Qt::DecorationRole).toString(), QStringLiteral("coupler"));
        QVERIFY(item->font(0).bold());
        QCOMPARE(item->font(0).pixelSize(), 12);
        QVERIFY(!item->icon(0).isNull());
        QCOMPARE(item->sizeHint(0).height(), 33);
        // Adding a row must not make it current, since the current item decides which menu a right
        // click opens.
        QVERIFY(!view.tree()->currentItem());

        // The row exists from the tab's creation and is only renamed by the first list.
        view.renameCouplerItem(0, QStringLiteral("VozaVUD-H（VUD-%1）"));
        QCOMPARE(topTexts(view), QStringList{"VozaVUD-H（VUD-%1）"});
        // A position without a row is ignored; no row is created for it.
        view.renameCouplerItem(3, QStringLiteral("nobody"));
        QCOMPARE(view.adapterCount(), 1);
    }

    void moduleItems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("station");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("red");
        QTest::newRow("configured") << "站号：3 (DI8)" << 3 << "站号：3 (DI8)" << false;
        // A station of 0 replaces the whole caption and turns it red, while the undefined module
        // in the next row keeps its text and only gets the colour.
        QTest::newRow("no station") << "站号：0 (DI8)" << 0 << "未设定" << true;
        QTest::newRow("undefined module") << "站号：5 (TK-?-?)" << 5 << "站号：5 (TK-?-?)" << true;
    }
    void moduleItems()
    {
        QFETCH(QString, text);
        QFETCH(int, station);
        QFETCH(QString, shown);
        QFETCH(bool, red);
        ProjectView view;
        view.addCouplerItem(QStringLiteral("A"));
        QTreeWidgetItem *item = view.addSlaveItem(text, 0, station, UuidBinary);
        QVERIFY(item);
        QCOMPARE(item->parent(), view.tree()->topLevelItem(0));
        QCOMPARE(item->text(0), shown);
        // Comparing the outcome of the colour test with the flag covers both cases: a row that
        // should not be red fails if it is.
        QCOMPARE(item->foreground(0).color() == QColor(221, 34, 34), red);
        // One column holds two values, the station under DecorationRole and the UUID under
        // EditRole. QTreeWidgetItem treats EditRole and DisplayRole as one, so a display text set
        // in this column would overwrite the UUID.
        QCOMPARE(item->data(ProjectView::ModuleDataColumn, Qt::DecorationRole).toInt(), station);
        QCOMPARE(item->data(ProjectView::ModuleDataColumn, Qt::EditRole).toByteArray(), UuidBinary);
        QCOMPARE(item->data(ProjectView::KindColumn, Qt::DecorationRole).toString(), QStringLiteral("slave"));
        QCOMPARE(item->sizeHint(0), QSize(100, 30));
        QVERIFY(!item->font(0).bold());
    }

    void rowsFollowAddAndRemove()
    {
        ProjectView view;
        // Without a matching adapter nothing is added and the result is null; here there is no
        // adapter yet, and below 3 and -1 lie just outside the range 0 to 2.
        QVERIFY(!view.addSlaveItem("x", 0, 1, UuidA));
        fill(view);
        QVERIFY(!view.addSlaveItem("x", 3, 1, UuidA));
        QVERIFY(!view.addSlaveItem("x", -1, 1, UuidA));
        QCOMPARE(view.tree()->topLevelItem(2)->childCount(), 2);

        // A rebuild of one adapter leaves the others alone.
        view.clearSlaveItems(1);
        QCOMPARE(view.tree()->topLevelItem(1)->childCount(), 0);
        view.addSlaveItem("站号：7 (AI4)", 1, 7, UuidA);
        QCOMPARE(childTexts(view.tree()->topLevelItem(1)), QStringList{"站号：7 (AI4)"});
        QCOMPARE(view.tree()->topLevelItem(0)->childCount(), 2);
        view.clearSlaveItems(9);

        // Positions close up after a removal: the third adapter becomes number 1 and takes its
        // modules, stations 21 and 22, with it. The position 2 removed next no longer exists, so
        // that call changes nothing.
        view.onRemoveCouplerItem(1);
        QCOMPARE(topTexts(view), (QStringList{"USB适配器 A", "VozaVUD"}));
        QCOMPARE(childTexts(view.tree()->topLevelItem(1)), (QStringList{"站号：21 (DI8)", "站号：22 (DO8)"}));
        view.onRemoveCouplerItem(2);
        view.onRemoveCouplerItem(-1);
        QCOMPARE(view.adapterCount(), 2);
    }

    void selectionFollowsRemoval_data()
    {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("selected");
        // The selection is a position, so it has to be corrected when an earlier row goes: 2
        // becomes 1 when 1 is removed. Removing the selected adapter leaves -1, and a removal that
        // finds no row leaves the selection as it was.
        QTest::newRow("before the removed") << 0 << 1 << 0;
        QTest::newRow("the removed") << 1 << 1 << -1;
        QTest::newRow("after the removed") << 2 << 1 << 1;
        QTest::newRow("nothing removed") << 2 << 5 << 2;
    }
    void selectionFollowsRemoval()
    {
        QFETCH(int, pressed);
        QFETCH(int, removed);
        QFETCH(int, selected);
        ProjectView view;
        fill(view);
        view.onHomeAdapter(view.tree()->topLevelItem(pressed), 0);
        QCOMPARE(view.currentAdapterIndex(), pressed);
        view.onRemoveCouplerItem(removed);
        QCOMPARE(view.currentAdapterIndex(), selected);
    }

    // The tab in front names the selected adapter: a press inside that adapter stays, a press on
    // another adapter gives way, so neither the main window's actions nor a right click elsewhere
    // reach an adapter the user is not looking at.
    void selectionFollowsTheTabInFront()
    {
        HostedTree t;
        ProjectView &view = t.view;
        QTreeWidget *tree = view.tree();
        tree->expandAll();
        QTreeWidgetItem *module = tree->topLevelItem(2)->child(1);
        // Both calls are needed to stand in for a press: setCurrentItem() moves the tree's current
        // item, and onHomeAdapter() records the adapter and sends the signal.
        tree->setCurrentItem(module);
        view.onHomeAdapter(module, 0);
        view.followAdapter(2);
        QCOMPARE(tree->currentItem(), module);
        QVERIFY(module->isSelected());
        QCOMPARE(view.currentAdapterIndex(), 2);

        view.followAdapter(1);
        QCOMPARE(view.currentAdapterIndex(), 1);
        // The adapter's row is highlighted but is not the current item. The two differ on purpose
        // here: the menu goes by the current item, the highlight only shows which tab is in front.
        QVERIFY(!tree->currentItem());
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem *>{tree->topLevelItem(1)});
        // A right click on empty space now offers the scan, not the module's menu of adapter 2.
        view.onMenuRequested(QPoint());
        QMenu *menu = t.shownMenu();
        QVERIFY(menu);
        QCOMPARE(entries(menu), QStringList{"扫描适配器"});
        menu->hide();

        view.followAdapter(-1);
        QCOMPARE(view.currentAdapterIndex(), -1);
        QVERIFY(tree->selectedItems().isEmpty());
        // A position beyond the last row is treated like -1 and clears the selection.
        view.followAdapter(7);
        QCOMPARE(view.currentAdapterIndex(), -1);
        // Only the press at the start was reported. followAdapter() sends no signal, so a tab
        // change that calls it is not sent back to the tabs.
        QCOMPARE(t.recorder.calls, QStringList{"showSlave 2 22 " + QString::fromLatin1((UuidBinary + char(2)).toHex())});
    }

    void pressesReachTheTabs()
    {
        ProjectView view;
        Recorder recorder(view);
        fill(view);
        view.resize(300, 400);
        // The presses below go to real screen positions, so the view must be shown and the rows
        // expanded before visualItemRect() gives a usable place.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTreeWidget *tree = view.tree();
        tree->expandAll();

        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(2)).center());
        // The list holds this one call although the recorder was connected before fill(), so
        // adding rows sends nothing.
        QCOMPARE(recorder.calls, QStringList{"current 2"});
        QCOMPARE(view.currentAdapterIndex(), 2);

        QTreeWidgetItem *module = tree->topLevelItem(2)->child(1);
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(module).center());
        QCOMPARE(recorder.calls.last(),
                 QString("showSlave 2 22 %1").arg(QString::fromLatin1((UuidBinary + char(2)).toHex())));
        QCOMPARE(view.currentAdapterIndex(), 2);

        // For a module row the adapter index comes from its parent row, here 0.
        view.onHomeAdapter(tree->topLevelItem(0)->child(0), 0);
        QCOMPARE(view.currentAdapterIndex(), 0);

        // A double click neither expands nor calls anything.
        recorder.calls.clear();
        QTreeWidgetItem *adapter = tree->topLevelItem(1);
        // Collapsed first, so that an expansion by the handler would be visible.
        adapter->setExpanded(false);
        tree->itemDoubleClicked(adapter, 0);
        QVERIFY(!adapter->isExpanded());
        QVERIFY(recorder.calls.isEmpty());
    }

    void moduleCaption()
    {
        ProjectView view;
        fill(view);
        // The row is found by its UUID within the adapter. The colour is a number in ARGB order:
        // DD is 221 and 22 is 34, the red compared below.
        view.setSlaveCaption(1, UuidBinary + char(1), QStringLiteral("未设定"), 0xFFDD2222u);
        QTreeWidgetItem *item = view.tree()->topLevelItem(1)->child(1);
        QCOMPARE(item->text(0), QStringLiteral("未设定"));
        QCOMPARE(item->foreground(0).color(), QColor(221, 34, 34));
        QCOMPARE(view.tree()->topLevelItem(1)->child(0)->text(0), QStringLiteral("站号：11 (DI8)"));
        // An unknown UUID and an adapter that does not exist are both ignored, and no other row
        // gets the text instead.
        view.setSlaveCaption(1, QByteArray("unknown"), QStringLiteral("x"), 0xFF000000u);
        view.setSlaveCaption(4, UuidA, QStringLiteral("x"), 0xFF000000u);
        QCOMPARE(view.tree()->topLevelItem(1)->child(0)->text(0), QStringLiteral("站号：11 (DI8)"));
    }

    // A refresh keeps a module's row (the same item) and writes its text in place; a gone
    // module's row goes, a new module gets one, a moved module's row moves with it.
    void moduleRowsRefreshInPlace()
    {
        ProjectView view;
        fill(view);
        QTreeWidgetItem *adapter = view.tree()->topLevelItem(1);
        QTreeWidgetItem *first = adapter->child(0);
        QTreeWidgetItem *second = adapter->child(1);
        const QByteArray a = UuidA + char(1);
        const QByteArray b = UuidBinary + char(1);
        const QByteArray c = QByteArray("new-module-1");

        // The second module's station was cleared and a new one came first.
        view.keepSlaveItems(1, {c, b, a});
        QCOMPARE(view.placeSlaveItem(QStringLiteral("站号：5 (AI4)"), 1, 0, 5, c)->text(0), QStringLiteral("站号：5 (AI4)"));
        // Getting the same pointer back shows that the row was moved and not rebuilt. A rebuilt
        // row would lose what the tree attaches to an item, such as its selection.
        QCOMPARE(view.placeSlaveItem(QStringLiteral("站号：0 (DO8)"), 1, 1, 0, b), second);
        QCOMPARE(view.placeSlaveItem(QStringLiteral("站号：11 (DI8)"), 1, 2, 11, a), first);
        view.trimSlaveItems(1, 3);
        QCOMPARE(adapter->childCount(), 3);
        QCOMPARE(adapter->child(1), second);
        // Station 0 changes the caption here in the same way as in addSlaveItem().
        QCOMPARE(second->text(0), QStringLiteral("未设定"));
        QCOMPARE(second->foreground(0).color(), QColor(221, 34, 34));
        QCOMPARE(second->data(ProjectView::ModuleDataColumn, Qt::DecorationRole).toInt(), 0);
        QCOMPARE(adapter->child(2), first);
        QCOMPARE(first->text(0), QStringLiteral("站号：11 (DI8)"));

        // The first module left: its row goes, the others stay; the other adapters are untouched.
        view.keepSlaveItems(1, {c, b});
        QCOMPARE(adapter->childCount(), 2);
        QCOMPARE(adapter->child(1), second);
        QCOMPARE(view.tree()->topLevelItem(0)->childCount(), 2);
        QCOMPARE(view.tree()->topLevelItem(2)->childCount(), 2);
        QVERIFY(!view.placeSlaveItem(QStringLiteral("x"), 7, 0, 1, a));
    }

    void couplerMenu_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QStringList>("expected");
        const QStringList usb{"重新加载从站", "配置重复站号", "自动分配地址", "导出组态配置", "导入组态配置",
                              "下载组态配置", "循环时间计算", "强制", "-取消强制", "删除"};
        QStringList forcedUsb;
        // Force mode turns the marks around: the entry that ends it loses its "-" and the others
        // gain one.
        for (const QString &text : usb)
            forcedUsb << (text == "-取消强制" ? "取消强制" : "-" + text);
        QTest::newRow("USB, not forced") << false << false << false << usb;
        QTest::newRow("USB, forced") << false << true << false << forcedUsb;
        QTest::newRow("manual, list loaded") << true << false << true
                                             << QStringList{"添加从站模块", "导出组态配置", "导入组态配置", "删除"};
        // Being manual is not enough for the short menu. Until its local list is loaded, such an
        // adapter gets the same entries as a USB one.
        QTest::newRow("manual, list not loaded") << true << false << false << usb;
        QTest::newRow("manual loaded, forced") << true << true << true
                                               << QStringList{"-添加从站模块", "-导出组态配置", "-导入组态配置", "-删除"};
    }
    void couplerMenu()
    {
        QFETCH(bool, manual);
        QFETCH(bool, forced);
        QFETCH(bool, local);
        QFETCH(QStringList, expected);
        FakeHost host;
        // The state under test sits at position 1 behind a default tab, so a menu that asked about
        // the wrong tab would differ.
        host.tabs = {{}, {manual, forced, local}};
        ProjectView view;
        view.setHost(&host);
        // The menu is a child of the tree, but the scoped pointer deletes it first, as it is
        // declared after the view; a deleted child leaves its parent, so it is not deleted twice.
        QScopedPointer<QMenu> menu(view.buildCouplerMenu(1));
        QCOMPARE(menu->parent(), view.tree());
        QCOMPARE(entries(menu.data()), expected);
        QAction *exportEntry = entry(menu.data(), "导出组态配置");
        QVERIFY(exportEntry->menu());
        QCOMPARE(entries(exportEntry->menu()), (QStringList{"常规导出CSV", "带UID导出CSV"}));
        for (const QAction *a : menu->actions())
            QVERIFY(a->isSeparator() || !a->icon().isNull());
    }

    void menuEntriesCarryTheirPosition()
    {
        FakeHost host;
        host.tabs = {{}, {}, {}, {true, false, true}};
        ProjectView view;
        view.setHost(&host);
        Recorder recorder(view);
        // The position is fixed when the menu is built. Each entry triggered below must send 2,
        // and the two export entries, which sit in a submenu, differ only in the UID flag.
        QScopedPointer<QMenu> usb(view.buildCouplerMenu(2));
        for (const char *text : {"重新加载从站", "配置重复站号", "自动分配地址", "常规导出CSV", "带UID导出CSV",
                                 "导入组态配置", "下载组态配置", "循环时间计算", "强制", "删除"})
            entry(usb.data(), text)->trigger();
        QCOMPARE(recorder.calls, (QStringList{"reload 2 0", "repair 2", "addresses 2", "export 2 plain", "export 2 uid",
                                              "import 2", "download 2", "cycle 2", "force 2 on", "remove 2"}));

        // The host is asked while a menu is being built, so a change of state needs a new menu.
        // The old one would still have the entry disabled, and trigger() does nothing on a
        // disabled entry.
        host.tabs[2].forced = true;
        recorder.calls.clear();
        QScopedPointer<QMenu> forced(view.buildCouplerMenu(2));
        entry(forced.data(), "取消强制")->trigger();
        QCOMPARE(recorder.calls, QStringList{"force 2 off"});

        recorder.calls.clear();
        QScopedPointer<QMenu> manual(view.buildCouplerMenu(3));
        entry(manual.data(), "添加从站模块")->trigger();
        QCOMPARE(recorder.calls, QStringList{"createSlave 3"});
    }

    void moduleMenu()
    {
        FakeHost host;
        host.tabs = {{true, true, true}, {true, false, false}};
        ProjectView view;
        view.setHost(&host);
        Recorder recorder(view);
        // Offered even in force mode, and the UUID arrives byte for byte.
        QScopedPointer<QMenu> menu(view.buildSlaveMenu(0, UuidBinary));
        QCOMPARE(entries(menu.data()), QStringList{"删除从站模块"});
        menu->actions().first()->trigger();
        QCOMPARE(recorder.calls, QStringList{"removeSlave 0 " + QString::fromLatin1(UuidBinary.toHex())});
        // The second tab is manual but its list is not loaded; the result is then a menu without
        // entries, not a null pointer.
        QScopedPointer<QMenu> notLoaded(view.buildSlaveMenu(1, UuidBinary));
        QVERIFY(notLoaded->isEmpty());
    }

    void menuRequests()
    {
        HostedTree t;
        ProjectView &view = t.view;
        Recorder &recorder = t.recorder;
        QTreeWidget *tree = view.tree();
        const auto openMenu = [&t] { return t.shownMenu(); };
        const auto closeMenus = [&] {
            for (QMenu *m : tree->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
                m->hide();
            // Closed menus are deleted through deferred deletion, which normally waits for the
            // event loop. Sending those events at once removes them now, so that shownMenu() and
            // the child search below do not meet old menus.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };

        // The menu follows the current item, not the point; the current item is cleared after.
        tree->setCurrentItem(tree->topLevelItem(1));
        view.onMenuRequested(QPoint(0, 0));
        QVERIFY(openMenu());
        QCOMPARE(entries(openMenu()).first(), QStringLiteral("重新加载从站"));
        QVERIFY(!tree->currentItem());
        closeMenus();
        QVERIFY(tree->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());

        // A module of a USB adapter has no menu; one of a manual adapter has.
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        view.onMenuRequested(QPoint());
        QVERIFY(!openMenu());
        QVERIFY(!tree->currentItem());
        tree->setCurrentItem(tree->topLevelItem(2)->child(1));
        view.onMenuRequested(QPoint());
        QVERIFY(openMenu());
        entry(openMenu(), "删除从站模块")->trigger();
        QCOMPARE(recorder.calls.last(), "removeSlave 2 " + QString::fromLatin1((UuidBinary + char(2)).toHex()));
        closeMenus();

        // Empty space: the menu that scans for adapters.
        view.onMenuRequested(QPoint());
        QVERIFY(openMenu());
        QCOMPARE(entries(openMenu()), QStringList{"扫描适配器"});
        openMenu()->actions().first()->trigger();
        QCOMPARE(recorder.calls.last(), QStringLiteral("create"));
        closeMenus();
    }

    void renders()
    {
        ProjectView view;
        fill(view);
        // Station 0 puts a row with the red caption into the picture beside the normal ones.
        view.addSlaveItem("站号：0 (DI8)", 0, 0, UuidA);
        view.tree()->expandAll();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QPixmap picture = view.grab();
        QVERIFY(!picture.isNull());
        QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR));
        QVERIFY(picture.save(QStringLiteral(VOZAVUD_RENDER_DIR "/ProjectView.png")));

        FakeHost host;
        host.tabs = {{}};
        view.setHost(&host);
        QScopedPointer<QMenu> menu(view.buildCouplerMenu(0));
        // popup() returns at once, so the test can go on to wait for the menu and take its
        // picture; exec() would block until someone closed it.
        menu->popup(view.mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(menu.data()));
        QVERIFY(menu->grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/ProjectView-menu.png")));
    }
};

// Makes this test a program of its own, with the QApplication that widgets need. The moc file is
// included below because the test class, with its Q_OBJECT, is declared in a source file and not
// in a header.
QTEST_MAIN(tst_ProjectView)
#include "tst_projectview.moc"
