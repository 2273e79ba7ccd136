// The controller's answers about its session, for the tab widget and the window, and the small
// requests of its views that need no page refresh.
#include "app/AdapterManage.h"

#include "adapter/Adapter.h"
#include "app/AdapterCall.h"
#include "model/Slave.h"
#include "topology/GraphicsView.h"
#include "views/page/MainProductView.h"
#include "views/page/SlaveMainWindow.h"

#include <QGraphicsView>
#include <QThread>

namespace {
// Used by both beginRequest and endRequest below. The two must pass the same key, or the wait
// would never clear and later reads would be answered Waiting.
const QString RepairAction = QStringLiteral("station-repair");

// Takes all four values in one call, so they belong to the same moment of the adapter's thread.
// Callers must run it there, directly or through AdapterCall::request.
AdapterManage::StationRepairRead readForRepair(Adapter *a)
{
    AdapterManage::StationRepairRead r;
    r.online = a->isOnline();
    r.forced = a->status().force != 0;
    r.upgrading = a->isUpgrading();
    r.snapshot = a->repeatSidSnapshot();
    return r;
}
} // namespace

// Like the other getters here, it can be asked before an adapter is set or after it has gone; the
// caller then gets an empty value, zero or false.
QString AdapterManage::serialNumber() const
{
    return adapter ? adapter->serialNumber() : QString();
}

QString AdapterManage::adapterName() const
{
    return adapter ? adapter->name() : QString();
}

QString AdapterManage::displayName() const
{
    return adapter ? adapter->displayName() : QString();
}

void AdapterManage::setDisplayName(const QString &name)
{
    if (adapter)
        adapter->setDisplayName(name);
}

void AdapterManage::watchAdapterName(QObject *context, std::function<void()> f)
{
    if (!adapter)
        return;
    // f runs once for each of the two signals, so it must tolerate being called repeatedly. Both
    // connections end when context is destroyed.
    connect(adapter, &Adapter::sigAdapterNameReady, context, f, Qt::QueuedConnection);
    connect(adapter, &Adapter::sigSlaveLoadingFinished, context, f, Qt::QueuedConnection);
}

QList<Slave *> AdapterManage::modules() const
{
    return adapter ? adapter->slaveList() : QList<Slave *>();
}

bool AdapterManage::hasPendingWork() const
{
    return adapter && adapter->hasPendingWork();
}

void AdapterManage::setByteAlignment(bool byteMode)
{
    if (adapter)
        adapter->setByteAlignment(byteMode);
}

void AdapterManage::removeModule(const QByteArray &uuid)
{
    if (adapter)
        adapter->removeSlaveByUuid(uuid);
}

void AdapterManage::stopPolling()
{
    if (adapter)
        adapter->requestStopPolling();
}

void AdapterManage::clearModuleAddresses()
{
    if (adapter)
        adapter->requestCleanSlaveAddr();
}

bool AdapterManage::hVariant() const
{
    return adapter && adapter->hVariant();
}

int AdapterManage::totalIoLengths() const
{
    return adapter ? adapter->totalIoLengths() : 0;
}

bool AdapterManage::afterCommands(QObject *context, std::function<void(bool ran)> done)
{
    return AdapterCall::afterCommands(adapter, context, std::move(done));
}

AdapterManage::RepairReadStart
AdapterManage::readStationRepair(std::function<void(bool delivered, StationRepairRead read)> done)
{
    Adapter *a = adapter;
    QThread *t = a ? a->thread() : nullptr;
    // A thread that is not running would not process posted work, so done is not called and the
    // caller learns the state from the return value alone.
    if (!t || (t != QThread::currentThread() && !t->isRunning()))
        return RepairReadStart::Offline;
    // Already in the adapter's thread: done runs before this method returns, and no wait is
    // registered.
    if (t == QThread::currentThread()) {
        done(true, readForRepair(a));
        return RepairReadStart::Started;
    }
    // Marked before posting. A second read while one is out gets Waiting, and its done is dropped.
    if (!beginRequest(RepairAction))
        return RepairReadStart::Waiting;
    const bool posted = AdapterCall::request<StationRepairRead>(
        a, this, [a] { return readForRepair(a); },
        [this, done](bool ran, StationRepairRead r) {
            // Cleared before done runs, so done may itself start another read.
            endRequest(RepairAction);
            done(ran, r);
        });
    if (!posted) {
        endRequest(RepairAction);
        return RepairReadStart::Offline;
    }
    return RepairReadStart::Started;
}

std::function<void(RepeatSidTaskList)> AdapterManage::stationRepairApplier() const
{
    // The returned function may outlive the adapter. The pointer is tested at the time of the
    // call, and the tasks are dropped if the adapter is gone.
    QPointer<Adapter> guard(adapter);
    return [guard](RepeatSidTaskList tasks) {
        if (Adapter *target = guard.data())
            AdapterManage::enqueueExternalTask(target, [target, tasks] { target->onSetRepeatSid(tasks); });
    };
}

// --- the window's requests while they wait for the adapter thread ------------------------------

bool AdapterManage::enqueueExternalTask(Adapter *a, std::function<void()> body)
{
    if (!a)
        return false;
    // Announced before queueing, so the task is already counted when body starts. Each begin is
    // matched by one end: after body in the queued command, or below when queueing is refused.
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

QString AdapterManage::requestWaitingText()
{
    return tr("该操作正在进行，请稍后重试。");
}

bool AdapterManage::beginRequest(const QString &action)
{
    // A caller that gets false must not call endRequest, because that would release the mark of
    // the request already waiting.
    if (m_waiting.contains(action))
        return false;
    m_waiting.insert(action);
    if (page)
        page->setCursor(Qt::BusyCursor);
    return true;
}

void AdapterManage::endRequest(const QString &action)
{
    m_waiting.remove(action);
    // The busy cursor belongs to all waiting actions together. With a repair read and an export
    // both out, ending one leaves the cursor busy until the other ends.
    if (!m_waiting.isEmpty())
        return;
    if (page)
        page->unsetCursor();
}

bool AdapterManage::isRequestWaiting(const QString &action) const
{
    return m_waiting.contains(action);
}

// --- lamps and hover ----------------------------------------------------------------------------

void AdapterManage::onSlaveCloseLame(QByteArray uuid)
{
    if (!adapter)
        return;
    // A uuid that matches no module, such as an empty one, makes every module receive the signal.
    for (Slave *s : adapter->slaveList())
        if (s->uuid() != uuid)
            emit s->sigCloseLamp();
}

void AdapterManage::onHoverEnterEvent(bool enter)
{
    if (!adapter || !page)
        return;
    if (QGraphicsView *view = page->getSlaveMainWindow()->getGraphicsView())
        view->setCursor(enter ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
