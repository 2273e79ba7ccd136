#include "app/AdapterManage.h"

#include "adapter/Adapter.h"
#include "app/AdapterCall.h"
#include "app/AdapterMessages.h"
#include "views/page/AdapterPage.h"
#include "diagnostics/CrashReport.h"
#include "widgets/dialogs/LoadingOverlay.h"
#include "app/ProjectTreeSink.h"
#include "app/ShellDialogs.h"
#include "app/TopologyDrawing.h"
#include "widgets/dialogs/mainWindowManagement.h"
#include "model/Slave.h"
#include "widgets/UiNotify.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTabWidget>
#include <QThread>

#include <atomic>

namespace {

Timings g_timings = Timings::defaults();

constexpr int ResetAcknowledge = -10001;
constexpr int MaxListed = 8;

void warn(const QString &text)
{
    UiNotify::message(nullptr, QObject::tr("警告"), text, false, 0);
}

// At most eight failure lines, then how many were left out.
QString withFailures(QString text, const QStringList &failures, bool spaced)
{
    for (int i = 0; i < failures.size() && i < MaxListed; ++i)
        text += QLatin1Char('\n') + failures.at(i);
    if (failures.size() > MaxListed) {
        const int left = failures.size() - MaxListed;
        text += spaced ? QObject::tr("\n另有 %1 条未显示。").arg(left) : QObject::tr("\n另有%1条未显示。").arg(left);
    }
    return text;
}

QString treeText(const Slave *s)
{
    const QStringList parts = s->modelName().split(QLatin1Char('-'));
    return QObject::tr("站号：") + QString::number(s->configuredStation()) + QStringLiteral(" (")
           + (parts.size() > 1 ? parts.at(1) : QString()) + QStringLiteral(")");
}

// Hand-made modules get a 12-byte UUID like a bus module's, so the UID column round-trips: the
// creation time in milliseconds and a running number, never all 00 or all FF.
QByteArray handMadeUuid(Adapter *adapter)
{
    static std::atomic<quint32> serial{1};
    for (;;) {
        QByteArray id(12, '\0');
        const quint64 ms = quint64(QDateTime::currentMSecsSinceEpoch());
        const quint32 n = serial.fetch_add(1);
        for (int i = 0; i < 8; ++i)
            id[i] = char((ms >> (8 * (7 - i))) & 0xFF);
        for (int i = 0; i < 4; ++i)
            id[8 + i] = char((n >> (8 * (3 - i))) & 0xFF);
        if (id == QByteArray(12, '\0') || id == QByteArray(12, char(0xFF)))
            continue;
        if (!adapter || !adapter->findSlaveByUuid(id))
            return id;
    }
}

void giveHandMadeUuids(Adapter *adapter)
{
    for (Slave *s : adapter->slaveList())
        if (s->uuid().size() != 12)
            s->setUuid(handMadeUuid(adapter));
}

QString planModelText(const QStringList &fields, bool withUid)
{
    QString model = fields.value(0).trimmed();
    if (!withUid && model.startsWith(QLatin1Char('#')))
        model.remove(0, 1);
    return model;
}

} // namespace

void setViewScene(QGraphicsView *view, QGraphicsScene *scene)
{
    if (!view) {
        delete scene;
        return;
    }
    QGraphicsScene *old = view->scene();
    if (scene)
        scene->setParent(view);
    view->setScene(scene);
    if (old && old != scene)
        delete old;
}

AdapterManage::AdapterManage(AdapterPage *page, QObject *parent) : QObject(parent), page(page)
{
    qRegisterMetaType<QList<Slave *>>("QList<Slave*>");
    qRegisterMetaType<QMap<int, Slave *>>("QMap<int,Slave*>");
    qRegisterMetaType<COMM_STATUS_TYPE>("COMM_STATUS_TYPE");
    qRegisterMetaType<QMap<int, QByteArray>>("QMap<int,QByteArray>");
    qRegisterMetaType<RepeatSidTaskList>("RepeatSidTaskList");
    qRegisterMetaType<adapter_message_type>("adapter_message_type");
    qRegisterMetaType<AdapterStatus>("AdapterStatus");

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

AdapterManage::~AdapterManage()
{
    stopAdapter();
    delete page;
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
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    connect(t, &QThread::finished, a, &QObject::deleteLater);
    connect(t, &QObject::destroyed, this, [this, t] {
        if (thread == t)
            thread = nullptr;
    });
    a->setByteAlignment(byteAlignment);
    a->moveToThread(t);
    t->start();
}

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
            if (!guard || guard.data() != adapter || !page)
                return;
            if (auto *tabs = qobject_cast<QTabWidget *>(parent())) {
                const int i = tabs->indexOf(page->widget());
                if (i >= 0)
                    tabs->setTabText(i, displayName);
            }
        },
        Qt::QueuedConnection);
    if (page) {
        connect(page, &AdapterPage::sigOpenAllOut, a, &Adapter::onOpenAllOut, Qt::QueuedConnection);
        a->connectUserCommand(page, &AdapterPage::sigUpdatePower, &Adapter::onUpdatePower);
    }
    connect(a, &Adapter::sigGetSlaveTimeout, this, &AdapterManage::onGetSlaveTimeout, Qt::QueuedConnection);
    connect(a, &Adapter::sigSerialPortOff, this, &AdapterManage::onCloseAdapter, Qt::QueuedConnection);
    startThread(byteAlignment);
    addLine(0, tr("开始加载从站模块"));
    a->openUsb(vid, pid, mac, name);
    LoadingOverlay::show();
}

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

void AdapterManage::stopAdapter()
{
    Adapter *a = adapter;
    QPointer<QThread> t = thread;
    adapter = nullptr;
    thread = nullptr;
    if (a)
        a->requestDelete();
    else if (t)
        t->quit();
    if (t && t != QThread::currentThread())
        t->wait();
}

void AdapterManage::removeAdapter(int index)
{
    // The row goes even when the adapter has gone already, so the tree keeps the tabs' order.
    stopAdapter();
    cancelRebuild();
    if (ProjectTreeSink *tree = ShellTree::current())
        tree->removeCouplerItem(index);
    if (page)
        page->clearAll();
}

void AdapterManage::release()
{
    stopAdapter();
    cancelRebuild();
    if (page) {
        if (QWidget *w = page->widget())
            w->hide();
        page->deleteLater();
    }
    page = nullptr;
}

// --- requests of the tab ------------------------------------------------------------------------

void AdapterManage::showSlave(int index, int sid, QByteArray uuid)
{
    if (!adapter)
        return;
    tabIndex = index;
    qDebug() << "showSlave" << 1383 << "index:" << index << "sid" << sid;
    onShowSlave(uuid);
}

void AdapterManage::showSlavePage()
{
    if (page)
        page->setStackedPage(1);
}

void AdapterManage::showAdapterOverview()
{
    showSlavePage();
    onShowSlave(QByteArray());
}

void AdapterManage::updateSlave(int mode)
{
    if (!adapter)
        return;
    LoadingOverlay::show();
    if (page)
        page->clearInfoView();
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

bool AdapterManage::enqueueExternalTask(Adapter *a, std::function<void()> body)
{
    if (!a)
        return false;
    a->beginExternalTask();
    const bool queued = a->enqueueUserCommand(
        [a, body = std::move(body)] {
            body();
            a->endExternalTask();
        },
        nullptr);
    if (!queued)
        a->endExternalTask();
    return queued;
}

void AdapterManage::onSlaveCreateView(int, Slave *, int) {}

// --- messages -----------------------------------------------------------------------------------

void AdapterManage::addLine(int kind, const QString &text)
{
    if (page)
        page->addMessage(kind, text);
}

QList<QPointer<Slave>> AdapterManage::liveModules(const QList<Slave *> &modules) const
{
    QList<QPointer<Slave>> live;
    if (!adapter)
        return live;
    // Compared as addresses only: a module the adapter no longer lists may be gone already.
    const QList<Slave *> current = adapter->slaveList();
    for (Slave *s : modules)
        if (s && current.contains(s))
            live.append(QPointer<Slave>(s));
    return live;
}

void AdapterManage::releaseRetired()
{
    if (adapter)
        QMetaObject::invokeMethod(adapter, "releaseRetiredSlaves", Qt::QueuedConnection);
}

// A first read and a full re-read end the same way: a new drawing, the list page, the overlay gone.
void AdapterManage::showLoadedList(const QList<Slave *> &modules)
{
    rebuildWithNewDrawing(liveModules(modules));
    addLine(0, tr("加载从站模块完成"));
    page->setStackedPage(1);
    LoadingOverlay::hide();
    refreshInfoPanel();
    releaseRetired();
}

void AdapterManage::onAdapterUpdateData(adapter_message_type type, AdapterStatus status, QList<Slave *> modules,
                                        int n)
{
    if (!page) {
        if (type == MSG_SLAVE_LIST_CHANGED && n == ResetAcknowledge && adapter)
            QMetaObject::invokeMethod(adapter, "onSlaveResetUiCommitted", Qt::QueuedConnection);
        return;
    }
    page->setAdapterStatus(status);
    switch (type) {
    case MSG_SLAVE_LIST_LOADED: {
        if (staticAdapter)
            page->setCommunicationLost();
        else
            page->setForceState(false);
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
        LoadingOverlay::setLoadNumber();
        break;
    case MSG_READ_TIMEOUT:
        addLine(0, tr("读取超时,加载数据失败！"));
        LoadingOverlay::hide();
        break;
    case MSG_LOAD_STARTED:
        rebuildWithNewDrawing(liveModules(modules));
        LoadingOverlay::hide();
        releaseRetired();
        break;
    case MSG_SLAVE_LIST_RELOADED:
        page->clearAll();
        page->setForceState(false);
        clearTreeModules();
        if (QGraphicsScene *s = scene())
            TopologyDrawing::instance()->clearScene(s);
        addLine(0, tr("开始加载从站模块"));
        showLoadedList(modules);
        break;
    case MSG_SLAVE_LIST_CHANGED:
        if (!staticAdapter)
            page->setForceState(false);
        page->clearAll();
        clearTreeModules();
        rebuildIntoDrawing(liveModules(modules), staticAdapter, false);
        if (n == ResetAcknowledge)
            selectedUuid.clear();
        onShowSlave(selectedUuid);
        LoadingOverlay::hide();
        if (n == ResetAcknowledge && adapter)
            QMetaObject::invokeMethod(adapter, "onSlaveResetUiCommitted", Qt::QueuedConnection);
        refreshInfoPanel();
        releaseRetired();
        break;
    case MSG_ADDRESSES_CLEARED: {
        cancelRebuild();
        page->clearSlaveList();
        QGraphicsScene *s = ensureScene();
        TopologyDrawing::instance()->clearScene(s);
        TopologyDrawing::instance()->drawAdapter(s, 0);
        LoadingOverlay::hide();
        emit sigChangeConfig();
        refreshInfoPanel();
        break;
    }
    case MSG_FORCE_STATE:
        page->setForceState(status.force != 0);
        break;
    case MSG_STATUS_UPDATE:
        page->setAdapterStatus(status);
        break;
    case MSG_CONFIG_PROGRESS:
        if (!downloadRunning)
            LoadingOverlay::setLoadConfigNumber();
        break;
    case MSG_SLAVES_DISCOVERED:
        LoadingOverlay::setDiscoveredSlaveCount(n);
        break;
    default:
        LoadingOverlay::hide();
        break;
    }
}

void AdapterManage::onErrMessage(adapter_message_type type, char err, int sid, COMM_STATUS_TYPE status,
                                 QList<Slave *>, QList<Slave *>)
{
    if (!page)
        return;
    const UserMessage m = AdapterMessages::translate(type, quint8(err), sid, status);
    if (m.overlay == UserMessage::OverlayHide && type != MSG_PARAM_RESULT)
        LoadingOverlay::hide();
    switch (m.header) {
    case UserMessage::HeaderGreyDefault:
        page->setCommunicationLost();
        page->setAdapterStatus(AdapterStatus());
        break;
    case UserMessage::HeaderGreyZero: {
        AdapterStatus zero;
        zero.clearAll();
        page->setCommunicationLost();
        page->setAdapterStatus(zero);
        break;
    }
    case UserMessage::HeaderForceOff:
        page->setForceState(false);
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

void AdapterManage::onCloseAdapter()
{
    if (adapter && page) {
        cancelRebuild();
        page->clearAll();
        page->clearInfoView();
        page->setStackedPage(0);
        UiNotify::about(mainWindowManagement::instance()->mainWindow, tr("提示"), tr("串口离线，清空主站信息"));
    }
    stopAdapter();
}

void AdapterManage::onSlaveScanStarted(int total)
{
    LoadingOverlay::startSlaveScan(total);
}

void AdapterManage::onRepeatSidConfigStarted(int total)
{
    LoadingOverlay::startConfigProgress(total);
}

// --- download and batch results -----------------------------------------------------------------

void AdapterManage::cancelCsvPlanInAdapter()
{
    Adapter *a = adapter;
    AdapterCall::blocking(a, [a] { a->cancelCsvPlan(); });
}

void AdapterManage::downloadConfig()
{
    Adapter *a = adapter;
    if (!a)
        return;
    bool csvPending = false;
    if (!AdapterCall::blocking(a, [&] { csvPending = a->isCsvPlanPresent(); })) {
        warn(tr("下载配置任务启动失败。"));
        return;
    }
    if (csvPending) {
        LoadingOverlay::show();
    } else if (downloadRunning) {
        addLine(0, tr("正在下载组态配置，请稍后！"));
        return;
    } else {
        downloadRunning = true;
        LoadingOverlay::startDownloadConfig();
    }
    int r = 1;
    const bool delivered = AdapterCall::blocking(a, [&] { r = a->startDownloadConfig(); });
    if (delivered && r == 0) {
        addLine(0, csvPending ? tr("开始下载CSV组态配置，请稍后。") : tr("开始下载当前组态配置，请稍后。"));
        return;
    }
    if (csvPending || (csvImportRunning && !csvPlanUuids.isEmpty())) {
        LoadingOverlay::hide();
        if (page)
            for (const QString &uuid : qAsConst(csvPlanUuids))
                page->setSlaveConfiguring(QByteArray::fromHex(uuid.toLatin1()), false);
        cancelCsvPlanInAdapter();
        csvPlanUuids.clear();
        csvImportRunning = false;
        warn(delivered ? tr("CSV批量配置状态失效，未下发任何配置。") : tr("CSV下载配置任务启动失败。"));
        return;
    }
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
    text = withFailures(text, failures, false);
    addLine(2, text);
    UiNotify::message(nullptr, tr("警告"), text, false, 210);
}

void AdapterManage::onCsvConfigFinished(int successCount, int failedCount, QStringList failures)
{
    LoadingOverlay::hide();
    const bool full = !csvPlanUuids.isEmpty() && csvPlanUuids.size() == successCount && failedCount == 0
                      && failures.isEmpty();
    QString text;
    for (const QString &uuid : qAsConst(csvPlanUuids)) {
        if (!page)
            break;
        const QByteArray id = QByteArray::fromHex(uuid.toLatin1());
        if (full)
            page->restoreSlaveItemState(id);
        else
            page->setSlaveConfiguring(id, false);
    }
    if (full) {
        text = tr("CSV组态配置完成，共成功%1台设备。").arg(successCount);
        emit sigChangeConfig();
    } else {
        text = withFailures(tr("批量配置未全部成功，部分设备可能已经写入，请重新扫描设备确认实际配置。"), failures, false);
    }
    refreshInfoPanel();
    addLine(full ? 3 : 2, text);
    csvPlanUuids.clear();
    csvImportRunning = false;
    if (full && page)
        page->repaint();
    UiNotify::message(nullptr, full ? tr("提示") : tr("警告"), text, full, 210);
}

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
        text = withFailures(text + tr("\n\n失败详情："), failures, true);
    UiNotify::message(nullptr, title, text, success, 210);
    addLine(0, text);
    if (successCount > 0)
        emit sigChangeConfig();
}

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
    Adapter *a = adapter;
    if (!a)
        return;
    QStringList lines;
    if (!AdapterCall::blocking(a, [&] { lines = a->csvExportLines(withUid); }))
        return;
    if (lines.isEmpty()) {
        warn(tr("没有可导出的从站配置。"));
        return;
    }
    const QString path = UiNotify::saveFileName(page ? page->widget() : nullptr, QStringLiteral("Export excel file"),
                                                QCoreApplication::applicationDirPath(), QStringLiteral("Files (*.csv)"));
    if (path.isEmpty())
        return;
    if (!SlaveConfigCsv::write(path, withUid, lines)) {
        warn(tr("无法创建CSV文件。"));
        return;
    }
    addLine(3, tr("导出从站配置数据成功!"));
    emit sigCsvExported();
}

void AdapterManage::importCsv()
{
    if (!adapter)
        return;
    if (csvImportRunning) {
        warn(tr("已有CSV导入任务正在进行，请稍后重试。"));
        return;
    }
    csvImportRunning = true;
    const QString path = UiNotify::openFileName(page ? page->widget() : nullptr, QStringLiteral("Import excel file"),
                                                QCoreApplication::applicationDirPath(), QStringLiteral("Files (*.csv)"));
    if (path.isEmpty()) {
        csvImportRunning = false;
        return;
    }
    const SlaveConfigCsv::ReadResult file = SlaveConfigCsv::read(path);
    switch (file.outcome) {
    case SlaveConfigCsv::ReadResult::CannotOpen:
        csvImportRunning = false;
        warn(tr("无法打开CSV文件。"));
        return;
    case SlaveConfigCsv::ReadResult::BadHeader:
        csvImportRunning = false;
        warn(tr("CSV表头或字段数量不正确，未导入任何配置。"));
        return;
    case SlaveConfigCsv::ReadResult::NoRows:
        csvImportRunning = false;
        warn(tr("CSV中没有设备配置数据。"));
        return;
    case SlaveConfigCsv::ReadResult::Ok:
        break;
    }
    if (staticAdapter)
        importIntoManualAdapter(file.rows, file.withUid);
    else
        importIntoPlan(file.rows, file.withUid);
}

void AdapterManage::importIntoManualAdapter(const QList<SlaveConfigCsv::Row> &rows, bool withUid)
{
    Adapter *a = adapter;
    QStringList errors;
    int successes = 0;
    for (const SlaveConfigCsv::Row &row : rows) {
        const QString line = SlaveConfigCsv::planLine(row.fields);
        const QString model = planModelText(row.fields, withUid);
        const QByteArray uuid = withUid ? QByteArray::fromHex(row.fields.value(8).trimmed().toLatin1()) : QByteArray();
        QString type;
        QString matched;
        int station = 0;
        bool failed = true;
        const bool delivered = AdapterCall::blocking(a, [&] {
            failed = a->addCsvStaticSlave(line, &type, &matched, &station, withUid);
            if (failed)
                return;
            // The plan line carries a model text with its commas replaced; the module keeps the
            // text of the file.
            if (Slave *s = withUid ? a->findSlaveByUuid(uuid) : a->findSlaveBySid(station))
                s->setModelName(model);
            giveHandMadeUuids(a);
        });
        if (!delivered || failed)
            errors << tr("第%1行：站号%2，数据格式错误。").arg(row.line).arg(station);
        else
            ++successes;
    }
    csvImportRunning = false;
    if (errors.isEmpty()) {
        onResSVG(1);
        return;
    }
    QString text = tr("CSV导入校验未通过：成功%1行，失败%2行。").arg(successes).arg(errors.size());
    for (int i = 0; i < errors.size() && i < MaxListed; ++i)
        text += QLatin1Char('\n') + errors.at(i);
    warn(text);
}

void AdapterManage::importIntoPlan(const QList<SlaveConfigCsv::Row> &rows, bool withUid)
{
    Adapter *a = adapter;
    bool begun = false;
    if (!AdapterCall::blocking(a, [&] { begun = a->beginCsvPlan(); }) || !begun) {
        csvImportRunning = false;
        warn(tr("已有CSV导入任务正在进行，请稍后重试。"));
        return;
    }
    QStringList errors;
    int matchedRows = 0;
    for (const SlaveConfigCsv::Row &row : rows) {
        const QString line = SlaveConfigCsv::planLine(row.fields);
        QString type;
        QString matched;
        int station = 0;
        bool failed = true;
        const bool delivered = AdapterCall::blocking(
            a, [&] { failed = a->addCsvPlanLine(line, &type, &matched, &station, withUid); });
        if (!delivered || failed)
            errors << tr("第%1行：站号%2，未匹配在线设备或数据格式错误。").arg(row.line).arg(station);
        else
            ++matchedRows;
    }
    QList<QByteArray> planUuids;
    if (errors.isEmpty()) {
        QStringList planErrors;
        if (AdapterCall::blocking(a, [&] {
                planErrors = a->validateCsvPlan();
                planUuids = a->csvPlanUuids();
            }))
            errors << planErrors;
        else
            errors << tr("CSV导入计划校验任务执行失败。");
    }
    if (errors.isEmpty() && matchedRows > 0 && planUuids.size() == matchedRows) {
        const auto answer = UiNotify::question(page ? page->widget() : nullptr, tr("提示"),
                                               tr("已匹配%1台设备，是否开始批量配置？").arg(planUuids.size()),
                                               QMessageBox::Ok | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Ok) {
            cancelCsvPlanInAdapter();
            csvImportRunning = false;
            return;
        }
        QString error;
        const bool delivered = AdapterCall::blocking(adapter, [&] { error = a->confirmCsvPlan(); });
        if (delivered && error.isEmpty()) {
            csvPlanUuids.clear();
            for (const QByteArray &uuid : qAsConst(planUuids)) {
                csvPlanUuids << uuidText(uuid);
                if (page)
                    page->setSlaveConfiguring(uuid, true);
            }
            downloadConfig();
            return;
        }
        cancelCsvPlanInAdapter();
        csvImportRunning = false;
        warn(delivered ? error : tr("CSV批量配置任务启动失败。"));
        return;
    }
    cancelCsvPlanInAdapter();
    csvImportRunning = false;
    warn(withFailures(tr("CSV导入校验未通过，本次未下发任何配置。"), errors, false));
}

// --- page refresh -------------------------------------------------------------------------------

QGraphicsScene *AdapterManage::scene() const
{
    QGraphicsView *view = page ? page->topologyView() : nullptr;
    return view ? view->scene() : nullptr;
}

QGraphicsScene *AdapterManage::ensureScene()
{
    if (QGraphicsScene *s = scene())
        return s;
    // A list that comes before any drawing makes the drawing first.
    QGraphicsScene *s = TopologyDrawing::instance()->createAdapterScene(adapter ? adapter->totalIoLengths() : 0);
    TopologyDrawing::instance()->setSceneAdapter(s, adapter);
    setViewScene(page ? page->topologyView() : nullptr, s);
    return page && page->topologyView() ? s : nullptr;
}

void AdapterManage::clearTreeModules()
{
    if (ProjectTreeSink *tree = ShellTree::current())
        tree->clearSlaveItems(tabIndex);
}

// A rebuild of a long list runs in slices of the GUI thread's time, shared by every tab, so four
// buses of 128 modules never stall the event loop for their whole length; a later rebuild or clear
// of a tab drops the slices it had left.
struct AdapterManage::RebuildJob
{
    QPointer<AdapterManage> owner;
    QList<QPointer<Slave>> modules;
    int next = 0;     // index into modules
    int position = 0; // row, chain position
    QPointer<QGraphicsScene> scene;
    QByteArray map;
    int configuring = 0;
    quint64 generation = 0;

    bool stale() const { return !owner || owner->m_rebuildGeneration != generation; }
    bool done() const { return next >= modules.size(); }
};

namespace {
QList<std::shared_ptr<AdapterManage::RebuildJob>> g_rebuilds;
bool g_rebuildPosted = false;
} // namespace

void AdapterManage::rebuildModuleViews(const QList<QPointer<Slave>> &modules, QGraphicsScene *scene,
                                       const QByteArray &map, int configuring)
{
    auto job = std::make_shared<RebuildJob>();
    job->owner = this;
    job->modules = modules;
    job->scene = scene;
    job->map = map;
    job->configuring = configuring;
    job->generation = ++m_rebuildGeneration;
    QElapsedTimer slice;
    slice.start();
    while (!job->done() && slice.elapsed() < RebuildSliceMs)
        addNextModule(*job);
    m_rebuildRunning = !job->done();
    if (!m_rebuildRunning)
        return;
    g_rebuilds.append(job);
    if (!g_rebuildPosted) {
        g_rebuildPosted = true;
        QMetaObject::invokeMethod(qApp, &AdapterManage::runRebuildSlices, Qt::QueuedConnection);
    }
}

void AdapterManage::runRebuildSlices()
{
    g_rebuildPosted = false;
    QElapsedTimer slice;
    slice.start();
    // Round robin over the tabs, one module at a time, within one slice for all of them.
    while (!g_rebuilds.isEmpty() && slice.elapsed() < RebuildSliceMs) {
        for (int i = 0; i < g_rebuilds.size() && slice.elapsed() < RebuildSliceMs;) {
            RebuildJob &job = *g_rebuilds[i];
            if (!job.stale() && !job.done())
                job.owner->addNextModule(job);
            if (job.stale() || job.done()) {
                if (!job.stale())
                    job.owner->m_rebuildRunning = false;
                g_rebuilds.removeAt(i);
            } else {
                ++i;
            }
        }
    }
    if (!g_rebuilds.isEmpty()) {
        g_rebuildPosted = true;
        QMetaObject::invokeMethod(qApp, &AdapterManage::runRebuildSlices, Qt::QueuedConnection);
    }
}

void AdapterManage::cancelRebuild()
{
    ++m_rebuildGeneration;
    m_rebuildRunning = false;
}

void AdapterManage::addNextModule(RebuildJob &job)
{
    Slave *s = job.modules.at(job.next++).data();
    if (!s)
        return;
    const int i = job.position++;
    if (page)
        page->addSlaveItem(i, s, adapter, job.configuring);
    if (job.scene)
        TopologyDrawing::instance()->addSlave(job.scene, s->imagePath(), i, s->stationNumber(), s, job.map);
    if (ProjectTreeSink *tree = ShellTree::current()) {
        tree->addSlaveItem(treeText(s), tabIndex, s->configuredStation(), s->uuid());
        disconnect(s, &Slave::sigCaptionChanged, this, nullptr);
        const QByteArray uuid = s->uuid();
        connect(s, &Slave::sigCaptionChanged, this, [this, uuid](QString text, quint32 rgba) {
            if (ProjectTreeSink *t = ShellTree::current())
                t->setSlaveCaption(tabIndex, uuid, text, rgba);
        });
    }
}

void AdapterManage::rebuildWithNewDrawing(const QList<QPointer<Slave>> &modules)
{
    if (!adapter)
        return;
    const QByteArray map = adapter->ioOccupancyMap();
    QGraphicsScene *s = TopologyDrawing::instance()->createAdapterScene(adapter->totalIoLengths());
    TopologyDrawing::instance()->setSceneAdapter(s, adapter);
    setViewScene(page ? page->topologyView() : nullptr, s);
    if (!page || !page->topologyView())
        s = nullptr;
    if (!modules.isEmpty())
        TopologyDrawing::instance()->addSvgItem(QStringLiteral("./SVG/line.svg"), s, 78, 0);
    // A new drawing comes with a whole new list: no card or row of an earlier one stays.
    if (page)
        page->clearSlaveList();
    clearTreeModules();
    rebuildModuleViews(modules, s, map, 0);
}

void AdapterManage::rebuildIntoDrawing(const QList<QPointer<Slave>> &modules, int configuring, bool connectorAlways)
{
    if (!adapter)
        return;
    QGraphicsScene *s = ensureScene();
    TopologyDrawing *drawing = TopologyDrawing::instance();
    drawing->clearScene(s);
    const QByteArray map = adapter->ioOccupancyMap();
    drawing->drawAdapter(s, adapter->totalIoLengths());
    if (connectorAlways || !modules.isEmpty())
        drawing->addSvgItem(QStringLiteral("./SVG/line.svg"), s, 78, 0);
    rebuildModuleViews(modules, s, map, configuring);
}

void AdapterManage::onResSVG(int csv)
{
    if (!page || !adapter)
        return;
    page->clearAll();
    clearTreeModules();
    rebuildIntoDrawing(liveModules(adapter->slaveList()), csv, true);
    LoadingOverlay::hide();
    onShowSlave(selectedUuid);
}

void AdapterManage::refreshInfoPanel()
{
    if (!adapter || !page)
        return;
    const QByteArray map = adapter->ioOccupancyMap();
    Slave *s = nullptr;
    if (!selectedUuid.isEmpty()) {
        s = adapter->findSlaveByUuid(selectedUuid);
        if (!s)
            selectedUuid.clear();
    }
    if (s && s->stationNumber() != 0) {
        page->showSlaveSwapMemory(adapter->ioOccupancyMapExcept(s), map, s);
        return;
    }
    page->showSwapMemoryView(map, adapter->alignment());
}

void AdapterManage::onShowSlave(QByteArray uuid)
{
    if (!adapter || !page)
        return;
    page->setStackedPage(1);
    if (!uuid.isEmpty()) {
        Slave *s = adapter->findSlaveByUuid(uuid);
        if (s && (staticAdapter || s->statusWord(1) != 0)) {
            selectedUuid = uuid;
            page->showSlaveInfo(s, tabIndex, staticAdapter);
            refreshInfoPanel();
            return;
        }
    }
    selectedUuid.clear();
    page->showAdapterInfo(adapter);
    refreshInfoPanel();
}

void AdapterManage::onUpdateSlaveItem(Slave *slave)
{
    if (!page || !adapter || !slave || !adapter->slaveList().contains(slave))
        return;
    // A burst of module updates (a polling round changes them all) repaints once.
    if (!m_dirtyModules.contains(slave))
        m_dirtyModules.append(QPointer<Slave>(slave));
    if (refreshPending)
        return;
    refreshPending = true;
    QMetaObject::invokeMethod(this, [this] { flushModuleUpdates(); }, Qt::QueuedConnection);
}

void AdapterManage::flushModuleUpdates()
{
    if (!page || !adapter) {
        refreshPending = false;
        m_dirtyModules.clear();
        return;
    }
    const QList<Slave *> current = adapter->slaveList();
    QElapsedTimer slice;
    slice.start();
    // The cards of a whole polling round are repainted a slice at a time.
    while (!m_dirtyModules.isEmpty() && slice.elapsed() < RebuildSliceMs) {
        Slave *s = m_dirtyModules.takeFirst().data();
        if (!s || !current.contains(s))
            continue;
        page->updateSlaveItem(s);
        if (!staticAdapter && s->statusWord(1) == 0 && s->uuid() == selectedUuid)
            m_selectionOffline = true;
    }
    if (!m_dirtyModules.isEmpty()) {
        QMetaObject::invokeMethod(this, [this] { flushModuleUpdates(); }, Qt::QueuedConnection);
        return;
    }
    refreshPending = false;
    // A selected module that went offline hands the detail view back to the adapter.
    if (m_selectionOffline) {
        m_selectionOffline = false;
        onShowSlave(QByteArray());
    } else {
        refreshInfoPanel();
    }
}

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
    if (Slave *s = adapter->createStaticSlave(sid, record))
        s->setUuid(handMadeUuid(adapter));
    onResSVG(staticAdapter);
}

void AdapterManage::onFileCreaterSlave(int)
{
    onResSVG(staticAdapter);
}

// --- lamps and hover ----------------------------------------------------------------------------

void AdapterManage::onSlaveCloseLame(QByteArray uuid)
{
    if (!adapter)
        return;
    for (Slave *s : adapter->slaveList())
        if (s->uuid() != uuid)
            emit s->sigCloseLamp();
}

void AdapterManage::onHoverEnterEvent(bool enter)
{
    if (!adapter || !page)
        return;
    if (QGraphicsView *view = page->topologyView())
        view->setCursor(enter ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
