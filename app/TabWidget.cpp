#include "app/TabWidget.h"

#include "app/AdapterManage.h"
#include "app/LibraryLoad.h"
#include "widgets/dialogs/LoadingOverlay.h"
#include "app/ProjectTreeSink.h"
#include "app/ShellDialogs.h"
#include "app/StatusProgress.h"
#include "model/Slave.h"
#include "views/page/MainProductView.h"
#include "views/page/SlaveMainWindow.h"
#include "widgets/UiNotify.h"

#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {
const QString ManualName = QStringLiteral("VozaVUD");
}

TabWidget::TabWidget(QWidget *parent) : QTabWidget(parent)
{
    setTabsClosable(true);
    // A removal changes the tab bar before the tree; it reports once both are done.
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        keepHiddenPagesQuiet(index);
        if (!m_removing)
            emit currentAdapterChanged(index);
    });
    prepareSparePage();
}

TabWidget::~TabWidget()
{
    // The pages going with this widget change the current tab once this object is half gone.
    disconnect(this, &QTabWidget::currentChanged, this, nullptr);
    releaseAdapters();
    delete m_sparePage.data();
}

// A switch turns the updates of every page off and on again, widget by widget, though only two
// pages change. A page out of sight keeps its updates off, so those walks pass it by; the page
// in front has them on.
void TabWidget::keepHiddenPagesQuiet(int current)
{
    for (int i = 0; i < count(); ++i)
        if (QWidget *w = widget(i))
            if (w->updatesEnabled() != (i == current))
                w->setUpdatesEnabled(i == current);
}

// A tab's page takes about as long to build as a frame lasts; built in the same event as the tab,
// its controller and the first layout, it would hold the window for longer. So one page is kept
// ready, built in an event of its own once the event loop turns.
void TabWidget::prepareSparePage()
{
    QTimer::singleShot(0, this, [this] {
        if (!m_sparePage)
            m_sparePage = new MainProductView;
    });
}

MainProductView *TabWidget::takePage()
{
    MainProductView *page = m_sparePage.data();
    m_sparePage.clear();
    prepareSparePage();
    return page ? page : new MainProductView;
}

AdapterManage *TabWidget::controller(int index) const
{
    return index >= 0 && index < m_adapters.size() ? m_adapters.at(index) : nullptr;
}

AdapterManage *TabWidget::createTab(const QString &title)
{
    // The page has no parent until it is added as the tab; the controller deletes it.
    auto *c = new AdapterManage(takePage(), this);
    // Tab, controller and tree row are appended together, so they keep one index.
    c->tabIndex = m_adapters.size();
    if (ProjectTreeSink *tree = ShellTree::current())
        tree->addCouplerItem(title);
    return c;
}

void TabWidget::onCreateAdapterSlaveView(QString title, int vid, int pid, QString name)
{
    // A module is made from its description: a new session waits for the library being loaded.
    if (LibraryLoad::instance()->isRunning()) {
        LibraryLoad::instance()->whenLoaded(this, [=] { onCreateAdapterSlaveView(title, vid, pid, name); });
        return;
    }
    qDebug() << "新建vozavud";
    // Only USB sessions can be the same device: a manual tab has no serial to compare.
    for (AdapterManage *c : qAsConst(m_adapters)) {
        if (c && c->isUsbSession() && c->serialNumber() == name) {
            UiNotify::about(nullptr, tr("提示"), tr("    适配器已连接,请勿重复添加！  "));
            return;
        }
    }
    AdapterManage *c = createTab(title);
    MainProductView *page = c->page;
    SlaveMainWindow *body = page->getSlaveMainWindow();
    connect(c, &AdapterManage::sig_AdapterReadAllerror, this, &TabWidget::onCreateView);
    connect(c, &AdapterManage::sigChangeConfig, this, &TabWidget::sigChangeConfig);
    connect(body, &SlaveMainWindow::sigSlaveCreateView, this, &TabWidget::onSlaveCreateView);
    connect(body, &SlaveMainWindow::sigSlaveClick, this, &TabWidget::showSlave);
    c->onCreaterAdapter(vid, pid, name, title, byteAlignment);
    m_labels.insert(c, {title.trimmed(), name});
    // After the controller's own reactions, which name the tab and the row by the adapter alone.
    c->watchAdapterName(this, [this] { relabel(); });
    addTab(page, title);
    m_adapters.append(c);
    body->setIndex(m_adapters.size() - 1);
    relabel();
}

void TabWidget::onStaticCreaterAdapter()
{
    if (LibraryLoad::instance()->isRunning()) {
        LibraryLoad::instance()->whenLoaded(this, [this] { onStaticCreaterAdapter(); });
        return;
    }
    AdapterManage *c = createTab(ManualName);
    MainProductView *page = c->page;
    SlaveMainWindow *body = page->getSlaveMainWindow();
    connect(body, &SlaveMainWindow::sigSlaveClick, this, &TabWidget::showSlave);
    connect(c, &AdapterManage::sigCsvExported, this, [this, c] { markInFile(c); });
    connect(c, &AdapterManage::sigCsvImported, this, [this, c] { markInFile(c); });
    body->setManualAdapter(true);
    c->onStaticCreaterAdapter(byteAlignment);
    m_labels.insert(c, {ManualName, QString()});
    addTab(page, ManualName);
    c->setDisplayName(ManualName);
    m_adapters.append(c);
    body->setIndex(m_adapters.size() - 1);
    // The user asked for this tab: show it, whatever tab was in front.
    setCurrentIndex(m_adapters.size() - 1);
}

void TabWidget::onCreateView(int flag)
{
    auto *c = qobject_cast<AdapterManage *>(sender());
    if (!c)
        return;
    if (flag == 0) {
        if (!m_adapters.contains(c))
            m_adapters.append(c);
        return;
    }
    c->release();
    c->deleteLater();
}

void TabWidget::renumber()
{
    for (int i = 0; i < m_adapters.size(); ++i) {
        m_adapters[i]->tabIndex = i;
        if (SlaveMainWindow *body = m_adapters[i]->slaveMainWindow())
            body->setIndex(i);
    }
}

void TabWidget::removeAdapter(int index)
{
    AdapterManage *c = controller(index);
    if (!c)
        return;
    // A bus is never left driving its last outputs: leave force mode first.
    settleBeforeClose(index);
    m_removing = true;
    m_adapters.removeAt(index);
    if (c->page) {
        const int tab = indexOf(c->page);
        if (tab >= 0)
            removeTab(tab);
    }
    c->removeAdapter(index);
    c->release();
    c->deleteLater();
    m_labels.remove(c);
    m_inFile.remove(c);
    renumber();
    m_removing = false;
    relabel();
    emit currentAdapterChanged(currentIndex());
}

void TabWidget::releaseAdapters()
{
    for (AdapterManage *c : findChildren<AdapterManage *>(QString(), Qt::FindDirectChildrenOnly))
        c->release();
    m_adapters.clear();
    m_labels.clear();
    m_inFile.clear();
}

bool TabWidget::isAdapterForced(int index) const
{
    return ask(index, &AdapterManage::isForceMode);
}

bool TabWidget::isUsbAdapter(int index) const
{
    return ask(index, &AdapterManage::isUsbSession);
}

bool TabWidget::hasUsbSession() const
{
    for (const AdapterManage *c : m_adapters)
        if (c && !c->staticAdapter)
            return true;
    return false;
}

int TabWidget::isStaticAdapter(int index) const
{
    const AdapterManage *c = controller(index);
    return c ? c->staticAdapter : 0;
}

bool TabWidget::isLocalConfig(int index) const
{
    return ask(index, &AdapterManage::isLocalConfig);
}

void TabWidget::getAdapterSlave(int index, int mode)
{
    qDebug() << "getAdapterSlave" << "index:" << index;
    forward(index, &AdapterManage::updateSlave, mode);
}

void TabWidget::exportCsv(int index, bool withUid)
{
    forward(index, &AdapterManage::exportCsv, withUid);
}

void TabWidget::importCsv(int index)
{
    forward(index, &AdapterManage::importCsv);
}

void TabWidget::removeStaticSlave(int index, const QString &uuidText)
{
    // The tree names a module by its UUID in hexadecimal; other text is taken as it stands.
    const QByteArray hex = uuidText.toLatin1();
    const QByteArray decoded = QByteArray::fromHex(hex);
    const bool isHex = !uuidText.isEmpty() && uuidText.size() % 2 == 0 && decoded.toHex().toUpper() == hex.toUpper();
    removeStaticSlave(index, isHex ? decoded : uuidText.toUtf8());
}

void TabWidget::removeStaticSlave(int index, const QByteArray &uuid)
{
    forward(index, &AdapterManage::removeModule, uuid);
}

void TabWidget::autoAssignAddress(int index)
{
    forward(index, &AdapterManage::autoAssignAddress);
}

void TabWidget::setForceMode(int index, bool on)
{
    forward(index, &AdapterManage::setForceMode, on);
}

void TabWidget::saveAdapterConfig(int index)
{
    forward(index, &AdapterManage::saveAdapterConfig);
}

void TabWidget::downloadConfig(int index)
{
    forward(index, &AdapterManage::downloadConfig);
}

void TabWidget::setCurrentAdapter(int index)
{
    setCurrentIndex(index);
    if (AdapterManage *c = controller(index)) {
        c->tabIndex = index;
        c->showAdapterOverview();
    }
}

void TabWidget::matchAdapterConfig(int index, int type, int, QString name)
{
    forward(index, &AdapterManage::matchAdapterConfig, index, type, name);
}

void TabWidget::showSlave(int index, int sid, QByteArray mac)
{
    if (index == -1)
        return;
    qDebug() << "showSlave" << 372 << "index:" << index << "sid" << sid;
    setCurrentIndex(index);
    if (AdapterManage *c = controller(index)) {
        c->showSlave(index, sid, mac);
        c->showSlavePage();
        c->tabIndex = index;
    }
}

void TabWidget::onSlaveCreateView(int type, Slave *slave, int sid)
{
    forward(currentIndex(), &AdapterManage::onSlaveCreateView, type, slave, sid);
}

void TabWidget::onSetAdapterUpgrade(bool on)
{
    for (AdapterManage *c : qAsConst(m_adapters))
        c->setUpgradeMode(on);
}

void TabWidget::setByteAlignment(bool flag)
{
    byteAlignment = flag;
    const QList<AdapterManage *> copy = m_adapters;
    for (AdapterManage *c : copy)
        c->setByteAlignment(flag);
}

void TabWidget::collectOpenAdapters(QMap<QString, QString> &open) const
{
    for (const AdapterManage *c : m_adapters)
        if (c->hasAdapter())
            open.insert(c->serialNumber(), c->staticAdapter ? ManualName : c->adapterName());
}

QStringList TabWidget::openSerialNumbers() const
{
    QStringList serials;
    for (const AdapterManage *c : m_adapters)
        if (c->hasAdapter())
            serials << c->serialNumber();
    return serials;
}

// Every tab settles at the same time: each one's queued commands end (a marker behind them),
// then a forced one leaves force mode and that command ends too. One bound for all of them.
bool TabWidget::settleTabs(const QList<int> &indexes, int timeoutMs, bool leaveOnly)
{
    struct Settle
    {
        int waiting = 0;
        int total = 0;
        bool confirmed = true;
        bool abandoned = false;
        QEventLoop loop;
    };
    auto state = std::make_shared<Settle>();
    auto finishOne = [state](bool ran) {
        if (state->abandoned)
            return;
        if (!ran)
            state->confirmed = false;
        StatusProgress::progress(state.get(), state->total - --state->waiting, state->total);
        if (state->waiting == 0)
            state->loop.quit();
    };
    auto leaveForce = [this, state, finishOne](QPointer<AdapterManage> c, int index) {
        c->setForceMode(false);
        if (!c->afterCommands(this, [finishOne, state, index, c](bool ran) {
                if (!ran && !state->abandoned)
                    qWarning() << "leave force mode not confirmed, tab" << index;
                finishOne(ran);
            }))
            qWarning() << "leave force mode could not be queued, tab" << index;
    };
    for (int index : indexes) {
        AdapterManage *c = controller(index);
        if (!c || !c->hasAdapter() || (c->staticAdapter && !leaveOnly))
            continue;
        QPointer<AdapterManage> guard(c);
        ++state->waiting;
        if (leaveOnly) {
            leaveForce(guard, index);
            continue;
        }
        c->afterCommands(this, [guard, index, state, finishOne, leaveForce](bool ran) {
            if (state->abandoned)
                return;
            if (!ran)
                qWarning() << "commands of tab" << index << "not finished before closing";
            if (guard && guard->hasAdapter() && guard->isForceMode())
                leaveForce(guard, index);
            else
                finishOne(ran);
        });
    }
    state->total = state->waiting;
    if (state->waiting == 0)
        return true;
    // Only closing waits for an adapter; the window keeps painting meanwhile, and the overlay
    // comes up when the wait is more than a moment.
    const bool overlayWasShown = LoadingOverlay::isShown();
    bool overlayShown = false;
    QTimer overlay;
    overlay.setSingleShot(true);
    connect(&overlay, &QTimer::timeout, [&overlayShown] {
        LoadingOverlay::show();
        overlayShown = true;
    });
    if (!overlayWasShown)
        overlay.start(100);
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &state->loop, &QEventLoop::quit);
    bound.start(timeoutMs);
    StatusProgress::progress(state.get(), 0, state->total);
    state->loop.exec(QEventLoop::ExcludeUserInputEvents);
    StatusProgress::finish(state.get());
    if (overlayShown)
        LoadingOverlay::hide();
    const bool all = state->waiting == 0 && state->confirmed;
    if (state->waiting != 0)
        qWarning() << state->waiting << "of" << state->total << "tabs not settled within" << timeoutMs << "ms";
    state->abandoned = true;
    return all;
}

bool TabWidget::leaveForceModes(const QList<int> &indexes, int timeoutMs)
{
    return settleTabs(indexes, timeoutMs, true);
}

void TabWidget::settleBeforeClose(int index, int timeoutMs)
{
    if (AdapterManage *c = controller(index); c && c->isUsbSession())
        c->stopPolling();
    settleTabs({index}, timeoutMs, false);
}

void TabWidget::settleAllBeforeClose(int timeoutMs)
{
    // Every tab stops polling before any is waited for.
    QList<int> all;
    for (int i = 0; i < m_adapters.size(); ++i) {
        AdapterManage *c = m_adapters.at(i);
        if (c)
            c->stopPolling();
        all << i;
    }
    settleTabs(all, timeoutMs, false);
}

void TabWidget::autoSetAdapterDI(int index)
{
    AdapterManage *c = controller(index);
    if (!c || !c->hasAdapter())
        return;
    QPointer<AdapterManage> guard(c);
    const AdapterManage::RepairReadStart start =
        c->readStationRepair([this, guard](bool delivered, AdapterManage::StationRepairRead r) {
            openStationRepair(guard, delivered, r);
        });
    if (start == AdapterManage::RepairReadStart::Waiting)
        UiNotify::about(this, tr("提示"), AdapterManage::requestWaitingText());
    else if (start == AdapterManage::RepairReadStart::Offline)
        UiNotify::about(this, tr("提示"), tr("适配器离线，无法配置站号！"));
}

void TabWidget::openStationRepair(AdapterManage *c, bool delivered, const AdapterManage::StationRepairRead &r)
{
    if (!delivered || !r.online || !c->hasAdapter()) {
        UiNotify::about(this, tr("提示"), tr("适配器离线，无法配置站号！"));
        return;
    }
    if (r.forced) {
        UiNotify::about(this, tr("提示"), tr("强制模式下不可设置！"));
        return;
    }
    if (r.upgrading) {
        UiNotify::about(this, tr("提示"), tr("升级过程中不可配置站号！"));
        return;
    }
    const bool listed = ShellDialogs::stationRepair(this, r.snapshot, c->stationRepairApplier());
    if (!listed)
        UiNotify::about(this, tr("提示"), tr("当前不存在重复或未设置站号的设备。"));
}

void TabWidget::openCreateSlaveDialog(int index)
{
    AdapterManage *c = controller(index);
    if (!c)
        return;
    QPointer<AdapterManage> guard(c);
    ShellDialogs::addModule(
        this,
        [guard](int sid, QByteArray record) {
            if (guard)
                guard->onStaticCreaterSlave(sid, record);
        },
        [guard] { return guard ? guard->modules() : QList<Slave *>(); });
}

void TabWidget::openLoopTimeDialog(int index)
{
    AdapterManage *c = controller(index);
    if (!c || !c->hasAdapter())
        return;
    const bool h = c->hVariant();
    ShellDialogs::loopTime(this, h ? 1.2f : 2.5f, h ? 0.15f : 0.3f, unsigned(c->totalIoLengths()));
}

void TabWidget::reloadAdapter(int index)
{
    forward(index, &AdapterManage::clearModuleAddresses);
}

void TabWidget::markInFile(AdapterManage *c)
{
    if (!c || !c->hasAdapter())
        return;
    QSet<QByteArray> &known = m_inFile[c];
    for (const Slave *s : c->modules())
        known.insert(s->uuid());
}

bool TabWidget::hasUnexportedModules(int index) const
{
    const AdapterManage *c = controller(index);
    if (!c || !c->staticAdapter || !c->hasAdapter())
        return false;
    const QSet<QByteArray> known = m_inFile.value(c);
    for (const Slave *s : c->modules())
        if (!known.contains(s->uuid()))
            return true;
    return false;
}

void TabWidget::relabel()
{
    QStringList names;
    for (AdapterManage *c : qAsConst(m_adapters)) {
        Label &label = m_labels[c];
        if (c->isUsbSession())
            label.name = c->displayName();
        names << label.name;
    }
    ProjectTreeSink *tree = ShellTree::current();
    for (int i = 0; i < m_adapters.size(); ++i) {
        const Label label = m_labels.value(m_adapters.at(i));
        // Manual tabs have no serial number; USB adapters of one product and firmware read alike.
        const QString text = !label.serial.isEmpty() && names.count(label.name) > 1
                                 ? tr("%1 [%2]").arg(label.name, label.serial)
                                 : label.name;
        if (tabText(i) != text)
            setTabText(i, text);
        if (tree && tree->couplerText(i) != text)
            tree->renameCouplerItem(i, text);
    }
}
