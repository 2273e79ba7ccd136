#include "app/PageRefresh.h"

#include "adapter/Adapter.h"
#include "app/AdapterManage.h"
#include "widgets/dialogs/LoadingOverlay.h"
#include "app/ProjectTreeSink.h"
#include "app/TopologyDrawing.h"
#include "model/Slave.h"
#include "topology/GraphicsView.h"
#include "topology/SVGManagement.h"
#include "views/detail/SlaveInfoView.h"
#include "views/memorymap/MessageWidget.h"
#include "views/page/MainProductView.h"
#include "views/page/SlaveMainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTimer>

#include <functional>

namespace {

QString treeText(const Slave *s)
{
    const QStringList parts = s->modelName().split(QLatin1Char('-'));
    return QObject::tr("站号：") + QString::number(s->configuredStation()) + QStringLiteral(" (")
           + (parts.size() > 1 ? parts.at(1) : QString()) + QStringLiteral(")");
}

const QString LineSvg = QStringLiteral("./SVG/line.svg");

} // namespace

namespace {

int g_sliceBudgetMs = PageRefresh::RebuildSliceMs;

// Work sliced over the event loop takes its turns from a zero-interval timer rather than from
// posted events. The loop delivers every posted event before it looks at its timers, so slices
// posted there would hold the window's timers (the force cycle's, a lamp's blinking) behind them;
// timers take their turns in the order they fall due.
void onTimerTurn(std::function<void()> work)
{
    auto *turn = new QTimer(qApp);
    turn->setSingleShot(true);
    QObject::connect(turn, &QTimer::timeout, turn, [turn, work = std::move(work)] {
        turn->deleteLater();
        work();
    });
    turn->start(0);
}

// A drawing of a full bus holds hundreds of items, and deleting them is a stall of its own: a
// drawing taken off its view goes a slice at a time, its parked items first, then its own.
void disposeSlice(const QPointer<QGraphicsScene> &scene)
{
    if (!scene)
        return; // its view went first, and took it along
    QElapsedTimer slice;
    slice.start();
    const int budget = g_sliceBudgetMs;
    bool done = true;
    if (auto *coupler = qobject_cast<CouplerScene *>(scene.data()))
        done = coupler->dropParkedFor(slice, budget);
    if (done) {
        // Only the top-level ones: each takes its children along.
        QList<QGraphicsItem *> topLevel;
        for (QGraphicsItem *item : scene->items(Qt::AscendingOrder))
            if (!item->parentItem())
                topLevel.append(item);
        int deleted = 0;
        for (QGraphicsItem *item : topLevel) {
            // Every slice deletes something, so a drawing always goes.
            if (deleted > 0 && slice.elapsed() >= budget) {
                done = false;
                break;
            }
            delete item;
            ++deleted;
        }
    }
    if (done) {
        delete scene.data();
        return;
    }
    onTimerTurn([scene] { disposeSlice(scene); });
}

void disposeScene(QGraphicsScene *scene)
{
    // Items deleted one by one would each update the scene's index first.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    const QPointer<QGraphicsScene> guarded(scene);
    onTimerTurn([guarded] { disposeSlice(guarded); });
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
        disposeScene(old);
}

PageRefresh::PageRefresh(AdapterManage *controller) : QObject(controller), m_c(controller) {}

PageRefresh::~PageRefresh() = default;

QGraphicsView *PageRefresh::topologyView() const
{
    SlaveMainWindow *body = m_c->slaveMainWindow();
    return body ? body->getGraphicsView() : nullptr;
}

QGraphicsScene *PageRefresh::scene() const
{
    QGraphicsView *view = topologyView();
    return view ? view->scene() : nullptr;
}

QGraphicsScene *PageRefresh::ensureScene()
{
    if (QGraphicsScene *s = scene())
        return s;
    // A list that comes before any drawing makes the drawing first.
    Adapter *adapter = m_c->adapter;
    QGraphicsScene *s = TopologyDrawing::instance()->createAdapterScene(adapter ? adapter->totalIoLengths() : 0);
    TopologyDrawing::instance()->setSceneAdapter(s, adapter);
    QGraphicsView *view = topologyView();
    setViewScene(view, s);
    return view ? s : nullptr;
}

QList<QPointer<Slave>> PageRefresh::liveModules(const QList<Slave *> &modules) const
{
    QList<QPointer<Slave>> live;
    if (!m_c->adapter)
        return live;
    // Compared as addresses only: a module the adapter no longer lists may be gone already.
    const QList<Slave *> current = m_c->adapter->slaveList();
    for (Slave *s : modules)
        if (s && current.contains(s))
            live.append(QPointer<Slave>(s));
    return live;
}

void PageRefresh::clearModules()
{
    cancel();
    if (SlaveMainWindow *body = m_c->slaveMainWindow())
        body->clearSlaveList();
    if (ProjectTreeSink *tree = ShellTree::current())
        tree->clearSlaveItems(m_c->tabIndex);
}

void PageRefresh::clearDetail()
{
    m_detailModule = nullptr;
    m_detailKey.clear();
    if (m_c->page)
        m_c->page->clearSlaveInfoView();
}

// --- the sliced rebuild -------------------------------------------------------------------------

// A rebuild of a long list runs in slices of the GUI thread's time, shared by every tab, so four
// buses of 128 modules never stall the event loop for their whole length; a later rebuild or clear
// of a tab drops the slices it had left. A drawing that is not on screen gets its pictures after
// the cards and tree rows, so the list is in place sooner and is not painted again for every
// picture; once the drawing is shown, its pictures come with the cards.
struct PageRefresh::RebuildJob
{
    QPointer<PageRefresh> owner;
    QList<QPointer<Slave>> modules;
    int next = 0;        // index into modules: the cards and tree rows
    int position = 0;    // row
    int nextPicture = 0; // index into modules: the drawing
    int chainPosition = 0;
    bool listEnded = false; // the rows past the list are gone
    QPointer<QGraphicsScene> scene;
    QByteArray map;
    int configuring = 0;
    quint64 generation = 0;

    bool stale() const { return !owner || owner->m_generation != generation; }
    bool done() const { return next >= modules.size() && (!scene || nextPicture >= modules.size()); }
};

namespace {
QList<std::shared_ptr<PageRefresh::RebuildJob>> g_rebuilds;
bool g_slicesPosted = false;
} // namespace

void PageRefresh::rebuildModuleViews(const QList<QPointer<Slave>> &modules, QGraphicsScene *scene,
                                     const QByteArray &map, int configuring)
{
    auto job = std::make_shared<RebuildJob>();
    job->owner = this;
    job->modules = modules;
    job->scene = scene;
    job->map = map;
    job->configuring = configuring;
    job->generation = ++m_generation;
    m_running = true;
    // What the drawing parks for this list waits for its pictures, however long the cards take.
    TopologyDrawing::instance()->setRebuilding(scene, true);
    // What the page shows of modules that left goes first; the others stay for the slices.
    QList<Slave *> list;
    QList<QByteArray> uuids;
    for (const QPointer<Slave> &s : modules)
        if (s) {
            list.append(s.data());
            uuids.append(s->uuid());
        }
    if (SlaveMainWindow *body = m_c->slaveMainWindow())
        body->beginSlaveList(list);
    if (ProjectTreeSink *tree = ShellTree::current())
        tree->keepSlaveItems(m_c->tabIndex, uuids);
    QElapsedTimer own;
    own.start();
    const QElapsedTimer &slice = m_eventClock ? *m_eventClock : own;
    // A report whose own work has used the slice already leaves even the first module to the
    // next turn.
    const bool sliceLeft = !m_eventClock || slice.elapsed() < g_sliceBudgetMs;
    while (!job->done() && sliceLeft) {
        addNextModule(*job);
        if (slice.elapsed() >= g_sliceBudgetMs)
            break;
    }
    if (job->done()) {
        finish(*job);
        return;
    }
    g_rebuilds.append(job);
    if (!g_slicesPosted) {
        g_slicesPosted = true;
        onTimerTurn(&PageRefresh::runSlices);
    }
}

void PageRefresh::setRebuildSliceBudget(int ms)
{
    g_sliceBudgetMs = qMax(0, ms);
}

void PageRefresh::runSlices()
{
    g_slicesPosted = false;
    QElapsedTimer slice;
    slice.start();
    // Round robin over the tabs, one module at a time, within one slice for all of them; every
    // slice moves at least one module, so a rebuild always ends.
    bool budgetLeft = true;
    while (!g_rebuilds.isEmpty() && budgetLeft) {
        for (int i = 0; i < g_rebuilds.size() && budgetLeft;) {
            const std::shared_ptr<RebuildJob> job = g_rebuilds.at(i);
            if (!job->stale() && !job->done())
                job->owner->addNextModule(*job);
            if (job->stale() || job->done()) {
                g_rebuilds.removeAt(i);
                if (!job->stale())
                    job->owner->finish(*job);
            } else {
                ++i;
            }
            budgetLeft = slice.elapsed() < g_sliceBudgetMs;
        }
    }
    if (!g_rebuilds.isEmpty()) {
        g_slicesPosted = true;
        onTimerTurn(&PageRefresh::runSlices);
    }
}

void PageRefresh::endList(RebuildJob &job)
{
    if (job.listEnded)
        return;
    job.listEnded = true;
    if (SlaveMainWindow *body = m_c->slaveMainWindow())
        body->endSlaveList(job.position);
    if (ProjectTreeSink *tree = ShellTree::current())
        tree->trimSlaveItems(m_c->tabIndex, job.position);
}

void PageRefresh::finish(RebuildJob &job)
{
    endList(job);
    m_running = false;
    TopologyDrawing::instance()->setRebuilding(job.scene, false);
    if (m_releasePending)
        releaseRetired();
}

void PageRefresh::cancel()
{
    ++m_generation;
    m_running = false;
    TopologyDrawing::instance()->setRebuilding(scene(), false);
    if (m_releasePending)
        releaseRetired();
}

void PageRefresh::addNextModule(RebuildJob &job)
{
    // One module's card and tree row, or one module's picture: the picture of a module whose
    // card is in place, as soon as the drawing is seen, else once every card is.
    const bool listDone = job.next >= job.modules.size();
    if (listDone)
        endList(job); // the list is final before the pictures that follow it
    if (job.scene && job.nextPicture < job.next && (listDone || TopologyDrawing::isShown(job.scene))) {
        Slave *s = job.modules.at(job.nextPicture++).data();
        if (s)
            TopologyDrawing::instance()->addSlave(job.scene, s->imagePath(), job.chainPosition++, s->stationNumber(), s,
                                                  job.map);
        return;
    }
    if (listDone)
        return;
    Slave *s = job.modules.at(job.next++).data();
    if (!s)
        return;
    const int i = job.position++;
    if (SlaveMainWindow *body = m_c->slaveMainWindow())
        body->addSlaveItem(i, s->stationNumber(), s->modelName(), s->statusWords(), s, m_c->adapter,
                           job.configuring);
    if (ProjectTreeSink *tree = ShellTree::current()) {
        const QByteArray uuid = s->uuid();
        tree->placeSlaveItem(treeText(s), m_c->tabIndex, i, s->configuredStation(), uuid);
        // The caption follows the module's status; one connection per module and controller.
        disconnect(s, &Slave::sigCaptionChanged, this, nullptr);
        connect(s, &Slave::sigCaptionChanged, this, [this, uuid](QString text, quint32 rgba) {
            if (ProjectTreeSink *t = ShellTree::current())
                t->setSlaveCaption(m_c->tabIndex, uuid, text, rgba);
        });
    }
}

void PageRefresh::releaseRetiredWhenRebuilt()
{
    m_releasePending = true;
    if (!m_running)
        releaseRetired();
}

void PageRefresh::releaseRetired()
{
    m_releasePending = false;
    if (m_c->adapter)
        QMetaObject::invokeMethod(m_c->adapter, "releaseRetiredSlaves", Qt::QueuedConnection);
}

// --- the three forms of the rebuild ---------------------------------------------------------------

void PageRefresh::rebuildWithNewDrawing(const QList<QPointer<Slave>> &modules)
{
    Adapter *adapter = m_c->adapter;
    if (!adapter)
        return;
    const QByteArray map = adapter->ioOccupancyMap();
    QGraphicsScene *s = TopologyDrawing::instance()->createAdapterScene(adapter->totalIoLengths());
    TopologyDrawing::instance()->setSceneAdapter(s, adapter);
    QGraphicsView *view = topologyView();
    setViewScene(view, s);
    if (!view)
        s = nullptr;
    if (!modules.isEmpty())
        TopologyDrawing::instance()->addSvgItem(LineSvg, s, 78, 0);
    rebuildModuleViews(modules, s, map, 0);
}

void PageRefresh::rebuildIntoDrawing(const QList<QPointer<Slave>> &modules, int configuring, bool connectorAlways)
{
    Adapter *adapter = m_c->adapter;
    if (!adapter)
        return;
    QGraphicsScene *s = ensureScene();
    TopologyDrawing *drawing = TopologyDrawing::instance();
    drawing->clearScene(s);
    const QByteArray map = adapter->ioOccupancyMap();
    drawing->drawAdapter(s, adapter->totalIoLengths());
    if (connectorAlways || !modules.isEmpty())
        drawing->addSvgItem(LineSvg, s, 78, 0);
    rebuildModuleViews(modules, s, map, configuring);
}

void PageRefresh::resSVG(int csv)
{
    if (!m_c->page || !m_c->adapter)
        return;
    rebuildIntoDrawing(liveModules(m_c->adapter->slaveList()), csv, true);
    LoadingOverlay::hide();
    showSlave(m_c->selectedUuid, true);
}

// --- memory panel, detail view, single cards ------------------------------------------------------

void PageRefresh::refreshInfoPanel()
{
    Adapter *adapter = m_c->adapter;
    MainProductView *page = m_c->page;
    if (!adapter || !page)
        return;
    ++m_memoryPaints;
    MessageWidget *memory = page->getMessageWidget();
    const QByteArray map = adapter->ioOccupancyMap();
    Slave *s = nullptr;
    if (!m_c->selectedUuid.isEmpty()) {
        s = adapter->findSlaveByUuid(m_c->selectedUuid);
        if (!s)
            m_c->selectedUuid.clear();
    }
    if (s && s->stationNumber() != 0) {
        // The module's own bits over the map of the others.
        memory->setCurrentMap(adapter->ioOccupancyMapExcept(s));
        memory->showSlaveSwapMemory(map, s->stationNumber(), s);
        return;
    }
    // The panel's totals: used input bits in the high half, used output bits in the low half.
    int in = 0;
    int out = 0;
    for (int i = 0; i < qMin(MessageWidget::kMapSize, map.size()); ++i)
        (i < MessageWidget::kBits ? in : out) += map.at(i) != 0;
    memory->showSwapMemoryView(map, (in << 16) | out, adapter->alignment());
}

// What the detail tabs are built from: a module's configuration and record, which a write, a
// re-read or a reset change, or the adapter's BASIC INFO.
QString PageRefresh::detailKey(Slave *s) const
{
    return QStringLiteral("module:") + s->configText(true) + QString::number(s->stationNumber()) + QLatin1Char('/')
           + QString::fromLatin1(s->configRecord().toHex());
}

QString PageRefresh::detailKey(Adapter *a) const
{
    QString key = QStringLiteral("adapter:%1,%2").arg(a->basicInfoFlags()).arg(a->basicInfoThreshold());
    for (const AdapterParam &p : a->params())
        key += QStringLiteral("|%1,%2,%3,").arg(p.kind).arg(p.value).arg(p.index) + p.name + QLatin1Char(',') + p.text
               + QLatin1Char(',') + p.options.join(QLatin1Char(','));
    return key;
}

void PageRefresh::showSlave(const QByteArray &uuid, bool refresh)
{
    Adapter *adapter = m_c->adapter;
    SlaveMainWindow *body = m_c->slaveMainWindow();
    if (!adapter || !body)
        return;
    m_c->showSlavePage();
    if (!uuid.isEmpty()) {
        Slave *s = adapter->findSlaveByUuid(uuid);
        if (s && (m_c->staticAdapter || s->isStatusOnline())) {
            m_c->selectedUuid = uuid;
            const QString key = detailKey(s);
            if (!refresh || s != m_detailModule.data() || key != m_detailKey) {
                m_detailModule = s;
                m_detailKey = key;
                body->showSlaveInfo(s, s->itemGroups(), m_c->tabIndex, m_c->staticAdapter);
            }
            refreshInfoPanel();
            return;
        }
    }
    m_c->selectedUuid.clear();
    const QString key = detailKey(adapter);
    if (!refresh || key != m_detailKey)
        body->showAdapterInfo(adapter);
    m_detailModule = nullptr;
    m_detailKey = key;
    refreshInfoPanel();
}

void PageRefresh::updateSlaveItem(Slave *slave)
{
    if (!m_c->page || !m_c->adapter || !slave || !m_c->adapter->slaveList().contains(slave))
        return;
    // A burst of module updates (a polling round changes them all) repaints once.
    if (!m_dirtyModules.contains(slave))
        m_dirtyModules.append(QPointer<Slave>(slave));
    if (m_c->refreshPending)
        return;
    m_c->refreshPending = true;
    QMetaObject::invokeMethod(this, [this] { flushModuleUpdates(); }, Qt::QueuedConnection);
}

void PageRefresh::flushModuleUpdates()
{
    SlaveMainWindow *body = m_c->slaveMainWindow();
    if (!body || !m_c->adapter) {
        m_c->refreshPending = false;
        m_dirtyModules.clear();
        return;
    }
    const QList<Slave *> current = m_c->adapter->slaveList();
    QElapsedTimer slice;
    slice.start();
    // The cards of a whole polling round are repainted a slice at a time.
    while (!m_dirtyModules.isEmpty() && slice.elapsed() < RebuildSliceMs) {
        Slave *s = m_dirtyModules.takeFirst().data();
        if (!s || !current.contains(s))
            continue;
        body->updateSlaveItem(s);
        if (!m_c->staticAdapter && !s->isStatusOnline() && s->uuid() == m_c->selectedUuid)
            m_selectionOffline = true;
    }
    if (!m_dirtyModules.isEmpty()) {
        QMetaObject::invokeMethod(this, [this] { flushModuleUpdates(); }, Qt::QueuedConnection);
        return;
    }
    m_c->refreshPending = false;
    // A selected module that went offline hands the detail view back to the adapter.
    if (m_selectionOffline) {
        m_selectionOffline = false;
        showSlave(QByteArray());
    } else {
        refreshInfoPanel();
    }
}
