#include "ShellFixture.h"
#include "views/page/MainProductView.h"

#include "diagnostics/CrashReport.h"
#include "views/card/SlaveItemView.h"
#include "views/page/SlaveMainWindow.h"

#include <QMouseEvent>

// The tab bar, the controller list and the project tree's rows keep one index through creation,
// loads finishing in any order, a failed initialisation and removal.
class tst_TabWidget : public QObject
{
    Q_OBJECT

    static void checkInvariant(TabWidget &tabs, ProjectTreeSink &tree)
    {
        QCOMPARE(tabs.count(), tabs.controllers().size());
        QCOMPARE(tree.adapterCount(), tabs.controllers().size());
        for (int i = 0; i < tabs.controllers().size(); ++i) {
            AdapterManage *c = tabs.controllers().at(i);
            QCOMPARE(c->tabIndex, i);
            QCOMPARE(shellPage(c).index(), i);
            QCOMPARE(tabs.widget(i), static_cast<QWidget *>(c->page.data()));
        }
    }

private slots:
    void indexesHoldThroughCreateLoadFailureAndRemoval()
    {
        ShellBus bus;
        auto slow = bus.add(QStringLiteral("VZ-A"), threeModules(0x100));
        auto fast = bus.add(QStringLiteral("VZ-B"), {busModule(1, CodeDO16, 0x201, 0, area(0, 16))});
        auto mid = bus.add(QStringLiteral("VZ-C"), {busModule(1, CodeDI16, 0x301, area(0, 16)),
                                                    busModule(2, CodeDI16, 0x302, area(16, 16))});
        SimAdapter::Faults lag;
        lag.delayMs = 25;
        slow->setFaults(lag); // the first tab finishes its first read last
        NotifyRecorder notes;
        ShellTreeFixture trees;
        ProjectTreeSink &tree = trees.sink;
        {
            TabWidget tabs;
            tabs.onCreateAdapterSlaveView(QStringLiteral("A"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-A"));
            tabs.onCreateAdapterSlaveView(QStringLiteral("B"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-B"));
            // Not on the bus: its initialisation fails and no list ever comes.
            tabs.onCreateAdapterSlaveView(QStringLiteral("GONE"), AdapterVendorId, AdapterProductId,
                                          QStringLiteral("VZ-GONE"));
            tabs.onCreateAdapterSlaveView(QStringLiteral("C"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-C"));
            // Rows exist from the start, titled like the tabs.
            checkInvariant(tabs, tree);
            QCOMPARE(tree.couplerText(2), QStringLiteral("GONE"));
            QCOMPARE(tabs.tabText(3), QStringLiteral("C"));

            QTRY_VERIFY_WITH_TIMEOUT(listShown(tabs.controller(0)) && listShown(tabs.controller(1))
                                         && listShown(tabs.controller(3)),
                                     8000);
            // The device cannot be opened.
            QTRY_VERIFY_WITH_TIMEOUT(notes.texts(QStringLiteral("message"))
                                         .contains(QStringLiteral("VOZAVUD通信中断,请检查USB! ")),
                                     8000);
            checkInvariant(tabs, tree);
            QCOMPARE(tree.slaveItemCount(0), 3);
            QCOMPARE(tree.slaveItemCount(1), 1);
            QCOMPARE(tree.slaveItemCount(2), 0);
            QCOMPARE(tree.slaveItemCount(3), 2);
            QVERIFY(tree.couplerText(0).startsWith(QStringLiteral("A")));
            QVERIFY(tree.couplerText(3).startsWith(QStringLiteral("C")));
            QCOMPARE(tree.couplerText(2), QStringLiteral("GONE"));
            // What the upgrade dialog leaves alone: the devices the tabs hold.
            for (const char *serial : {"VZ-A", "VZ-B", "VZ-C"})
                QVERIFY(tabs.openSerialNumbers().contains(QLatin1String(serial)));

            trees.press(3);
            tabs.removeAdapter(0);
            QVERIFY(!tabs.openSerialNumbers().contains(QStringLiteral("VZ-A")));
            QVERIFY(tabs.openSerialNumbers().contains(QStringLiteral("VZ-C")));
            checkInvariant(tabs, tree);
            QCOMPARE(tabs.count(), 3);
            QVERIFY(tree.couplerText(0).startsWith(QStringLiteral("B")));
            QCOMPARE(tree.couplerText(1), QStringLiteral("GONE"));
            QCOMPARE(tree.slaveItemCount(2), 2);
            // The selection follows its adapter.
            QCOMPARE(tree.currentAdapterIndex(), 2);
            trees.press(0);
            tabs.removeAdapter(0);
            QCOMPARE(tree.currentAdapterIndex(), -1);
            checkInvariant(tabs, tree);

            // A later list lands under its own row, renumbered.
            AdapterManage *c = tabs.controller(1);
            mid->addModule(busModule(3, CodeDO16, 0x303, 0, area(0, 16)));
            c->updateSlave(0);
            QTRY_COMPARE_WITH_TIMEOUT(tree.slaveItemCount(1), 3, 8000);
            QCOMPARE(tree.slaveItemCount(0), 0);

            tabs.removeAdapter(-1);
            tabs.removeAdapter(tabs.count());
            QCOMPARE(tabs.count(), 2);
        }
    }

    void duplicateUsbAdapterIsRefused()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-DUP"), threeModules(0x400));
        NotifyRecorder notes;
        ShellTreeFixture trees;
        ProjectTreeSink &tree = trees.sink;
        {
            TabWidget tabs;
            tabs.onStaticCreaterAdapter();
            tabs.onCreateAdapterSlaveView(QStringLiteral("D"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-DUP"));
            tabs.onCreateAdapterSlaveView(QStringLiteral("D"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-DUP"));
            QCOMPARE(tabs.count(), 2);
            QCOMPARE(notes.texts(QStringLiteral("about")), QStringList{QStringLiteral("    适配器已连接,请勿重复添加！  ")});
            // A USB adapter without serial is not the manual tab.
            notes.clear();
            tabs.onCreateAdapterSlaveView(QStringLiteral("E"), AdapterVendorId, AdapterProductId, QString());
            QCOMPARE(tabs.count(), 3);
            QVERIFY(notes.texts(QStringLiteral("about")).isEmpty());
            QCOMPARE(tree.adapterCount(), 3);
            QVERIFY(tabs.isUsbAdapter(1));
            QVERIFY(!tabs.isUsbAdapter(0));
            // Adapter threads carry a signal stack for the crash report.
            QVERIFY(dynamic_cast<crash::WorkerThread *>(tabs.controller(1)->thread));
            QVERIFY(dynamic_cast<crash::WorkerThread *>(tabs.controller(0)->thread));
            QCOMPARE(tabs.isStaticAdapter(0), 1);
            QMap<QString, QString> open;
            tabs.collectOpenAdapters(open);
            QCOMPARE(open.value(QStringLiteral("VZ-DUP")), QStringLiteral("D"));
        }
    }

    // A tab's page is made in an event of its own before the tab is asked for: opening a tab
    // takes that page, and the next is made once the loop turns. Opened before the loop turned, a
    // tab makes its page then. The page kept ready goes with the tab widget.
    void tabsTakeThePageMadeBeforehand()
    {
        ShellTreeFixture trees;
        const auto pages = [] {
            QList<MainProductView *> all;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *page = qobject_cast<MainProductView *>(w))
                    all << page;
            return all;
        };
        QPointer<MainProductView> spare;
        {
            TabWidget tabs;
            QVERIFY(pages().isEmpty());
            tabs.onStaticCreaterAdapter();
            QCOMPARE(tabs.count(), 1);
            QVERIFY(pages().isEmpty());
            QTRY_COMPARE(pages().size(), 1);
            const QPointer<MainProductView> ready = pages().first();
            tabs.onStaticCreaterAdapter();
            QCOMPARE(tabs.count(), 2);
            QCOMPARE(tabs.widget(1), static_cast<QWidget *>(ready.data()));
            QVERIFY(pages().isEmpty());
            QTRY_COMPARE(pages().size(), 1);
            spare = pages().first();
            QVERIFY(spare != ready);
        }
        QVERIFY(!spare);
    }

    // A tab switch turns the updates of every page off and on, widget by widget: the pages out of
    // sight keep theirs off so the switch passes them by, and the page in front has them on,
    // after a switch, a new tab and the removal of the tab in front alike.
    void pagesOutOfSightKeepTheirUpdatesOff()
    {
        ShellTreeFixture trees;
        TabWidget tabs;
        tabs.resize(1000, 600);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        for (int i = 0; i < 3; ++i)
            tabs.onStaticCreaterAdapter();
        QCOMPARE(tabs.count(), 3);
        const auto onlyTheFrontUpdates = [&tabs] {
            for (int i = 0; i < tabs.count(); ++i)
                if (tabs.widget(i)->updatesEnabled() != (i == tabs.currentIndex()))
                    return false;
            return tabs.currentWidget()->findChild<SlaveMainWindow *>()->updatesEnabled();
        };
        for (int front : {0, 2, 1, 0}) {
            tabs.setCurrentIndex(front);
            QCoreApplication::processEvents();
            QVERIFY2(onlyTheFrontUpdates(), qPrintable(QString::number(front)));
        }
        tabs.onStaticCreaterAdapter();
        QCoreApplication::processEvents();
        QVERIFY(onlyTheFrontUpdates());
        tabs.removeAdapter(tabs.currentIndex());
        QCoreApplication::processEvents();
        QCOMPARE(tabs.count(), 3);
        QVERIFY(onlyTheFrontUpdates());
    }

    // Two adapters of one product and firmware: their tabs and rows carry the serial number as long
    // as both are open; a manual tab keeps its name and comes to the front when opened.
    void adaptersThatReadAlikeShowTheirSerial()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-S1"), threeModules(0xC00));
        bus.add(QStringLiteral("VZ-S2"), threeModules(0xC10));
        NotifyRecorder notes;
        ShellTreeFixture trees;
        ProjectTreeSink &tree = trees.sink;
        TabWidget tabs;
        const QString product = QStringLiteral("VozaVUD USB Adapter");
        tabs.onCreateAdapterSlaveView(product, AdapterVendorId, AdapterProductId, QStringLiteral("VZ-S1"));
        QTRY_VERIFY_WITH_TIMEOUT(listShown(tabs.controller(0)), 8000);
        const QString name = tabs.controller(0)->adapter->displayName();
        QVERIFY(name.startsWith(product) && name.size() > product.size()); // the device's own name follows
        QCOMPARE(tabs.tabText(0), name);
        tabs.onCreateAdapterSlaveView(product, AdapterVendorId, AdapterProductId, QStringLiteral("VZ-S2"));
        QTRY_VERIFY_WITH_TIMEOUT(listShown(tabs.controller(1)), 8000);
        QCOMPARE(tabs.controller(1)->adapter->displayName(), name);
        QTRY_COMPARE(tabs.tabText(1), name + QStringLiteral(" [VZ-S2]"));
        QCOMPARE(tabs.tabText(0), name + QStringLiteral(" [VZ-S1]"));
        for (int i : {0, 1})
            QCOMPARE(tree.couplerText(i), tabs.tabText(i));

        QCOMPARE(tabs.currentIndex(), 0);
        tabs.onStaticCreaterAdapter();
        QCOMPARE(tabs.currentIndex(), 2);
        tabs.onStaticCreaterAdapter();
        QCOMPARE(tabs.currentIndex(), 3);
        QCOMPARE(tabs.tabText(3), QStringLiteral("VozaVUD"));
        QCOMPARE(tree.couplerText(3), QStringLiteral("VozaVUD"));

        tabs.removeAdapter(0);
        QCOMPARE(tabs.tabText(0), name);
        QCOMPARE(tree.couplerText(0), name);
        QCOMPARE(tabs.tabText(1), QStringLiteral("VozaVUD"));
    }

    void stationRepairRefusalsAndDialog()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-REP"), threeModules(0xE00));
        QList<SimModule> unset = threeModules(0xE10);
        unset[2].station = 0;
        bus.add(QStringLiteral("VZ-REP0"), unset);
        NotifyRecorder notes;
        ShellTreeFixture trees;
        TabWidget tabs;
        tabs.onCreateAdapterSlaveView(QStringLiteral("R"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-REP"));
        tabs.onCreateAdapterSlaveView(QStringLiteral("R0"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-REP0"));
        QTRY_VERIFY_WITH_TIMEOUT(listShown(tabs.controller(0)) && listShown(tabs.controller(1)), 8000);
        tabs.autoSetAdapterDI(0);
        QTRY_COMPARE(notes.texts(QStringLiteral("about")), QStringList{QStringLiteral("当前不存在重复或未设置站号的设备。")});
        notes.clear();
        tabs.autoSetAdapterDI(1);
        QTRY_COMPARE(notes.texts(QStringLiteral("exec")).size(), 1);
        tabs.setForceMode(1, true);
        QTRY_VERIFY_WITH_TIMEOUT(tabs.isAdapterForced(1), 5000);
        notes.clear();
        tabs.autoSetAdapterDI(1);
        QTRY_COMPARE(notes.texts(QStringLiteral("about")), QStringList{QStringLiteral("强制模式下不可设置！")});
        tabs.leaveForceModes({1});
        QVERIFY(!tabs.isAdapterForced(1));
        tabs.onSetAdapterUpgrade(true);
        notes.clear();
        tabs.autoSetAdapterDI(1);
        QTRY_COMPARE(notes.texts(QStringLiteral("about")), QStringList{QStringLiteral("升级过程中不可配置站号！")});
        tabs.onSetAdapterUpgrade(false);
    }

    // A card press reaches its own tab after earlier tabs were closed and others opened.
    void cardPressFollowsItsTabAfterRenumbering()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-USB"), threeModules(0x500));
        NotifyRecorder notes;
        ShellTreeFixture trees;
        TabWidget tabs;
        const auto openUsb = [&tabs] {
            tabs.onCreateAdapterSlaveView(QStringLiteral("U"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-USB"));
            return QTest::qWaitFor([&tabs] { return listShown(tabs.controllers().last()); }, 8000);
        };
        QVERIFY(openUsb());
        tabs.onStaticCreaterAdapter();
        AdapterManage *manual = tabs.controller(1);
        QTRY_VERIFY_WITH_TIMEOUT(manual->adapter && manual->isLocalConfig() && listShown(manual), 5000);
        QByteArray record(66, '\0');
        record[1] = char(7);
        record[8] = char(0x01);
        record[9] = char(0x31);
        manual->onStaticCreaterSlave(7, record);
        QTRY_VERIFY(!manual->rebuildRunning());
        const QByteArray module = manual->adapter->slaveList().first()->uuid();
        const auto pressCard = [manual] {
            auto *card = shellPage(manual).slaveMainWindow()->findChild<SlaveItemView *>();
            QVERIFY(card);
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(card, &press);
        };

        tabs.removeAdapter(0);
        QVERIFY(openUsb());
        QCOMPARE(tabs.controller(0), manual);
        tabs.setCurrentIndex(1);
        pressCard();
        QCOMPARE(tabs.currentIndex(), 0);
        QCOMPARE(manual->selectedUuid, module);
        QVERIFY(tabs.controller(1)->selectedUuid.isEmpty());

        // Only the manual tab is left: a press still shows its module.
        tabs.removeAdapter(1);
        manual->onShowSlave(QByteArray());
        QVERIFY(manual->selectedUuid.isEmpty());
        pressCard();
        QCOMPARE(tabs.currentIndex(), 0);
        QCOMPARE(manual->selectedUuid, module);
    }

    void perIndexOperationsIgnoreBadIndexes()
    {
        ShellBus bus;
        TabWidget tabs;
        for (int i : {-1, 0, 5}) {
            QVERIFY(!tabs.isAdapterForced(i));
            QVERIFY(!tabs.isUsbAdapter(i));
            QCOMPARE(tabs.isStaticAdapter(i), 0);
            tabs.setForceMode(i, true);
            tabs.downloadConfig(i);
            tabs.saveAdapterConfig(i);
            tabs.showSlave(i, 1);
        }
    }
};

QTEST_MAIN(tst_TabWidget)
#include "tst_tabwidget.moc"
