#include "ShellFixture.h"

#include "app/CsvTransfer.h"
#include "app/PageRefresh.h"
#include "app/StatusProgress.h"
#include "app/SlaveConfigCsv.h"
#include "app/TopologyDrawing.h"

#include "model/ModuleRecords.h"
#include "tools/batch/BatchConfigDialog.h"
#include "topology/SVGManagement.h"
#include "topology/SvgDevice.h"
#include "views/card/SlaveItemView.h"
#include "views/iotest/IoTestWindows.h"
#include "views/iotest/SettingRegisterData.h"
#include "views/detail/SlaveInfoView.h"
#include "views/page/SlaveMainWindow.h"
#include "widgets/dialogs/Loading.h"
#include "widgets/dialogs/mainWindowManagement.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QScopeGuard>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>
#include <utility>

namespace {

struct Session
{
    ~Session() { delete tabs; }
    AdapterManage *openUsb(const QString &serial)
    {
        tabs->onCreateAdapterSlaveView(QStringLiteral("T"), AdapterVendorId, AdapterProductId, serial);
        AdapterManage *c = tabs->controllers().last();
        return QTest::qWaitFor([c] { return listShown(c); }, 8000) ? c : nullptr;
    }
    AdapterManage *openManual()
    {
        tabs->onStaticCreaterAdapter();
        AdapterManage *c = tabs->controllers().last();
        return QTest::qWaitFor([c] { return c->adapter && c->isLocalConfig() && listShown(c); }, 5000) ? c : nullptr;
    }
    ShellTreeFixture trees;
    ProjectTreeSink &tree = trees.sink;
    TabWidget *tabs = new TabWidget;
};

QStringList exportLines(AdapterManage *c, bool withUid)
{
    QStringList lines;
    Adapter *a = c->adapter;
    QMetaObject::invokeMethod(a, [&] { lines = a->csvExportLines(withUid); }, Qt::BlockingQueuedConnection);
    lines.sort();
    return lines;
}

void writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QTextCodec::codecForName("GB18030")->fromUnicode(text));
}

QList<SlaveItemView *> cards(const ShellPage &page)
{
    QList<SlaveItemView *> out;
    // The module list, not a table of the same name in the detail view.
    QTableWidget *table = nullptr;
    for (QTableWidget *t : page.slaveMainWindow()->findChildren<QTableWidget *>(QStringLiteral("tableWidget")))
        if (!page.infoView()->isAncestorOf(t))
            table = t;
    for (int row = 0; table && row < table->rowCount(); ++row)
        out << qobject_cast<SlaveItemView *>(table->cellWidget(row, 0));
    return out;
}

QList<QTreeWidgetItem *> treeRows(ShellTreeFixture &trees, int adapter)
{
    QList<QTreeWidgetItem *> out;
    QTreeWidgetItem *parent = trees.view.tree()->topLevelItem(adapter);
    for (int i = 0; parent && i < parent->childCount(); ++i)
        out << parent->child(i);
    return out;
}

const QString Header = QStringLiteral(
    "设备类型,从站站号,对齐方式,输入起始地址,输入通道长度,输出起始地址,输出通道长度,设备ID,CFG0,CFG1,CFG2,CFG3,CFG4,CFG5,CFG6,CFG7\r\n");

} // namespace

class tst_AdapterManage : public QObject
{
    Q_OBJECT
private slots:
    void downloadReportsPerModuleResults()
    {
        ShellBus bus;
        auto modules = threeModules(0x800);
        auto sim = bus.add(QStringLiteral("VZ-DL"), modules);
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-DL"));
        QVERIFY(c);
        ShellPage page = shellPage(c);

        c->downloadConfig();
        c->downloadConfig(); // a second start while the first waits or runs only says so
        QTRY_VERIFY(page.messages().contains(QStringLiteral("开始下载当前组态配置，请稍后。")));
        QVERIFY(page.messages().contains(QStringLiteral("正在下载组态配置，请稍后！")));
        QTRY_VERIFY_WITH_TIMEOUT(page.messages().contains(QStringLiteral("下载组态配置成功。")), 8000);
        QVERIFY(!c->downloadRunning);
        QVERIFY(!LoadingOverlay::isShown());

        // The second module's write is answered with a wrong echo.
        SimAdapter::Hook hook;
        hook.command = 0x47;
        hook.sub = 0x00;
        hook.mode = 0x02;
        hook.occurrence = 2;
        hook.faults.answerCommand = 0x40;
        sim->addHook(hook);
        notes.clear();
        c->downloadConfig();
        QTRY_VERIFY_WITH_TIMEOUT(!notes.texts(QStringLiteral("message")).isEmpty(), 8000);
        const QString text = notes.texts(QStringLiteral("message")).first();
        QVERIFY2(text.startsWith(QStringLiteral("下载组态配置失败：成功2台，共3台。\n")), qPrintable(text));
        QVERIFY(text.contains(uuidText(modules.at(1).uuid)));
        QVERIFY(page.messages().contains(text));

        // Refused in force mode, with its own text.
        sim->clearHooks();
        c->setForceMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(c->isForceMode(), 5000);
        notes.clear();
        c->downloadConfig();
        QTRY_COMPARE(notes.texts(), QStringList{QStringLiteral("强制模式下不可下载配置！")});
        QVERIFY(!c->downloadRunning);
    }

    void batchResultTexts()
    {
        ShellBus bus;
        NotifyRecorder notes;
        AdapterManage c(new MainProductView, nullptr);
        QStringList failures;
        for (int i = 0; i < 10; ++i)
            failures << QStringLiteral("F%1").arg(i);
        c.onDownloadConfigFinished(false, 1, 4, failures);
        QString text = notes.texts().value(0);
        QVERIFY(text.startsWith(QStringLiteral("下载组态配置失败：成功1台，共4台。\nF0\n")));
        QVERIFY(text.endsWith(QStringLiteral("F7\n另有2条未显示。")));
        notes.clear();
        c.onRepeatSidFinished(3, 1, 2, failures);
        text = notes.texts().value(0);
        QVERIFY(text.startsWith(QStringLiteral("站号配置部分完成：成功 3 台，失败 1 台。\n复检仍发现 2 台重复、未设置或非法站号设备。\n\n失败详情：\nF0")));
        QVERIFY(text.endsWith(QStringLiteral("\n另有 2 条未显示。")));
        notes.clear();
        QSignalSpy changed(&c, &AdapterManage::sigChangeConfig);
        c.onRepeatSidFinished(0, 0, 0, {});
        QCOMPARE(notes.calls.value(0).title, QStringLiteral("提示"));
        QCOMPARE(notes.texts().value(0), QStringLiteral("站号配置完成，共成功 0 台设备。"));
        QCOMPARE(changed.count(), 0);
        // A CSV batch whose count differs from the plan is not a full success.
        notes.clear();
        c.csvPlanUuids = QStringList{QStringLiteral("AA"), QStringLiteral("BB")};
        c.onCsvConfigFinished(1, 0, {});
        QVERIFY(notes.texts().value(0).startsWith(QStringLiteral("批量配置未全部成功")));
        QVERIFY(c.csvPlanUuids.isEmpty());
    }

    // Export of a bus, import into manual adapters: the same modules and parameters, a model
    // text with a comma included, and the hand-made modules' UUIDs going round again.
    void csvRoundTrip()
    {
        ShellBus bus;
        QList<SimModule> modules = threeModules(0x900);
        modules[0].model = QStringLiteral("VZ,DI16 \"A\"");
        bus.add(QStringLiteral("VZ-CSV"), modules);
        NotifyRecorder notes;
        Session s;
        AdapterManage *usb = s.openUsb(QStringLiteral("VZ-CSV"));
        QVERIFY(usb);
        QTemporaryDir dir;
        const QString uidFile = dir.filePath(QStringLiteral("uid.csv"));
        const QString stdFile = dir.filePath(QStringLiteral("std.csv"));
        notes.fileAnswers << uidFile << stdFile;
        usb->exportCsv(true);
        usb->exportCsv(false);
        QTRY_COMPARE(shellPage(usb).messages().count(QStringLiteral("导出从站配置数据成功!")), 2);
        const QStringList busUid = exportLines(usb, true);
        const QStringList busStd = exportLines(usb, false);
        QCOMPARE(busUid.size(), 3);
        QVERIFY(busUid.join(QString()).contains(QStringLiteral("VZ,DI16 \"A\"")));

        AdapterManage *manualUid = s.openManual();
        AdapterManage *manualStd = s.openManual();
        QVERIFY(manualUid && manualStd);
        notes.fileAnswers << uidFile;
        manualUid->importCsv();
        notes.fileAnswers << stdFile;
        manualStd->importCsv();
        QTRY_VERIFY(!manualUid->csvImportRunning && !manualStd->csvImportRunning);
        QVERIFY2(notes.texts(QStringLiteral("message")).isEmpty(), qPrintable(notes.texts().join('|')));
        QCOMPARE(exportLines(manualUid, true), busUid);
        QCOMPARE(exportLines(manualStd, false), busStd);
        QTRY_VERIFY(!manualStd->rebuildRunning());
        QCOMPARE(shellPage(manualStd).cardCount(), 3);
        QCOMPARE(s.tree.slaveItemCount(manualStd->tabIndex), 3);

        // Hand-made modules carry 12-byte UUIDs, so their UID export imports again.
        for (Slave *m : manualStd->adapter->slaveList()) {
            QCOMPARE(m->uuid().size(), 12);
            QVERIFY(m->uuid() != QByteArray(12, '\0') && m->uuid() != QByteArray(12, char(0xFF)));
        }
        const QString again = dir.filePath(QStringLiteral("again.csv"));
        notes.fileAnswers << again;
        manualStd->exportCsv(true);
        QTRY_COMPARE(shellPage(manualStd).messages().count(QStringLiteral("导出从站配置数据成功!")), 1);
        AdapterManage *third = s.openManual();
        notes.fileAnswers << again;
        third->importCsv();
        QTRY_VERIFY(!third->csvImportRunning);
        QVERIFY(notes.texts(QStringLiteral("message")).isEmpty());
        QCOMPARE(exportLines(third, true), exportLines(manualStd, true));
    }

    // An export asked for while the adapter reads its bus waits for the adapter, not the window:
    // a timer of the GUI thread keeps firing, and a second click on the same export is refused.
    void exportDuringARoundLeavesTheWindowFree()
    {
        ShellBus bus;
        auto sim = bus.add(QStringLiteral("VZ-FREE"), threeModules(0x1900));
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-FREE"));
        QVERIFY(c);
        SimAdapter::Faults slow;
        slow.delayMs = 60;
        sim->setFaults(slow);
        QTemporaryDir dir;
        notes.fileAnswers << dir.filePath(QStringLiteral("free.csv"));
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 worstGap = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] {
            worstGap = qMax(worstGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        c->updateSlave(0); // a whole re-read of the bus, one long piece of the adapter's work
        clock.start();
        tick.start(5);
        c->exportCsv(true);
        const qint64 asked = clock.elapsed();
        c->exportCsv(true);
        QCOMPARE(notes.texts(QStringLiteral("message")), QStringList{AdapterManage::requestWaitingText()});
        QVERIFY(c->isRequestWaiting(QStringLiteral("csv-export-uid")));
        QCOMPARE(c->page->cursor().shape(), Qt::BusyCursor);
        QTRY_COMPARE_WITH_TIMEOUT(shellPage(c).messages().count(QStringLiteral("导出从站配置数据成功!")), 1, 20000);
        const qint64 answered = clock.elapsed();
        QVERIFY(!c->isRequestWaiting(QStringLiteral("csv-export-uid")));
        QCOMPARE(c->page->cursor().shape(), Qt::ArrowCursor);
        QVERIFY2(asked < 50, qPrintable(QString::number(asked)));
        // The re-read kept the adapter busy far longer than the window ever waited for an event.
        QVERIFY2(answered > 500 && worstGap < answered / 3,
                 qPrintable(QStringLiteral("answered after %1 ms, worst gap %2 ms").arg(answered).arg(worstGap)));
        sim->setFaults(SimAdapter::Faults());
        LoadingOverlay::hide();
    }

    // A long import into a manual adapter runs as one request and reports its progress.
    void importReportsProgress()
    {
        ShellBus bus;
        NotifyRecorder notes;
        Session s;
        AdapterManage *manual = s.openManual();
        QVERIFY(manual);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("many.csv"));
        QString text = Header;
        constexpr int Rows = 2 * CsvTransfer::ProgressRows + 10;
        for (int i = 0; i < Rows; ++i)
            text += QStringLiteral("#M,%1,1,0,16,0,0,#00003101,0,0,0,0,0,0,0,0\r\n").arg(200 + i); // station out of range
        writeFile(path, text);
        auto *transfer = manual->findChild<CsvTransfer *>();
        QVERIFY(transfer);
        QSignalSpy progress(transfer, &CsvTransfer::importProgress);
        notes.fileAnswers << path;
        manual->importCsv();
        QVERIFY(manual->csvImportRunning);
        manual->importCsv();
        QCOMPARE(notes.texts(QStringLiteral("message")), QStringList{QStringLiteral("已有CSV导入任务正在进行，请稍后重试。")});
        QTRY_VERIFY_WITH_TIMEOUT(!manual->csvImportRunning, 20000);
        QCOMPARE(progress.count(), 3);
        QCOMPARE(progress.at(0).at(0).toInt(), CsvTransfer::ProgressRows);
        QCOMPARE(progress.last().at(0).toInt(), Rows);
        QCOMPARE(progress.last().at(1).toInt(), Rows);
        const QString refused = notes.texts(QStringLiteral("message")).last();
        QVERIFY2(refused.startsWith(QStringLiteral("CSV导入校验未通过：成功0行，失败%1行。\n第2行：").arg(Rows)),
                 qPrintable(refused));
        QCOMPARE(StatusProgress::running(), 0);
    }

    void csvRowWithBadNumberIsRefusedWithItsLine()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-BAD"), threeModules(0xA00));
        NotifyRecorder notes;
        Session s;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.csv"));
        writeFile(path, Header + QStringLiteral("#M1,1,1,0,16,0,0,#00003101,0,0,0,0,0,0,0,0\r\n\r\n"
                                                "#M2,2,1,0,0,0,16,#00003102,0,abc,0,0,0,0,0,0\r\n"));
        AdapterManage *manual = s.openManual();
        notes.fileAnswers << path;
        manual->importCsv();
        QTRY_COMPARE(notes.texts(QStringLiteral("message")), QStringList{QStringLiteral("CSV导入校验未通过：成功1行，失败1行。\n第3行：站号2，数据格式错误。")});
        QVERIFY(!manual->csvImportRunning);
        // The module the good row made is on the page at once: its card, its tree row, the count.
        QTRY_VERIFY(!manual->rebuildRunning());
        QCOMPARE(shellPage(manual).cardCount(), 1);
        QCOMPARE(s.tree.slaveItemCount(manual->tabIndex), 1);
        QCOMPARE(shellPage(manual).slaveMainWindow()->findChild<QLabel *>("slaveNum")->text(), QStringLiteral("1"));

        AdapterManage *usb = s.openUsb(QStringLiteral("VZ-BAD"));
        notes.clear();
        notes.fileAnswers << path;
        usb->importCsv();
        QTRY_COMPARE(notes.texts(QStringLiteral("message")),
                 QStringList{QStringLiteral("CSV导入校验未通过，本次未下发任何配置。\n第3行：站号2，未匹配在线设备或数据格式错误。")});
        QVERIFY(!usb->csvImportRunning);
        // Nothing is left planned: the next import may begin at once.
        bool present = true;
        Adapter *a = usb->adapter;
        QMetaObject::invokeMethod(a, [&] { present = a->isCsvPlanPresent(); }, Qt::BlockingQueuedConnection);
        QVERIFY(!present);
    }

    void csvImportIntoBusConfirmsAndDownloads()
    {
        ShellBus bus;
        const QList<SimModule> modules = threeModules(0xB00);
        auto sim = bus.add(QStringLiteral("VZ-PLAN"), modules);
        NotifyRecorder notes;
        Session s;
        AdapterManage *usb = s.openUsb(QStringLiteral("VZ-PLAN"));
        QVERIFY(usb);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.csv"));
        notes.fileAnswers << path;
        usb->exportCsv(true);
        QTRY_COMPARE(shellPage(usb).messages().count(QStringLiteral("导出从站配置数据成功!")), 1);
        notes.fileAnswers << path;
        notes.questionAnswers << QMessageBox::Ok;
        usb->importCsv();
        QTRY_COMPARE(notes.texts(QStringLiteral("question")), QStringList{QStringLiteral("已匹配3台设备，是否开始批量配置？")});
        QTRY_VERIFY_WITH_TIMEOUT(notes.texts(QStringLiteral("message")).contains(QStringLiteral("CSV组态配置完成，共成功3台设备。")), 8000);
        QVERIFY(!usb->csvImportRunning);
        QVERIFY(usb->csvPlanUuids.isEmpty());

        // Answering No leaves no plan behind.
        notes.clear();
        notes.fileAnswers << path;
        notes.questionAnswers << QMessageBox::No;
        usb->importCsv();
        QTRY_VERIFY(!usb->csvImportRunning);
        notes.fileAnswers << path;
        notes.questionAnswers << QMessageBox::No;
        usb->importCsv();
        QTRY_COMPARE(notes.texts(QStringLiteral("question")).size(), 2);
    }

    // A report whose own work has used the slice budget starts its rebuild but leaves even the
    // first module to the next turn of the loop; a rebuild asked for outside a report moves its
    // first module at once.
    void reportThatUsedItsSliceLeavesTheRebuildToTheNextTurn()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-TURN"), threeModules(0xC20));
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-TURN"));
        QVERIFY(c);
        ShellPage page = shellPage(c);
        QTRY_VERIFY(listShown(c));
        const QList<Slave *> before = page.slaveMainWindow()->liveModules();
        QCOMPARE(before.size(), 3);
        QList<Slave *> reversed = before;
        std::reverse(reversed.begin(), reversed.end());
        PageRefresh::setRebuildSliceBudget(0);
        const auto restore = qScopeGuard([] { PageRefresh::setRebuildSliceBudget(PageRefresh::RebuildSliceMs); });

        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), reversed, 0);
        QVERIFY(c->rebuildRunning());
        QCOMPARE(page.slaveMainWindow()->liveModules(), before);
        QTRY_VERIFY(!c->rebuildRunning());
        QCOMPARE(page.slaveMainWindow()->liveModules(), reversed);

        QList<QPointer<Slave>> again;
        for (Slave *m : before)
            again << m;
        c->rebuildModuleViews(again, c->scene(), c->adapter->ioOccupancyMap(), 0);
        QCOMPARE(page.slaveMainWindow()->liveModules().first(), before.first());
        QTRY_VERIFY(!c->rebuildRunning());
        QCOMPARE(page.slaveMainWindow()->liveModules(), before);
    }

    void pageFollowsListChanges()
    {
        ShellBus bus;
        const QList<SimModule> modules = threeModules(0xC00);
        auto sim = bus.add(QStringLiteral("VZ-PAGE"), modules);
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-PAGE"));
        QVERIFY(c);
        ShellPage page = shellPage(c);
        QCOMPARE(page.cardCount(), 3);

        // A module leaves the bus: a full re-read rebuilds cards, tree and drawing.
        QVERIFY(sim->removeModule(modules.at(1).uuid));
        c->updateSlave(0);
        QTRY_VERIFY_WITH_TIMEOUT(page.cardCount() == 2 && !c->rebuildRunning(), 8000);
        QCOMPARE(s.tree.slaveItemCount(0), 2);
        // Clearing the detail for the re-read does not make the page's third detail view.
        QCOMPARE(c->page->findChildren<SlaveInfoView *>().size(), 1);
        QVERIFY(c->scene()->items().size() > 2);

        // A list change before any drawing makes the drawing first.
        setViewScene(page.topologyView(), nullptr);
        QVERIFY(!c->scene());
        const QList<Slave *> list = c->adapter->slaveList();
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), list, 0);
        QVERIFY(c->scene());
        QTRY_VERIFY(!c->rebuildRunning());
        QVERIFY(c->scene()->items().size() > 2);
        QCOMPARE(page.cardCount(), 2);

        // Modules the adapter no longer lists are not touched; a burst of updates repaints once.
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(),
                               list + QList<Slave *>{reinterpret_cast<Slave *>(quintptr(0x40))}, 0);
        QTRY_VERIFY(!c->rebuildRunning());
        QCOMPARE(page.cardCount(), 2);
        c->onUpdateSlaveItem(reinterpret_cast<Slave *>(quintptr(0x40)));
        QCoreApplication::processEvents();
        const int painted = c->pageRefresh()->memoryPaints();
        for (int i = 0; i < 20; ++i)
            c->onUpdateSlaveItem(list.first());
        QCoreApplication::processEvents();
        QCOMPARE(c->pageRefresh()->memoryPaints(), painted + 1);

        // Selecting a module, then its station is cleared: the adapter is shown again.
        c->onShowSlave(list.first()->uuid());
        QCOMPARE(c->selectedUuid, list.first()->uuid());
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), list, -10001);
        QVERIFY(c->selectedUuid.isEmpty());
        QTRY_COMPARE(page.infoText(), QStringLiteral("BASIC INFO"));
    }

    // The shell's page opens the batch download dialog a card asks for, once, and a double-click
    // on a module of the drawing opens the IO test window the card would open, kept by the adapter.
    void shellPageOpensTheDialogsItsViewsAskFor()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-ASK"), threeModules(0xF00));
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-ASK"));
        QVERIFY(c);
        ShellPage page = shellPage(c);
        const QList<SlaveItemView *> shown = cards(page);
        QCOMPARE(shown.size(), 3);
        Slave *first = shown.at(0)->slave();
        QVERIFY(first);
        emit shown.at(0)->sigBatchConfigRequested(first);
        QPointer<BatchConfigDialog> dialog = qobject_cast<BatchConfigDialog *>(page.slaveMainWindow()->batchDialog());
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        emit shown.at(0)->sigBatchConfigRequested(first);
        QCOMPARE(page.slaveMainWindow()->batchDialog(), dialog.data());
        dialog->close();
        QTRY_VERIFY(!dialog);

        auto *scene = qobject_cast<CouplerScene *>(c->scene());
        QVERIFY(scene);
        SvgDevice *picture = nullptr;
        for (QGraphicsItem *item : scene->items())
            if (auto *device = dynamic_cast<SvgDevice *>(item); device && device->slave == first)
                picture = device;
        QVERIFY(picture);
        QVERIFY(!IoTestWindows::find(c->adapter, first->uuid()));
        emit picture->sigDoubleClickEvent(QString());
        QPointer<SettingRegisterData> window = IoTestWindows::find(c->adapter, first->uuid());
        QVERIFY(window);
        IoTestWindows::close(c->adapter, first->uuid());
        delete window.data();
    }

    // A list refresh, a write of one module and a full re-read keep every card and tree row the
    // page shows; only a new module gets a card and only a gone one loses it; the detail view
    // keeps its tab and its scroll position.
    void pageKeepsCardsAndRowsAcrossRefreshAndWrite()
    {
        ShellBus bus;
        QList<SimModule> modules = threeModules(0xE00);
        modules << busModule(4, CodeDI16, 0xE04, area(32, 16)) << busModule(5, CodeDO16, 0xE05, 0, area(16, 16));
        bus.add(QStringLiteral("VZ-KEEP"), modules);
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-KEEP"));
        QVERIFY(c);
        ShellPage page = shellPage(c);
        s.tabs->resize(1200, 420);
        s.tabs->show();
        const QList<Slave *> list = c->adapter->slaveList();
        QCOMPARE(list.size(), 5);
        const QList<SlaveItemView *> shown = cards(page);
        const QList<QTreeWidgetItem *> rows = treeRows(s.trees, 0);
        QCOMPARE(shown.size(), 5);
        QCOMPARE(rows.size(), 5);
        const int made = page.slaveMainWindow()->cardsCreated();

        // The adapter's BASIC INFO stays as it is through a refresh of the list (an edit under way
        // is not lost).
        SlaveInfoView *info = page.infoView();
        c->onShowSlave(QByteArray());
        QPointer<QWidget> adapterTab = info->widget(0);
        QVERIFY(adapterTab);
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), list, 0);
        QTRY_VERIFY(!c->rebuildRunning());
        QCOMPARE(info->widget(0), adapterTab.data());

        // The detail view on the first module's input table, scrolled down.
        Slave *selected = list.at(0);
        c->onShowSlave(selected->uuid());
        info->setCurrentWidget(info->findChild<QTableWidget *>(QStringLiteral("inputTable")));
        const int tab = info->currentIndex();
        QVERIFY(tab > 0);
        // The table the tab shows now (a table of a rebuild before may wait for its deletion).
        const auto inputTable = [info, tab] { return qobject_cast<QTableWidget *>(info->widget(tab)); };
        QVERIFY(inputTable());
        QTRY_VERIFY2(inputTable()->verticalScrollBar()->maximum() >= 3,
                     qPrintable(QString::number(inputTable()->verticalScrollBar()->maximum())));
        inputTable()->verticalScrollBar()->setValue(3);
        QPointer<QTableWidget> table = inputTable();

        // The same list again: nothing is made again, the detail view is left as it is.
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), list, 0);
        QTRY_VERIFY(!c->rebuildRunning());
        QCoreApplication::processEvents();
        QCOMPARE(cards(page), shown);
        QCOMPARE(treeRows(s.trees, 0), rows);
        QCOMPARE(page.slaveMainWindow()->cardsCreated(), made);
        QVERIFY(table && table == inputTable());
        QCOMPARE(info->currentIndex(), tab);
        QCOMPARE(table->verticalScrollBar()->value(), 3);

        // A write of the selected module's parameters: the page keeps every card and row, and the
        // detail view comes back on its tab, scrolled where it was.
        RIDURURA record = RIDURURA::fromBytes(selected->configImage(false));
        record.setInputWord(ModuleRecords::areaWord(64, 16));
        QSignalSpy finished(selected, &Slave::sigParamChangeFinished);
        QVERIFY(selected->requestParamChange(record, 77));
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 8000);
        QVERIFY(finished.at(0).at(2).toBool());
        // Its area moved: the detail tabs show the new one once the list message has come.
        QTRY_VERIFY(inputTable() != table);
        QTRY_VERIFY(!c->rebuildRunning());
        QCOMPARE(cards(page), shown);
        QCOMPARE(treeRows(s.trees, 0), rows);
        QCOMPARE(page.slaveMainWindow()->cardsCreated(), made);
        QCOMPARE(c->selectedUuid, selected->uuid());
        QCOMPARE(info->currentIndex(), tab);
        QTRY_COMPARE(inputTable()->verticalScrollBar()->value(), 3);

        // A module leaves the list: its card and row go, the others stay where they were.
        QPointer<SlaveItemView> gone = shown.at(2);
        QList<Slave *> without = list;
        without.removeAt(2);
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), without, 0);
        QTRY_VERIFY(!c->rebuildRunning());
        QTRY_VERIFY(!gone);
        QList<SlaveItemView *> expected = shown;
        expected.removeAt(2);
        QCOMPARE(cards(page), expected);
        QList<QTreeWidgetItem *> expectedRows = rows;
        expectedRows.removeAt(2);
        QCOMPARE(treeRows(s.trees, 0), expectedRows);

        // It comes back: it alone gets a new card and a new row, in its own place.
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), list, 0);
        QTRY_VERIFY(!c->rebuildRunning());
        const QList<SlaveItemView *> again = cards(page);
        QCOMPARE(again.size(), 5);
        QCOMPARE(page.slaveMainWindow()->cardsCreated(), made + 1);
        QCOMPARE(again.at(2)->slave(), list.at(2));
        const QList<QTreeWidgetItem *> rowsAgain = treeRows(s.trees, 0);
        QCOMPARE(rowsAgain.size(), 5);
        QCOMPARE(rowsAgain.at(2)->data(ProjectView::ModuleDataColumn, Qt::EditRole).toByteArray(), list.at(2)->uuid());
        for (int i : {0, 1, 3, 4}) {
            QCOMPARE(again.at(i), shown.at(i));
            QCOMPARE(rowsAgain.at(i), rows.at(i));
        }

        // A full re-read makes the modules again: their cards and rows stay, showing the new ones.
        const int loads = page.messages().count(QStringLiteral("加载从站模块完成"));
        c->updateSlave(0);
        QTRY_VERIFY_WITH_TIMEOUT(page.messages().count(QStringLiteral("加载从站模块完成")) > loads
                                     && !c->rebuildRunning(), 8000);
        QCOMPARE(cards(page), again);
        QCOMPARE(treeRows(s.trees, 0), rowsAgain);
        const QList<Slave *> reread = c->adapter->slaveList();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(again.at(i)->slave(), reread.at(i));
    }

    // Every tab's controller hears every drawing's presses; only the tab whose scene was pressed
    // changes its selection.
    void pressActsOnItsOwnTabOnly()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-TAB0"), threeModules(0xA00));
        bus.add(QStringLiteral("VZ-TAB1"), threeModules(0xB00));
        NotifyRecorder notes;
        Session s;
        AdapterManage *first = s.openUsb(QStringLiteral("VZ-TAB0"));
        AdapterManage *second = s.openUsb(QStringLiteral("VZ-TAB1"));
        QVERIFY(first && second);
        QTRY_VERIFY(!first->rebuildRunning() && !second->rebuildRunning());
        QVERIFY(first->scene() && second->scene() && first->scene() != second->scene());

        const QByteArray secondModule = second->adapter->slaveList().first()->uuid();
        second->onShowSlave(secondModule);
        QCOMPARE(second->selectedUuid, secondModule);

        const QByteArray firstModule = first->adapter->slaveList().at(1)->uuid();
        emit TopologyDrawing::instance()->sigClickInScene(first->scene(), firstModule);
        QCOMPARE(first->selectedUuid, firstModule);
        QCOMPARE(second->selectedUuid, secondModule);

        // The adapter picture of the first tab (empty UUID) clears only that tab's selection.
        emit TopologyDrawing::instance()->sigClickInScene(first->scene(), QByteArray());
        QVERIFY(first->selectedUuid.isEmpty());
        QCOMPARE(second->selectedUuid, secondModule);
    }

    // A long list is rebuilt over several turns of the event loop; a later list drops the rest.
    void longListsRebuildInSlices()
    {
        ShellBus bus;
        QList<SimModule> many;
        for (int i = 1; i <= 128; ++i)
            many << busModule(i, CodeDI16, 0xF000 + i);
        bus.add(QStringLiteral("VZ-MANY"), many);
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-MANY"));
        QVERIFY(c);
        ShellPage page = shellPage(c);
        QCOMPARE(page.cardCount(), 128);
        QCOMPARE(s.tree.slaveItemCount(0), 128);
        const QList<Slave *> list = c->adapter->slaveList();
        const QList<SlaveItemView *> before = cards(page);
        // Kept cards are cheap to update, so a fast machine could do all 128 within one slice.
        PageRefresh::setRebuildSliceBudget(0);
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), list, 0);
        QVERIFY(c->rebuildRunning());
        // The cards stay and are painted again in place while the rebuild goes on slice by slice.
        QCOMPARE(cards(page), before);
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), list.mid(0, 100), 0);
        QTRY_VERIFY(!c->rebuildRunning());
        QCOMPARE(page.cardCount(), 100);
        QCOMPARE(s.tree.slaveItemCount(0), 100);
        QCoreApplication::processEvents();
        QCOMPARE(page.cardCount(), 100);
        PageRefresh::setRebuildSliceBudget(PageRefresh::RebuildSliceMs);
    }

    // A drawing replaced on its view (a first read or a re-read makes a new one) is deleted over
    // later turns of the event loop, its parked items too, never in the call that replaced it; a
    // view that goes first takes the rest of it along.
    void replacedDrawingGoesInSlices()
    {
        auto fill = [](CouplerScene *scene) {
            // Plain pictures survive a clear parked, like the connectors of a drawing.
            for (int i = 0; i < 10; ++i) {
                QGraphicsItem *kept = scene->addRect(i * 10, 0, 8, 8);
                kept->setData(0, 3);
                kept->setData(1, QStringLiteral("./SVG/line%1.svg").arg(i));
            }
            scene->parkItems();
            for (int i = 0; i < 30; ++i)
                scene->addRect(i * 10, 20, 8, 8)->setParentItem(scene->addRect(i * 10, 40, 8, 8));
        };
        PageRefresh::setRebuildSliceBudget(0); // one item a slice
        QGraphicsView view;
        auto *old = new CouplerScene;
        fill(old);
        QCOMPARE(old->parkedCount(), 10);
        setViewScene(&view, old);
        QPointer<QGraphicsScene> gone(old);
        auto *next = new QGraphicsScene;
        setViewScene(&view, next);
        QCOMPARE(view.scene(), next);
        QVERIFY(gone);
        QCOMPARE(old->items().size(), 60);
        QCOMPARE(old->parkedCount(), 10);
        int turns = 0;
        while (gone && turns < 1000) {
            QCoreApplication::processEvents();
            ++turns;
        }
        QVERIFY(!gone);
        // Ten parked items and thirty top-level ones (their children go with them), one or two a
        // turn with the budget at its least.
        QVERIFY2(turns >= 30, qPrintable(QString::number(turns)));
        QCOMPARE(next->parent(), &view);

        auto *otherView = new QGraphicsView;
        auto *left = new CouplerScene;
        fill(left);
        setViewScene(otherView, left);
        setViewScene(otherView, new QGraphicsScene);
        QPointer<QGraphicsScene> leftGone(left);
        QCoreApplication::processEvents();
        QVERIFY(leftGone);
        delete otherView;
        QVERIFY(!leftGone);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        PageRefresh::setRebuildSliceBudget(PageRefresh::RebuildSliceMs);
    }

    // The controller carries the table out: header, line, box and overlay in one go.
    void errorMessagesReachHeaderLineBoxAndOverlay()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-MSG"), threeModules(0xD00));
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-MSG"));
        QVERIFY(c);
        ShellPage page = shellPage(c);
        QSignalSpy changed(c, &AdapterManage::sigChangeConfig);

        LoadingOverlay::show();
        c->onErrMessage(MSG_BUS_FAILURE, 0, 0, COMM_STATUS_TYPE(26));
        QVERIFY(LoadingOverlay::isShown());
        QCOMPARE(page.messages().last(), QStringLiteral("设备正在初始化，请等待完成后再操作。"));

        c->onErrMessage(MSG_BUS_FAILURE, 0, 0, USB_Suspended);
        QVERIFY(!LoadingOverlay::isShown());
        AdapterStatus zero;
        zero.clearAll();
        QVERIFY(page.lastStatus() == zero);
        QVERIFY(page.communicationLost());
        QCOMPARE(notes.calls.last().minWidth, 300);
        QCOMPARE(notes.texts(QStringLiteral("message")).last(), QStringLiteral("通信异常，请检查设备后手动重新连接。"));

        notes.clear();
        c->onErrMessage(MSG_SLAVE_CONFIG_RESULT, char(0xFF), 0, USB_Suspended);
        QVERIFY(notes.calls.isEmpty());
        QCOMPARE(changed.count(), 1);
        c->onErrMessage(MSG_SLAVE_CONFIG_RESULT, char(0xFF), 0, USB_Success);
        QCOMPARE(notes.calls.last().title, QStringLiteral("提示"));
        QVERIFY(notes.calls.last().success);
        QCOMPARE(changed.count(), 2);
        LoadingOverlay::show();
        const int lines = page.messages().size();
        c->onErrMessage(MSG_PROCESS_DATA_MISMATCH, 0, 9, USB_Success);
        QVERIFY(LoadingOverlay::isShown());
        QCOMPARE(page.messages().size(), lines + 1);
        LoadingOverlay::hide();
    }

    // The tab widget deletes the pages it holds when it goes, which may come before their
    // controllers: what reaches a controller afterwards finds no page and touches none of it, and
    // the tab still closes.
    void controllerOutlivesItsPage()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-GONE"), threeModules(0xE00));
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-GONE"));
        QVERIFY(c);
        const QList<Slave *> list = c->adapter->slaveList();
        const AdapterStatus status = c->adapter->status();
        delete c->page.data();
        QVERIFY(!c->page);
        QVERIFY(!c->slaveMainWindow());
        QCOMPARE(s.tabs->count(), 0);

        for (adapter_message_type type : {MSG_SLAVE_LIST_LOADED, MSG_SLAVE_LIST_RELOADED, MSG_SLAVE_LIST_CHANGED,
                                          MSG_ADDRESSES_CLEARED, MSG_FORCE_STATE, MSG_STATUS_UPDATE})
            c->onAdapterUpdateData(type, status, list, 0);
        c->onErrMessage(MSG_BUS_FAILURE, 0, 0, USB_Suspended);
        c->onErrMessage(MSG_SLAVE_CONFIG_RESULT, char(0xFF), 0, USB_Success);
        for (Slave *m : list)
            c->onUpdateSlaveItem(m);
        c->onShowSlave(list.first()->uuid());
        c->showAdapterOverview();
        c->onHoverEnterEvent(true);
        c->refreshInfoPanel();
        QVERIFY(c->beginRequest(QStringLiteral("gone")));
        c->endRequest(QStringLiteral("gone"));
        c->csvPlanUuids << QString::fromLatin1(list.first()->uuid().toHex());
        c->onCsvConfigFinished(1, 0, {});
        c->onDownloadConfigFinished(false, 0, 1, {});
        QCoreApplication::processEvents();
        QVERIFY(!c->rebuildRunning());
        QVERIFY(c->adapter);

        // Closing the tab stops the adapter and drops the tree row.
        QPointer<AdapterManage> guard(c);
        s.tabs->removeAdapter(0);
        QVERIFY(s.tabs->controllers().isEmpty());
        QCOMPARE(s.tree.adapterCount(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
    }

    // A scan reports the modules found so far after each one, and each count is drawn at once. The
    // counts of a burst are drawn once, the last of them, and what the adapter reported after the
    // burst still has the last word.
    void discoveredCountsOfABurstDrawnOnce()
    {
        struct Paints : QObject
        {
            int count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                count += event->type() == QEvent::Paint;
                return false;
            }
        };
        ShellBus bus;
        bus.add(QStringLiteral("VZ-FOUND"), threeModules(0xE00));
        Session s;
        AdapterManage *c = s.openUsb(QStringLiteral("VZ-FOUND"));
        QVERIFY(c);
        const AdapterStatus status = shellPage(c).lastStatus();
        Loading overlay;
        mainWindowManagement *registry = mainWindowManagement::instance();
        Loading *kept = std::exchange(registry->loading, &overlay);
        LoadingOverlay::show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        auto *text = overlay.findChild<QLabel *>(QStringLiteral("label_2"));
        QVERIFY(text);
        Paints paints;
        text->installEventFilter(&paints);
        const auto report = [c, status](adapter_message_type type, int n) {
            QMetaObject::invokeMethod(
                c, [c, status, type, n] { c->onAdapterUpdateData(type, status, {}, n); }, Qt::QueuedConnection);
        };
        for (int n = 1; n <= 40; ++n)
            report(MSG_SLAVES_DISCOVERED, n);
        QTRY_COMPARE(text->text(), QStringLiteral("正在扫描从站，已发现40个，请稍后！"));
        QVERIFY2(paints.count <= 2, qPrintable(QString::number(paints.count)));

        for (int n = 1; n <= 5; ++n)
            report(MSG_SLAVES_DISCOVERED, n);
        report(MSG_LOAD_PROGRESS, 7);
        QTRY_COMPARE(text->text(), QStringLiteral("ZB数据准备中7,请稍后！"));
        QTest::qWait(20);
        QCOMPARE(text->text(), QStringLiteral("ZB数据准备中7,请稍后！"));

        // The scan's steps, one per module, move the bar once for a burst, to where its last step
        // leaves it; the found count asked before them is drawn first, and what follows still
        // comes after.
        auto *bar = overlay.findChild<QProgressBar *>();
        QVERIFY(bar);
        report(MSG_SLAVES_DISCOVERED, 50);
        QMetaObject::invokeMethod(c, [c] { c->onSlaveScanStarted(50); }, Qt::QueuedConnection);
        QTRY_COMPARE(bar->maximum(), 50);
        QList<int> moves;
        connect(bar, &QProgressBar::valueChanged, this, [&moves](int value) { moves << value; });
        for (int n = 1; n <= 40; ++n)
            report(MSG_LOAD_STEP, 0);
        QTRY_COMPARE(bar->value(), 40);
        QCOMPARE(text->text(), QStringLiteral("正在扫描从站：40/50（80%），请稍后！"));
        QCOMPARE(moves, QList<int>{40});
        for (int n = 1; n <= 3; ++n)
            report(MSG_LOAD_STEP, 0);
        report(MSG_LOAD_PROGRESS, 8);
        QTRY_COMPARE(text->text(), QStringLiteral("ZB数据准备中8,请稍后！"));
        QCOMPARE(moves, (QList<int>{40, 43, 0}));
        QTest::qWait(20);
        QCOMPARE(text->text(), QStringLiteral("ZB数据准备中8,请稍后！"));

        LoadingOverlay::hide();
        registry->loading = kept;
    }

    void blockingCallsRefuseWithoutARunningThread()
    {
        ShellBus bus;
        NotifyRecorder notes;
        AdapterManage c(new MainProductView, nullptr);
        c.downloadConfig(); // no adapter: nothing at all
        c.exportCsv(false);
        QVERIFY(notes.calls.isEmpty());
        Adapter local; // lives in this thread: a blocking call would never return
        c.adapter = &local;
        c.downloadConfig();
        QCOMPARE(notes.texts(), QStringList{QStringLiteral("下载配置任务启动失败。")});
        c.adapter = nullptr;
    }

    void staticModuleLimits()
    {
        ShellBus bus;
        NotifyRecorder notes;
        Session s;
        AdapterManage *c = s.openManual();
        QVERIFY(c);
        QByteArray record(66, '\0');
        record[8] = char(0x01);
        record[9] = char(0x31);
        c->onStaticCreaterSlave(129, record);
        QCOMPARE(notes.texts(), QStringList{QStringLiteral("从站站号最大支持128,添加129站号失败!")});
        record[1] = char(5);
        c->onStaticCreaterSlave(5, record);
        QCOMPARE(c->adapter->slaveList().size(), 1);
        QCOMPARE(c->adapter->slaveList().first()->uuid().size(), 12);
        QCOMPARE(shellPage(c).cardCount(), 1);
    }
};

QTEST_MAIN(tst_AdapterManage)
#include "tst_adaptermanage.moc"
