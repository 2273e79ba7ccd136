/*
 * Runs one adapter tab from the GUI thread: it starts an adapter in a worker thread, turns the
 * adapter's queued reports into page, tree, overlay and message box updates, and passes the tab's
 * requests back. Signals are wired before the thread starts, so early reports are not lost.
 * Reports then enter through onAdapterUpdateData, onErrMessage and the finished slots, while the
 * drawing work goes to PageRefresh and the CSV work to CsvTransfer. The adapter, thread and page
 * pointers can become null between events, so queued code tests them again when it runs. Teardown
 * passes through stopAdapter, which waits for the thread to end.
 */
#include "app/AdapterManage.h"

#include "adapter/Adapter.h"
#include "app/AdapterCall.h"
#include "app/AdapterMessages.h"
#include "app/CsvTransfer.h"
#include "diagnostics/CrashReport.h"
#include "widgets/dialogs/LoadingOverlay.h"
#include "app/ProjectTreeSink.h"
#include "app/ShellDialogs.h"
#include "app/TopologyDrawing.h"
#include "widgets/dialogs/mainWindowManagement.h"
#include "model/Slave.h"
#include "topology/GraphicsView.h"
#include "views/memorymap/MessageWidget.h"
#include "views/page/MainProductView.h"
#include "views/page/SlaveMainWindow.h"
#include "widgets/UiNotify.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <utility>


namespace {

// Shared by every controller. Both create methods copy it into their adapter, so a change here
// does not reach an adapter that is already running.
Timings g_timings = Timings::defaults();

// As the count of a MSG_SLAVE_LIST_CHANGED report, this value marks a reset. The adapter is then
// answered through onSlaveResetUiCommitted, on the path without a page as well.
constexpr int ResetAcknowledge = -10001;

void warn(const QString &text)
{
    UiNotify::message(nullptr, QObject::tr("警告"), text, false, 0);
}

} // namespace

AdapterManage::AdapterManage(MainProductView *page, QObject *parent)
    : QObject(parent), page(page), m_refresh(new PageRefresh(this)), m_csv(new CsvTransfer(this))
{
    // The page asks for the batch dialog; which dialog that is, the shell decides.
    if (page)
        page->getSlaveMainWindow()->setBatchDialogFactory(&ShellDialogs::batchConfig);
    // Queued connections store their arguments by type name until the receiver's loop runs.
    // Without these registrations, Qt could not deliver the adapter's reports that carry such
    // types.
    qRegisterMetaType<QList<Slave *>>("QList<Slave*>");
    qRegisterMetaType<QMap<int, Slave *>>("QMap<int,Slave*>");
    qRegisterMetaType<COMM_STATUS_TYPE>("COMM_STATUS_TYPE");
    qRegisterMetaType<QMap<int, QByteArray>>("QMap<int,QByteArray>");
    qRegisterMetaType<RepeatSidTaskList>("RepeatSidTaskList");
    qRegisterMetaType<adapter_message_type>("adapter_message_type");
    qRegisterMetaType<AdapterStatus>("AdapterStatus");

    // matchAdapterConfig emits this signal and the same object receives it, so the address check
    // has run by the time the emit returns in the GUI thread.
    connect(this, &AdapterManage::sigSynAdapterConfig, this, &AdapterManage::onSynAdapterConfig);
    TopologyDrawing *drawing = TopologyDrawing::instance();
    connect(drawing, &TopologyDrawing::sigCloseLamp, this, &AdapterManage::onSlaveCloseLame);
    // Every tab's drawing presses arrive here; a tab acts only on presses in the scene it shows, so
    // a press in one tab never changes another tab's selection.
    connect(drawing, &TopologyDrawing::sigClickInScene, this, [this](QGraphicsScene *where, QByteArray uuid) {
        if (where && where == scene())
            onShowSlave(uuid);
    });
    connect(drawing, &TopologyDrawing::sigHoverEnterEvent, this, &AdapterManage::onHoverEnterEvent);
}

// The adapter is stopped first, so its thread has ended before the page goes. After release(), or
// when the tab widget has deleted the page, the guarded pointer is null and the delete does
// nothing.
AdapterManage::~AdapterManage()
{
    stopAdapter();
    delete page.data();
    qDebug() << this << "delete";
}

void AdapterManage::setTimingsForNewAdapters(const Timings &timings)
{
    g_timings = timings;
}

// --- start and stop ---------------------------------------------------------------------------

void AdapterManage::startThread(bool byteAlignment)
{
    // A stack overflow in the adapter thread is still reported: its thread has a signal stack.
    QThread *t = thread = new crash::WorkerThread;
    Adapter *a = adapter;
    // The thread object belongs to the GUI thread and is deleted by that loop. The adapter belongs
    // to the worker, so its deferred delete is carried out there as the worker finishes.
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    connect(t, &QThread::finished, a, &QObject::deleteLater);
    // The comparison matters because a newer thread may be stored by the time the old one is
    // destroyed. Without it, the old thread's end would wipe the pointer to the new one.
    connect(t, &QObject::destroyed, this, [this, t] {
        if (thread == t)
            thread = nullptr;
    });
    // Set while the adapter still belongs to this thread; after the move, a direct call would run
    // beside the adapter's own work.
    a->setByteAlignment(byteAlignment);
    a->moveToThread(t);
    t->start();
}

// Connects the reports that USB and manual adapters share. Each is queued, because the adapter
// emits from its own thread and the slots touch widgets. It has to run before startThread.
void AdapterManage::wireCommon()
{
    Adapter *a = adapter;
    connect(a, &Adapter::sigSlaveLoadingFinished, this, &AdapterManage::onAdapterUpdateData, Qt::QueuedConnection);
    connect(a, &Adapter::sigUpdateSlaveItem, this, &AdapterManage::onUpdateSlaveItem, Qt::QueuedConnection);
    connect(a, &Adapter::sigSlaveScanStarted, this, &AdapterManage::onSlaveScanStarted, Qt::QueuedConnection);
    connect(a, &Adapter::sigRepeatSidConfigStarted, this, &AdapterManage::onRepeatSidConfigStarted,
            Qt::QueuedConnection);
    connect(a, &Adapter::sigRepeatSidFinished, this, &AdapterManage::onRepeatSidFinished, Qt::QueuedConnection);
    connect(a, &Adapter::sigCsvConfigFinished, this, &AdapterManage::onCsvConfigFinished, Qt::QueuedConnection);
    connect(a, &Adapter::sigDownloadConfigFinished, this, &AdapterManage::onDownloadConfigFinished,
            Qt::QueuedConnection);
    connect(a, &Adapter::sigErrMessage, this, &AdapterManage::onErrMessage, Qt::QueuedConnection);
}

// Opens a USB adapter: wire, start the thread, then ask for the device. The overlay raised at the
// end is taken down by a later report, such as the loaded list or a timeout.
void AdapterManage::onCreaterAdapter(int vid, int pid, QString mac, QString name, bool byteAlignment)
{
    if (!adapter)
        adapter = new Adapter;
    adapter->setTimings(g_timings);
    Adapter *a = adapter;
    wireCommon();
    QPointer<Adapter> guard(a);
    connect(
        a, &Adapter::sigAdapterNameReady, this,
        [this, guard](QString displayName) {
            // A name queued by an adapter that has since been stopped or replaced must not rename
            // the tab. The guard catches a deleted adapter, and the comparison catches one that is
            // no longer current.
            if (!guard || guard.data() != adapter || !page)
                return;
            if (auto *tabs = qobject_cast<QTabWidget *>(parent())) {
                // The tab is looked up by its page at this moment, since tabs may have been added,
                // closed or moved since the adapter was opened.
                const int i = tabs->indexOf(page);
                if (i >= 0)
                    tabs->setTabText(i, displayName);
            }
        },
        Qt::QueuedConnection);
    if (page) {
        connect(page->getMessageWidget(), &MessageWidget::sigOpenAllOut, a, &Adapter::onOpenAllOut,
                Qt::QueuedConnection);
        a->connectUserCommand(page->getSlaveMainWindow(), &SlaveMainWindow::sigUpdatePower, &Adapter::onUpdatePower);
    }
    connect(a, &Adapter::sigGetSlaveTimeout, this, &AdapterManage::onGetSlaveTimeout, Qt::QueuedConnection);
    connect(a, &Adapter::sigSerialPortOff, this, &AdapterManage::onCloseAdapter, Qt::QueuedConnection);
    startThread(byteAlignment);
    addLine(0, tr("开始加载从站模块"));
    a->openUsb(vid, pid, mac, name);
    LoadingOverlay::show();
}

// Creates the adapter of a manual tab, which opens no device. The flag is set before wiring and
// loading because the report handlers read it, for example to grey the header when the list
// arrives.
void AdapterManage::onStaticCreaterAdapter(bool byteAlignment)
{
    adapter = new Adapter;
    adapter->setTimings(g_timings);
    adapter->setStaticAdapter(true);
    staticAdapter = 1;
    wireCommon();
    startThread(byteAlignment);
    addLine(0, tr("开始加载从站模块"));
    adapter->requestLoadingLocalInfo();
}

// The members are cleared before the stop begins, so anything that looks at them from here on
// finds no adapter. A second call finds both null and does nothing.
void AdapterManage::stopAdapter()
{
    Adapter *a = adapter;
    QPointer<QThread> t = thread;
    adapter = nullptr;
    thread = nullptr;
    // With an adapter present, the end is requested through it; quitting the thread directly is
    // left for a thread whose adapter pointer is already null.
    if (a)
        a->requestDelete();
    else if (t)
        t->quit();
    // The wait blocks the caller until the worker has ended. It is skipped when called from that
    // worker, as a thread cannot wait for its own end.
    if (t && t != QThread::currentThread())
        t->wait();
}

void AdapterManage::removeAdapter(int index)
{
    // The row goes even when the adapter has gone already, so the tree keeps the tabs' order.
    stopAdapter();
    // A rebuild still running in slices is cancelled before the page is emptied; otherwise a later
    // slice could add cards to the cleared page.
    m_refresh->cancel();
    if (ProjectTreeSink *tree = ShellTree::current())
        tree->removeCouplerItem(index);
    m_refresh->clearDetail();
    if (SlaveMainWindow *body = slaveMainWindow())
        body->clearAll();
}

// Hides the page at once but deletes it when control is back in the event loop, so widgets that
// are still handling an event survive it. The pointer is cleared immediately, and later reports
// see no page.
void AdapterManage::release()
{
    stopAdapter();
    m_refresh->cancel();
    if (page) {
        page->hide();
        page->deleteLater();
    }
    page = nullptr;
}

// --- requests of the tab ------------------------------------------------------------------------

void AdapterManage::showSlave(int index, int sid, QByteArray uuid)
{
    if (!adapter)
        return;
    // Kept for later: when a module list has loaded, the tree row with this index receives the
    // adapter's display name.
    tabIndex = index;
    qDebug() << "showSlave" << 1383 << "index:" << index << "sid" << sid;
    onShowSlave(uuid);
}

void AdapterManage::showSlavePage()
{
    if (page)
        page->getStackedWidget()->setCurrentIndex(1);
}

void AdapterManage::showAdapterOverview()
{
    showSlavePage();
    onShowSlave(QByteArray());
}

// Asks for a fresh read. The detail view is emptied first, because the read can replace the module
// objects it shows.
void AdapterManage::updateSlave(int mode)
{
    if (!adapter)
        return;
    LoadingOverlay::show();
    m_refresh->clearDetail();
    adapter->requestUpdateSlave(mode);
}

void AdapterManage::setForceMode(bool on)
{
    if (adapter)
        adapter->requestForceMode(on);
}

bool AdapterManage::isForceMode() const
{
    return adapter && adapter->status().force != 0;
}

bool AdapterManage::isLocalConfig() const
{
    return adapter && adapter->status().localConfig != 0;
}

void AdapterManage::setUpgradeMode(bool on)
{
    if (adapter)
        adapter->setUpgrading(on);
}

// Checks force mode first, then size, so one refusal is shown at a time. A list of 128 modules is
// saved, and one of 129 is refused.
void AdapterManage::saveAdapterConfig()
{
    if (!adapter)
        return;
    if (adapter->status().force != 0) {
        UiNotify::about(nullptr, tr("提示"), tr("强制模式不可操作!"));
        return;
    }
    if (adapter->slaveList().size() > 128) {
        UiNotify::about(nullptr, tr("提示"), tr("送站数量超出128个,不可保存!"));
        return;
    }
    adapter->requestSaveAdapterConfig();
}

void AdapterManage::matchAdapterConfig(int index, int type, QString name)
{
    emit sigSynAdapterConfig(index, type, name);
}

void AdapterManage::onSlaveCreateView(int, Slave *, int) {}

// --- messages -----------------------------------------------------------------------------------

SlaveMainWindow *AdapterManage::slaveMainWindow() const
{
    return page ? page->getSlaveMainWindow() : nullptr;
}

// Appends to the page's message list, or drops the text when the page has gone. The download and
// CSV results use kind 3 for success and 2 for failure; progress lines use 0.
void AdapterManage::addLine(int kind, const QString &text)
{
    if (page)
        page->getMessageWidget()->addMessage(kind, QString(), text);
}

// A first read and a full re-read end the same way: the drawing, the list page, the overlay gone.
// A re-read brings new module objects of the same modules, so it draws into the drawing it
// replaces, which keeps the pictures of the modules read again (by UUID and picture file).
void AdapterManage::showLoadedList(const QList<Slave *> &modules, bool intoSameDrawing)
{
    // The rest of the report comes first: the rebuild's first slice takes what is left of it.
    addLine(0, tr("加载从站模块完成"));
    showSlavePage();
    LoadingOverlay::hide();
    refreshInfoPanel();
    if (intoSameDrawing)
        m_refresh->rebuildIntoDrawing(liveModules(modules), 0, false);
    else
        m_refresh->rebuildWithNewDrawing(liveModules(modules));
    m_refresh->releaseRetiredWhenRebuilt();
}

// Handles the adapter's regular reports. Status is applied to the header before the switch, so a
// case can still override it, as the loaded list does by switching the force display off.
void AdapterManage::onAdapterUpdateData(adapter_message_type type, AdapterStatus status, QList<Slave *> modules,
                                        int n)
{
    QElapsedTimer clock;
    clock.start();
    m_refresh->setEventClock(&clock);
    // The clock lives on this stack frame, so the refresh must forget its address on every way
    // out, early returns included.
    const auto over = qScopeGuard([this] { m_refresh->setEventClock(nullptr); });
    // What a burst left waiting comes before whatever this adapter reported after it.
    if (type != MSG_SLAVES_DISCOVERED && type != MSG_LOAD_STEP)
        showOverlayBurst();
    if (!page) {
        // The reset is acknowledged even without a page, so the adapter still gets its answer when
        // there is nothing left to redraw.
        if (type == MSG_SLAVE_LIST_CHANGED && n == ResetAcknowledge && adapter)
            QMetaObject::invokeMethod(adapter, "onSlaveResetUiCommitted", Qt::QueuedConnection);
        return;
    }
    slaveMainWindow()->setAdapterStatus(status);
    switch (type) {
    case MSG_SLAVE_LIST_LOADED: {
        if (staticAdapter)
            slaveMainWindow()->setCommunicationLost();
        else
            slaveMainWindow()->setForceState(false);
        if (ProjectTreeSink *tree = ShellTree::current())
            if (adapter)
                tree->renameCouplerItem(tabIndex, adapter->displayName());
        showLoadedList(modules);
        break;
    }
    case MSG_LOAD_PROGRESS:
        LoadingOverlay::setLoadNumber(n);
        break;
    case MSG_LOAD_STEP:
        // A scan reports a step per module, hundreds in a row: they are drawn together.
        if (m_discoveredCount >= 0)
            showOverlayBurst();
        // Only the first step of a burst arms the timer. If 300 steps arrive before the loop
        // turns, one timer runs and setLoadSteps receives 300. Should another report flush the
        // burst earlier, the timer finds nothing and draws nothing.
        if (m_pendingLoadSteps++ == 0)
            QTimer::singleShot(0, this, [this] { showOverlayBurst(); });
        break;
    case MSG_READ_TIMEOUT:
        addLine(0, tr("读取超时,加载数据失败！"));
        LoadingOverlay::hide();
        break;
    case MSG_LOAD_STARTED:
        m_refresh->rebuildWithNewDrawing(liveModules(modules));
        LoadingOverlay::hide();
        m_refresh->releaseRetiredWhenRebuilt();
        break;
    case MSG_SLAVE_LIST_RELOADED:
        // The cards, tree rows and pictures of modules read again stay, found by their UUIDs.
        m_refresh->clearDetail();
        if (SlaveMainWindow *body = slaveMainWindow())
            body->setForceState(false);
        addLine(0, tr("开始加载从站模块"));
        showLoadedList(modules, true);
        break;
    case MSG_SLAVE_LIST_CHANGED:
        if (!staticAdapter)
            slaveMainWindow()->setForceState(false);
        m_refresh->rebuildIntoDrawing(liveModules(modules), staticAdapter, false);
        // Cleared before the deferred call below reads it, so after a reset the detail view is not
        // asked for a module selected earlier.
        if (n == ResetAcknowledge)
            selectedUuid.clear();
        LoadingOverlay::hide();
        // The detail view and the memory panel follow in an event of their own: together with
        // the rebuild's first slice they would hold the window for longer than a frame.
        QTimer::singleShot(0, this, [this, reset = n == ResetAcknowledge] {
            // The selection and the adapter are read when this runs, not when it was scheduled,
            // since either may have changed. The acknowledgement is queued only after the detail
            // view has followed the new list.
            m_refresh->showSlave(selectedUuid, true);
            if (reset && adapter)
                QMetaObject::invokeMethod(adapter, "onSlaveResetUiCommitted", Qt::QueuedConnection);
            refreshInfoPanel();
        });
        m_refresh->releaseRetiredWhenRebuilt();
        break;
    case MSG_ADDRESSES_CLEARED: {
        // A pending rebuild is stopped first, or its next slice would put modules back into the
        // list and scene emptied here. The adapter alone is then drawn again.
        m_refresh->cancel();
        slaveMainWindow()->clearSlaveList();
        QGraphicsScene *s = m_refresh->ensureScene();
        TopologyDrawing::instance()->clearScene(s);
        TopologyDrawing::instance()->drawAdapter(s, 0);
        LoadingOverlay::hide();
        emit sigChangeConfig();
        refreshInfoPanel();
        break;
    }
    case MSG_FORCE_STATE:
        slaveMainWindow()->setForceState(status.force != 0);
        break;
    case MSG_STATUS_UPDATE:
        break; // shown above, as every report's status is
    case MSG_CONFIG_PROGRESS:
        // A single configuration write advances the overlay here. During a download this step is
        // skipped, as startDownloadConfig has set up the overlay for that run.
        if (!downloadRunning)
            LoadingOverlay::setLoadConfigNumber();
        break;
    case MSG_SLAVES_DISCOVERED:
        // Each count is drawn at once when shown; the counts of a burst supersede each other, so
        // only its last is shown, when the loop turns.
        if (m_pendingLoadSteps > 0)
            showOverlayBurst();
        if (m_discoveredCount < 0)
            QTimer::singleShot(0, this, [this] { showOverlayBurst(); });
        // Zero is a possible count, so -1 stands for none waiting. Reports of 5, 9 and 14 before
        // the loop turns arm one timer, and only 14 is shown.
        m_discoveredCount = n;
        break;
    default:
        LoadingOverlay::hide();
        break;
    }
}

// Takes each value and resets it before drawing, so a repeated call has nothing left to draw. The
// two burst cases flush each other's value first, which keeps the overlay updates in the order
// they were reported.
void AdapterManage::showOverlayBurst()
{
    const int count = std::exchange(m_discoveredCount, -1);
    if (count >= 0)
        LoadingOverlay::setDiscoveredSlaveCount(count);
    if (const int steps = std::exchange(m_pendingLoadSteps, 0))
        LoadingOverlay::setLoadSteps(steps);
}

// AdapterMessages decides what a report means to the user, and this applies the result in a fixed
// order: overlay, header, message line, box, signal.
void AdapterManage::onErrMessage(adapter_message_type type, char err, int sid, COMM_STATUS_TYPE status,
                                 QList<Slave *>, QList<Slave *>)
{
    showOverlayBurst();
    if (!page)
        return;
    // The cast keeps codes above 127 positive where char is signed: the byte 0xF0 is looked up as
    // 240, not -16.
    const UserMessage m = AdapterMessages::userMessage(type, quint8(err), sid, status);
    if (m.overlay == UserMessage::OverlayHide && type != MSG_PARAM_RESULT)
        LoadingOverlay::hide();
    switch (m.header) {
    case UserMessage::HeaderGreyDefault:
        slaveMainWindow()->setCommunicationLost();
        slaveMainWindow()->setAdapterStatus(AdapterStatus());
        break;
    case UserMessage::HeaderGreyZero: {
        AdapterStatus zero;
        zero.clearAll();
        slaveMainWindow()->setCommunicationLost();
        slaveMainWindow()->setAdapterStatus(zero);
        break;
    }
    case UserMessage::HeaderForceOff:
        slaveMainWindow()->setForceState(false);
        break;
    case UserMessage::HeaderUnchanged:
        break;
    }
    if (m.hasLine())
        addLine(m.lineKind, m.lineText);
    if (m.overlay == UserMessage::OverlayShow)
        LoadingOverlay::show();
    if (m.hasBox())
        UiNotify::message(nullptr, m.boxTitle, m.boxText, m.boxSuccess, m.boxWidth, m.boxTimeoutMs);
    // A parameter result keeps the overlay until its box has been requested, which is why the hide
    // near the top leaves this type out.
    if (type == MSG_PARAM_RESULT)
        LoadingOverlay::hide();
    if (m.changeConfig)
        emit sigChangeConfig();
}

void AdapterManage::onOpenSerialPortFail()
{
    LoadingOverlay::hide();
    UiNotify::about(mainWindowManagement::instance()->mainWindow, tr("提示"), tr("串口无法打开,不存在或已被占用"));
}

void AdapterManage::onGetSlaveTimeout()
{
    LoadingOverlay::hide();
    UiNotify::about(mainWindowManagement::instance()->mainWindow, tr("提示"), tr("读取串口数据超时,请检查串口是否正常"));
}

void AdapterManage::onSaveSlaveSuccess()
{
    UiNotify::about(mainWindowManagement::instance()->mainWindow, tr("提示"), tr("记录工作从机列表成功"));
}

// The page is cleared and the user told only while both adapter and page exist. The stop at the
// end clears the adapter, so a second offline report shows nothing more.
void AdapterManage::onCloseAdapter()
{
    if (adapter && page) {
        m_refresh->cancel();
        m_refresh->clearDetail();
        slaveMainWindow()->clearAll();
        page->getStackedWidget()->setCurrentIndex(0);
        UiNotify::about(mainWindowManagement::instance()->mainWindow, tr("提示"), tr("串口离线，清空主站信息"));
    }
    stopAdapter();
}

void AdapterManage::onSlaveScanStarted(int total)
{
    // Steps and counts reported earlier are drawn before the scan display restarts, so they are
    // not added to the new scan.
    showOverlayBurst();
    LoadingOverlay::startSlaveScan(total);
}

void AdapterManage::onRepeatSidConfigStarted(int total)
{
    LoadingOverlay::startConfigProgress(total);
}

// --- download and batch results -----------------------------------------------------------------

void AdapterManage::cancelCsvPlanInAdapter()
{
    // The plan belongs to the adapter, so the cancel is posted to it instead of being called from
    // here. Its outcome is ignored.
    Adapter *a = adapter;
    AdapterCall::post(a, this, [a] { a->cancelCsvPlan(); }, [](bool) {});
}

namespace {
const QString DownloadAction = QStringLiteral("download");

// What the adapter's thread found when a download was asked for.
struct DownloadStart
{
    bool csvPending = false;
    bool started = false;
    // Zero means the download began. onDownloadStart gives 2, 3, 4 and 5 branches of their own;
    // the initial 1 ends in the general failure message.
    int result = 1;
};
} // namespace

// Asks the adapter to start a download and returns at once; the answer arrives in onDownloadStart.
// A second press while the first answer is outstanding only adds a message line.
void AdapterManage::downloadConfig()
{
    Adapter *a = adapter;
    if (!a)
        return;
    if (isRequestWaiting(DownloadAction)) {
        addLine(0, tr("正在下载组态配置，请稍后！"));
        return;
    }
    // A download already running is left alone unless a CSV plan waits for its own download.
    const bool running = downloadRunning;
    // The first function works on the adapter and a copied flag, so it does not touch the
    // controller's members. The second one runs with the answer and ends the waiting request
    // before handling it.
    const bool posted = AdapterCall::request<DownloadStart>(
        a, this,
        [a, running] {
            DownloadStart s;
            s.csvPending = a->isCsvPlanPresent();
            if (s.csvPending || !running) {
                s.started = true;
                s.result = a->startDownloadConfig();
            }
            return s;
        },
        [this](bool ran, DownloadStart s) {
            endRequest(DownloadAction);
            onDownloadStart(ran, s.csvPending, s.started, s.result);
        });
    if (!posted) {
        warn(tr("下载配置任务启动失败。"));
        return;
    }
    // Marked only after the call was accepted, so a refused call does not leave the action waiting
    // and block later downloads.
    beginRequest(DownloadAction);
}

// Sorts the answer into already running, begun, CSV failure and plain failure. Example without a
// CSV plan: result 3 first sets the running flag and the overlay, matches no earlier branch, then
// has both undone and the offline warning shown.
void AdapterManage::onDownloadStart(bool delivered, bool csvPending, bool started, int r)
{
    // An undelivered call during a CSV import is let through, because the CSV branch below must
    // still remove the configuring marks and drop the plan.
    if (!delivered && !(csvImportRunning && !csvPlanUuids.isEmpty())) {
        warn(tr("下载配置任务启动失败。"));
        return;
    }
    if (delivered && !started) {
        addLine(0, tr("正在下载组态配置，请稍后！"));
        return;
    }
    if (csvPending) {
        LoadingOverlay::show();
    } else if (delivered) {
        downloadRunning = true;
        LoadingOverlay::startDownloadConfig();
    }
    if (delivered && r == 0) {
        addLine(0, csvPending ? tr("开始下载CSV组态配置，请稍后。") : tr("开始下载当前组态配置，请稍后。"));
        return;
    }
    // Ends a CSV batch that did not begin. The marks are removed while the UUID list still exists,
    // since that list is what tells which cards carry them. The UUIDs are kept as hex text and
    // turned back into bytes.
    if (csvPending || (csvImportRunning && !csvPlanUuids.isEmpty())) {
        LoadingOverlay::hide();
        if (page)
            for (const QString &uuid : qAsConst(csvPlanUuids))
                slaveMainWindow()->setSlaveConfiguring(QByteArray::fromHex(uuid.toLatin1()), false);
        cancelCsvPlanInAdapter();
        csvPlanUuids.clear();
        csvImportRunning = false;
        warn(delivered ? tr("CSV批量配置状态失效，未下发任何配置。") : tr("CSV下载配置任务启动失败。"));
        return;
    }
    // Counts as a running download: flag and overlay stay, and no new message line is added.
    if (delivered && r == 2) {
        downloadRunning = true;
        LoadingOverlay::startDownloadConfig();
        return;
    }
    downloadRunning = false;
    LoadingOverlay::hide();
    if (delivered && r == 3)
        warn(tr("设备不在线，下载配置失败！"));
    else if (delivered && r == 4)
        warn(tr("地址冲突，下载配置失败！"));
    else if (delivered && r == 5)
        warn(tr("强制模式下不可下载配置！"));
    else
        warn(tr("下载配置任务启动失败。"));
}

void AdapterManage::onDownloadConfigFinished(bool success, int successCount, int totalCount, QStringList failures)
{
    // The flag and the overlay are reset before the page test, so a closed page cannot leave the
    // download marked as running.
    downloadRunning = false;
    LoadingOverlay::hide();
    if (!page)
        return;
    if (success) {
        addLine(3, tr("下载组态配置成功。"));
        return;
    }
    QString text = totalCount <= 0 ? tr("下载组态配置失败，未找到可配置设备。")
                                   : tr("下载组态配置失败：成功%1台，共%2台。").arg(successCount).arg(totalCount);
    text = AdapterMessages::withFailures(text, failures, false);
    addLine(2, text);
    UiNotify::message(nullptr, tr("警告"), text, false, 210);
}

void AdapterManage::onCsvConfigFinished(int successCount, int failedCount, QStringList failures)
{
    LoadingOverlay::hide();
    // Success needs a plan, a success count equal to its size, no failures counted and none
    // listed. With 4 planned modules, 4 and 0 is full; 3 and 1 is not, and an empty plan is not
    // either.
    const bool full = !csvPlanUuids.isEmpty() && csvPlanUuids.size() == successCount && failedCount == 0
                      && failures.isEmpty();
    QString text;
    for (const QString &uuid : qAsConst(csvPlanUuids)) {
        if (!page)
            break;
        const QByteArray id = QByteArray::fromHex(uuid.toLatin1());
        // After a full success the cards get their normal state back; otherwise only the
        // configuring mark is taken off, and the message asks for a new scan.
        if (full)
            slaveMainWindow()->restoreSlaveItemState(id);
        else
            slaveMainWindow()->setSlaveConfiguring(id, false);
    }
    if (full) {
        text = tr("CSV组态配置完成，共成功%1台设备。").arg(successCount);
        emit sigChangeConfig();
    } else {
        text = AdapterMessages::withFailures(tr("批量配置未全部成功，部分设备可能已经写入，请重新扫描设备确认实际配置。"), failures, false);
    }
    refreshInfoPanel();
    addLine(full ? 3 : 2, text);
    csvPlanUuids.clear();
    csvImportRunning = false;
    // The module list repaints after the batch.
    if (full && page)
        page->update();
    UiNotify::message(nullptr, full ? tr("提示") : tr("警告"), text, full, 210);
}

// Success needs no failures and nothing left over in the recheck. With 3 changed and 1 failed the
// text reports a partial result; with 0 changed it says no device was modified.
void AdapterManage::onRepeatSidFinished(int successCount, int failedCount, int remainingIssueCount,
                                        QStringList failures)
{
    LoadingOverlay::hide();
    QString title;
    QString text;
    bool success = false;
    if (failedCount != 0 || remainingIssueCount != 0) {
        title = tr("警告");
        text = successCount <= 0 ? tr("站号配置失败，未成功修改任何设备。")
                                 : tr("站号配置部分完成：成功 %1 台，失败 %2 台。").arg(successCount).arg(failedCount);
        if (remainingIssueCount > 0)
            text += tr("\n复检仍发现 %1 台重复、未设置或非法站号设备。").arg(remainingIssueCount);
    } else {
        title = tr("提示");
        success = true;
        text = tr("站号配置完成，共成功 %1 台设备。").arg(successCount);
    }
    if (!failures.isEmpty())
        text = AdapterMessages::withFailures(text + tr("\n\n失败详情："), failures, true);
    UiNotify::message(nullptr, title, text, success, 210);
    addLine(0, text);
    // A partial success counts as a change too, because some station numbers were already
    // modified.
    if (successCount > 0)
        emit sigChangeConfig();
}

// Opens the address dialog with the input and output sizes the present modules need. The selection
// is dropped first, as the addresses it shows are about to change.
void AdapterManage::autoAssignAddress()
{
    Adapter *a = adapter;
    if (!a)
        return;
    selectedUuid.clear();
    refreshInfoPanel();
    quint16 input = 0;
    quint16 output = 0;
    a->requiredIoCapacity(&input, &output);
    QPointer<Adapter> guard(a);
    const bool manual = staticAdapter != 0;
    // The adapter may go while the dialog is open, so the callback tests its guard. The manual
    // flag is copied, which lets the callback work without the controller. A manual tab gets no
    // overlay.
    ShellDialogs::autoAddress(mainWindowManagement::instance()->mainWindow, input, output, [guard, manual] {
        if (!guard)
            return;
        if (!manual)
            LoadingOverlay::show();
        guard->requestAutoSetSlaveAddr();
    });
}

void AdapterManage::onSynAdapterConfig(int, int, QString)
{
    if (!adapter)
        return;
    const QByteArray map = adapter->ioOccupancyMap();
    // A byte above 1 in the map is treated as an address conflict, and the first one ends the
    // check. The unsigned cast makes bytes from 128 up count as well.
    for (const char c : map)
        if (quint8(c) > 1) {
            UiNotify::about(mainWindowManagement::instance()->mainWindow, tr("提示"), tr("地址冲突,下载配置失败!"));
            return;
        }
    // The adapter has no configuration matching of its own; nothing reaches this.
}

// --- CSV file -----------------------------------------------------------------------------------

void AdapterManage::exportCsv(bool withUid)
{
    m_csv->exportCsv(withUid);
}

void AdapterManage::importCsv()
{
    m_csv->importCsv();
}

// --- page refresh -------------------------------------------------------------------------------

QGraphicsScene *AdapterManage::scene() const
{
    return m_refresh->scene();
}

QList<QPointer<Slave>> AdapterManage::liveModules(const QList<Slave *> &modules) const
{
    return m_refresh->liveModules(modules);
}

bool AdapterManage::rebuildRunning() const
{
    return m_refresh->running();
}

void AdapterManage::rebuildModuleViews(const QList<QPointer<Slave>> &modules, QGraphicsScene *scene,
                                       const QByteArray &map, int configuring)
{
    m_refresh->rebuildModuleViews(modules, scene, map, configuring);
}

void AdapterManage::onResSVG(int csv)
{
    m_refresh->resSVG(csv);
}

void AdapterManage::refreshInfoPanel()
{
    m_refresh->refreshInfoPanel();
}

void AdapterManage::onShowSlave(QByteArray uuid)
{
    m_refresh->showSlave(uuid);
}

void AdapterManage::onUpdateSlaveItem(Slave *slave)
{
    m_refresh->updateSlaveItem(slave);
}

// Adds a module by hand. With 127 modules present one more is accepted, giving the 128 that
// saveAdapterConfig still allows; with 128 it is refused. Station number 128 is accepted and 129
// is not.
void AdapterManage::onStaticCreaterSlave(int sid, QByteArray record)
{
    if (!adapter)
        return;
    QWidget *parent = mainWindowManagement::instance()->mainWindow;
    if (adapter->slaveList().size() > 127) {
        UiNotify::about(parent, tr("提示"), tr("从站数量已达最大值,添加失败!"));
        return;
    }
    if (sid > 128) {
        UiNotify::about(parent, tr("提示"), tr("从站站号最大支持128,添加%1站号失败!").arg(sid));
        return;
    }
    // The UUID is assigned before the redraw below, because the page finds its cards and pictures
    // by UUID. If no module was created, the page is just redrawn.
    if (Slave *s = adapter->createStaticSlave(sid, record))
        s->setUuid(CsvTransfer::handMadeUuid(adapter));
    onResSVG(staticAdapter);
}

// The station number is ignored: the whole page is redrawn from the modules the adapter holds.
void AdapterManage::onFileCreaterSlave(int)
{
    onResSVG(staticAdapter);
}
