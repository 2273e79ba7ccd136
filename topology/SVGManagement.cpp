/*
 * Draws a coupler with its modules as a graphics scene and reuses the items when the drawing is
 * rebuilt. clearScene parks the old items outside the scene and resets the layout; addSlave and
 * the adapter functions then take back what still fits and build the rest. CouplerScene deletes
 * leftovers in short slices from a timer and afterwards fits the scene rect. Modules have to be
 * added in ascending position from 0, because the layout state carries each place over to the
 * next. SVGManagement is the single object that relays clicks from the pictures of all scenes.
 */
#include "topology/SVGManagement.h"

#include "model/Slave.h"
#include "topology/SvgCache.h"
#include "topology/SvgDevice.h"
#include "widgets/UiNotify.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsItemGroup>
#include <QGraphicsSvgItem>
#include <QPointer>
#include <QSvgRenderer>
#include <QTimer>

#include <utility>

// --- layout ----------------------------------------------------------------------------------

namespace TopologyLayout {

// Only the file name decides, so a folder with the same text in its name does not widen the
// module.
int stepForPicture(const QString &picturePath)
{
    return QFileInfo(picturePath).fileName().contains(QLatin1String("QM410")) ? wideStep : normalStep;
}

// Lays modules out in a snake: each row runs against the one before, and a connector picture joins
// them at the turn. Within the first row, nextX already holds the place for the next module: with
// steps of 50, positions 0 and 1 land at x 160 and 210. In later rows it holds the left edge of
// the last module placed, and the move happens on entry.
Placement place(State &state, int position, int step)
{
    Placement out;
    int y = 0;
    if (position == 0)
        state.nextX = 160;
    if (position % modulesPerRow != 0) {
        if (position > modulesPerRow) {
            y = state.rowY;
            // Rightwards, the distance is the width of the module before; leftwards, it is the new
            // module's own width, since x is a left edge. From x 500, a previous step of 50 leads
            // right to 550, while a new step of 80 leads left to 420.
            if (state.rightwards)
                state.nextX += state.previousStep;
            else
                state.nextX -= step;
        }
    } else if (position > 0) {
        // Used as the y of the row just finished, which is 0 at the first turn. The connector
        // starts there, while the new module goes one rowHeight lower.
        const int rowLeft = (position / modulesPerRow - 1) * rowHeight;
        if (state.rightwards) {
            out.connector = QStringLiteral("./SVG/line3.svg");
            out.connectorPosition = QPoint(state.nextX + step, rowLeft);
            state.rightwards = false;
        } else {
            // The bracket ends where the row's leftmost module begins, whatever the new module's width.
            out.connector = QStringLiteral("./SVG/line4.svg");
            out.connectorPosition = QPoint(state.nextX - turnConnectorWidth, rowLeft);
            state.rightwards = true;
        }
        y = (position / modulesPerRow) * rowHeight;
    }
    state.rowY = y;
    out.position = QPoint(state.nextX, y);
    // Later rows must not advance here, or their modules would be moved twice.
    if (position < modulesPerRow)
        state.nextX += step;
    state.previousStep = step;
    return out;
}

// The areas are four 16-bit fields: input start, input length, output start and output length,
// from the low end up. The map holds 512 input entries followed by 512 output entries, and a count
// above 1 is a conflict. For 0x0002000A00040008, entries 8 to 11 and 522 to 523 are checked.
bool hasAddressConflict(quint64 ioAreas, const SwapMemoryMap &map)
{
    auto used = [&](int entry) { return entry < map.size() && quint8(map.at(entry)) > 1; };
    auto rangeConflicts = [&](quint32 start, quint32 length, int base) {
        // Clipping at 512 keeps an input range from running into the output half. A length of 0 or
        // a start from 512 up checks nothing.
        const quint32 end = qMin<quint32>(start + length, 512);
        for (quint32 b = start; b < end; ++b)
            if (used(base + int(b)))
                return true;
        return false;
    };
    const quint32 inStart = ioAreas & 0xFFFF, inLen = (ioAreas >> 16) & 0xFFFF;
    const quint32 outStart = (ioAreas >> 32) & 0xFFFF, outLen = (ioAreas >> 48) & 0xFFFF;
    return rangeConflicts(inStart, inLen, 0) || rangeConflicts(outStart, outLen, 512);
}

// The upper 16 bits are the input total and the lower 16 the output total; 512 itself still fits.
// 0x02010200 means 513 and 512, so only the input text is returned. An empty result means no
// overflow.
QString capacityOverflowText(int packedTotals)
{
    const quint32 packed = quint32(packedTotals);
    const bool inOver = (packed >> 16) > 512;
    const bool outOver = (packed & 0xFFFF) > 512;
    if (inOver && outOver)
        return QObject::tr("输入(出)内存超限");
    if (inOver)
        return QObject::tr("输入内存超限");
    if (outOver)
        return QObject::tr("输出内存超限");
    return QString();
}

} // namespace TopologyLayout

// --- CouplerScene ----------------------------------------------------------------------------

namespace {
// What a top-level item of the drawing is, kept in its data so a clear can sort them.
constexpr int kKindRole = 0;
constexpr int kKeyRole = 1;
// Starts at 1 because an item without the mark reads as 0, and parkItems deletes such items.
enum Kind { KindAdapter = 1, KindIndicator, KindPlain };

void markItem(QGraphicsItem *item, Kind kind, const QString &key)
{
    item->setData(kKindRole, int(kind));
    item->setData(kKeyRole, key);
}

// A lamp goes dark when its module's drawing is cleared, as a new lamp would be.
void darkenLamp(SvgDevice *lamp)
{
    if (lamp && (lamp->isBlinking() || lamp->isRedPhase() || lamp->isLampTimerActive()))
        lamp->onCloseLamp();
}

// GUI time one pass over what a rebuild left may take; a full bus of pictures goes in slices.
constexpr int kSettleSliceMs = 4;

// A CouplerScene has to go through addDrawingItem, as a plain addItem would not extend a scene
// rect that was set explicitly.
void addToDrawing(QGraphicsScene *scene, QGraphicsItem *item)
{
    if (auto *coupler = qobject_cast<CouplerScene *>(scene))
        coupler->addDrawingItem(item);
    else
        scene->addItem(item);
}
} // namespace

CouplerScene::CouplerScene(QObject *parent) : QGraphicsScene(parent), m_dropTimer(new QTimer(this))
{
    m_dropTimer->setSingleShot(true);
    m_dropTimer->setInterval(parkedLifeMs);
    connect(m_dropTimer, &QTimer::timeout, this, &CouplerScene::settle);
}

CouplerScene::~CouplerScene()
{
    // Parked items belong to no scene, so the base destructor would not delete them.
    dropParked();
    qDebug() << "delete" << this;
}

void CouplerScene::parkItems()
{
    // Leftovers of an earlier clear go first, so at most one generation is parked.
    dropParked();
    QList<QGraphicsItem *> topLevel;
    // The top-level items are gathered before anything is deleted: deleting a parent takes its
    // children along and would leave dangling pointers in the list being walked.
    for (QGraphicsItem *item : items(Qt::AscendingOrder))
        if (!item->parentItem())
            topLevel.append(item);
    for (QGraphicsItem *item : topLevel) {
        // removeItem hands ownership to this class; from here the item is either parked or
        // deleted.
        removeItem(item);
        if (auto *group = dynamic_cast<ModuleGroup *>(item)) {
            const QByteArray uuid = group->picture ? group->picture->mac : QByteArray();
            if (group->module && !uuid.isEmpty()) {
                darkenLamp(group->lamp);
                m_parkedModules.insert(uuid, group);
                continue;
            }
        } else if (item->data(kKindRole).toInt() != 0) {
            m_parked.append(item);
            continue;
        }
        delete item;
    }
    // Also with nothing parked: the scene rect follows the rebuild once it is over.
    if (!m_rebuilding)
        m_dropTimer->start(parkedLifeMs);
}

// Takes the first match out of the list, so two connectors with the same picture get two different
// items. The caller owns the result until it is added to a scene. Outside a rebuild, each hit
// restarts the timer, which keeps the rest parked while items are still being claimed.
QGraphicsItem *CouplerScene::takeParked(int kind, const QString &key)
{
    for (int i = 0; i < m_parked.size(); ++i) {
        QGraphicsItem *item = m_parked.at(i);
        if (item->data(kKindRole).toInt() == kind && item->data(kKeyRole).toString() == key) {
            m_parked.removeAt(i);
            if (!m_rebuilding)
                m_dropTimer->start(parkedLifeMs);
            return item;
        }
    }
    return nullptr;
}

// The picture path has to match as well as the uuid, because the group was built around that
// picture. A group with another path stays parked and is deleted later. An empty uuid identifies
// no module and finds nothing.
ModuleGroup *CouplerScene::takeParkedModule(const QByteArray &uuid, const QString &picturePath)
{
    if (uuid.isEmpty())
        return nullptr;
    for (auto it = m_parkedModules.find(uuid); it != m_parkedModules.end() && it.key() == uuid; ++it) {
        ModuleGroup *group = it.value();
        if (group->picturePath == picturePath) {
            m_parkedModules.erase(it);
            if (!m_rebuilding)
                m_dropTimer->start(parkedLifeMs);
            return group;
        }
    }
    return nullptr;
}

void CouplerScene::dropParked()
{
    m_dropTimer->stop();
    // The members are emptied before the deletes, so code that runs from a destructor finds no
    // half-deleted items in them.
    const QList<QGraphicsItem *> items = std::exchange(m_parked, {});
    const QList<ModuleGroup *> groups = m_parkedModules.values();
    m_parkedModules.clear();
    qDeleteAll(items);
    qDeleteAll(groups);
}

// The caller starts the clock, and the budget is tested between deletions, so a single slow item
// can exceed it. False means that something is left and another call is needed.
bool CouplerScene::dropParkedFor(const QElapsedTimer &clock, int budgetMs)
{
    // At least one a call, so a drawing always goes.
    for (int deleted = 0; !m_parked.isEmpty() || !m_parkedModules.isEmpty(); ++deleted) {
        if (deleted > 0 && clock.elapsed() >= budgetMs)
            return false;
        if (!m_parked.isEmpty()) {
            delete m_parked.takeLast();
        } else {
            auto it = m_parkedModules.begin();
            ModuleGroup *group = it.value();
            m_parkedModules.erase(it);
            delete group;
        }
    }
    m_dropTimer->stop();
    return true;
}

// While on, the timer stays stopped and a slow rebuild loses no parked item. Switching it off
// queues settle for the next pass of the event loop.
void CouplerScene::setRebuilding(bool on)
{
    m_rebuilding = on;
    if (on)
        m_dropTimer->stop();
    else
        m_dropTimer->start(0);
}

void CouplerScene::settle()
{
    if (m_rebuilding)
        return;
    QElapsedTimer slice;
    slice.start();
    if (!dropParkedFor(slice, kSettleSliceMs)) {
        // A zero timer lets waiting events run between slices. The rect is fitted only after the
        // last parked item is gone.
        m_dropTimer->start(0);
        return;
    }
    fitToItems();
}

// A scene's automatic rect grows but never shrinks, so a drawing that lost modules needs an
// explicit one. Setting it ends the automatic growth, which addDrawingItem then takes over through
// m_fixedRect.
void CouplerScene::fitToItems()
{
    const QRectF extent = itemsBoundingRect();
    // A scene that only grew already spans its items; an empty one keeps what it had.
    if (extent.isNull() || sceneRect() == extent)
        return;
    m_fixedRect = true;
    setSceneRect(extent);
}

void CouplerScene::addDrawingItem(QGraphicsItem *item)
{
    addItem(item);
    // A scene rect of its own does not grow by itself; it grows as the scene's own would.
    if (m_fixedRect) {
        const QRectF grown = sceneRect() | item->sceneBoundingRect();
        if (grown != sceneRect())
            setSceneRect(grown);
    }
}

// --- SVGManagement ---------------------------------------------------------------------------

SVGManagement *SVGManagement::instance()
{
    static SVGManagement *const management = new SVGManagement;
    return management;
}

bool SVGManagement::insideDrawingFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    const QFileInfo folder(drawingFolder());
    QString resolved, root;
    // canonicalFilePath resolves links but is empty for a missing file, so it is used only when
    // both paths exist. Otherwise both sides take the cleaned form, as mixing the two forms could
    // make the prefix test fail.
    if (file.exists() && folder.exists()) {
        resolved = file.canonicalFilePath();
        root = folder.canonicalFilePath();
    } else {
        resolved = QDir::cleanPath(file.absoluteFilePath());
        root = QDir::cleanPath(folder.absoluteFilePath());
    }
    return !root.isEmpty() && resolved.startsWith(root + QLatin1Char('/'));
}

void SVGManagement::addAdapterPicture(QGraphicsScene *scene)
{
    if (auto *coupler = qobject_cast<CouplerScene *>(scene)) {
        if (QGraphicsItem *kept = coupler->takeParked(KindAdapter, QString())) {
            // A kept picture still has its click connections; calling relayClick on it again would
            // report each click twice.
            coupler->addDrawingItem(kept);
            return;
        }
    }
    auto *adapter = new SvgDevice;
    markItem(adapter, KindAdapter, QString());
    adapter->setFallbackSize(QSizeF(78, 220));
    relayClick(adapter);
    adapter->loadFile(QStringLiteral("./SVG/Adapter.svg"));
    adapter->refresh();
    adapter->setPos(0, 0);
    addToDrawing(scene, adapter);
}

// The scene has no parent, so the caller takes ownership.
CouplerScene *SVGManagement::createAdapterScene(int packedTotals)
{
    auto *scene = new CouplerScene;
    addAdapterPicture(scene);
    drawCapacityIndicator(scene, packedTotals);
    return scene;
}

void SVGManagement::drawAdapter(QGraphicsScene *scene, int packedTotals)
{
    if (!scene)
        return;
    addAdapterPicture(scene);
    scene->update();
    drawCapacityIndicator(scene, packedTotals);
}

void SVGManagement::drawCapacityIndicator(QGraphicsScene *scene, int packedTotals)
{
    const QString text = TopologyLayout::capacityOverflowText(packedTotals);
    if (auto *coupler = qobject_cast<CouplerScene *>(scene)) {
        // The text is the key: an indicator is reused only while it says the same, and a changed
        // message gets a new item.
        if (QGraphicsItem *kept = coupler->takeParked(KindIndicator, text)) {
            coupler->addDrawingItem(kept);
            return;
        }
    }
    auto *indicator = new SvgDevice;
    markItem(indicator, KindIndicator, text);
    indicator->setFallbackSize(QSizeF(156, 40));
    indicator->loadFile(QStringLiteral("./SVG/DataCapacity123.svg"));
    const QString visibility = text.isEmpty() ? QStringLiteral("hidden") : QStringLiteral("visible");
    indicator->setElementAttribute(QStringLiteral("rect"), QStringLiteral("id"), QStringLiteral("mess"),
                                   QStringLiteral("visibility"), visibility);
    indicator->setElementAttribute(QStringLiteral("text"), QStringLiteral("id"), QStringLiteral("tmess"),
                                   QStringLiteral("visibility"), visibility);
    if (!text.isEmpty())
        indicator->setElementText(QStringLiteral("text"), QStringLiteral("tmess"), text);
    indicator->setPos(0, TopologyLayout::rowHeight);
    indicator->refresh();
    addToDrawing(scene, indicator);
}

void SVGManagement::addSvgItem(const QString &path, QGraphicsScene *scene, int x, int y)
{
    if (!scene)
        return;
    QGraphicsItem *item = nullptr;
    if (auto *coupler = qobject_cast<CouplerScene *>(scene))
        item = coupler->takeParked(KindPlain, path);
    if (!item) {
        auto *svg = new QGraphicsSvgItem;
        markItem(svg, KindPlain, path);
        QSvgRenderer *renderer = SvgCache::rendererForFile(path);
        if (!renderer->isValid())
            qWarning() << "topology picture not drawn:" << path;
        // The item uses the renderer from the cache without owning it, so the renderer has to
        // outlive the item.
        svg->setSharedRenderer(renderer);
        item = svg;
    }
    // Set before adding, because addDrawingItem extends the scene rect by the item's place at that
    // moment.
    item->setPos(x, y);
    addToDrawing(scene, item);
    scene->update();
}

ModuleGroup *SVGManagement::makeModuleGroup(int step, const QString &picturePath)
{
    auto *group = new ModuleGroup;
    group->picturePath = picturePath;

    auto *connector = new QGraphicsSvgItem;
    const QString connectorPath =
        step == TopologyLayout::wideStep ? QStringLiteral("./SVG/line2.svg") : QStringLiteral("./SVG/line1.svg");
    QSvgRenderer *connectorRenderer = SvgCache::rendererForFile(connectorPath);
    if (!connectorRenderer->isValid())
        qWarning() << "topology picture not drawn:" << connectorPath;
    connector->setSharedRenderer(connectorRenderer);
    connector->setPos(0, 0);
    const QRectF connectorRect = connector->boundingRect();
    // The picture overlaps the lower end of the connector by 4: a connector from 0 to 30 puts it
    // at y 26. The 2 on the left matches the fallback width of step - 4, which leaves 2 on either
    // side.
    const QPointF pictureOrigin(2, connectorRect.top() + connectorRect.height() - 4);

    auto *picture = new SvgDevice;
    picture->setFallbackSize(QSizeF(step - 4, 200));
    relayClick(picture);
    connect(picture, &SvgDevice::sigHoverEnterEvent, this, &SVGManagement::sigHoverEnterEvent);
    picture->setPos(pictureOrigin);

    auto *lamp = new SvgDevice;
    lamp->setFallbackSize(QSizeF(16, 16));
    lamp->initLampTimer();
    lamp->loadFile(QStringLiteral("./SVG/lamp.svg"));
    lamp->setPos(pictureOrigin);
    lamp->setZValue(1);
    lamp->refresh();

    // Otherwise the group would take the mouse events itself, and neither picture nor lamp would
    // see a click.
    group->setHandlesChildEvents(false);
    group->setAcceptHoverEvents(false);
    group->addToGroup(connector);
    group->addToGroup(picture);
    group->addToGroup(lamp);
    group->connector = connector;
    group->picture = picture;
    group->lamp = lamp;
    return group;
}

// A reused group may return with a new Slave object for the same uuid. The old connections are
// then cut first, as otherwise a double click would be handled twice, once for the old module.
// With the same module and a live connection nothing needs to change.
void SVGManagement::wireModule(ModuleGroup *group, CouplerScene *scene, Slave *module)
{
    if (group->module == module && group->doubleClick)
        return;
    disconnect(group->doubleClick);
    disconnect(group->lampClick);
    disconnect(group->closeLamp);
    group->module = module;
    group->picture->slave = module;
    group->lamp->slave = module;
    // The connections can outlive the module and the scene. The guarded pointers turn null then,
    // and the functions called below test for a null module.
    QPointer<Slave> guarded(module);
    QPointer<CouplerScene> guardedScene(scene);
    group->doubleClick = connect(
        group->picture, &SvgDevice::sigDoubleClickEvent, group->picture,
        [this, guarded, guardedScene](const QString &) {
            // The adapter is read at the double click, not when the group is wired.
            openIoTestWindow(guardedScene ? guardedScene->adapter.get() : nullptr, guarded);
        },
        Qt::DirectConnection);
    group->lampClick = connect(
        group->lamp, &SvgDevice::sigClickLamp, group->lamp, [this, guarded](bool on) { onLampClicked(guarded, on); },
        Qt::DirectConnection);
    group->closeLamp = connect(module, &Slave::sigCloseLamp, group->lamp, &SvgDevice::onCloseLamp);
}

void SVGManagement::labelModule(ModuleGroup *group, const QString &name, int station, bool conflict)
{
    SvgDevice *picture = group->picture;
    // A fresh copy of the file, so a mark taken away leaves what the file draws.
    picture->loadFile(group->picturePath);
    picture->setElementText(QStringLiteral("text"), QStringLiteral("name"), name);
    picture->setElementText(QStringLiteral("text"), QStringLiteral("number"), QString::number(station));
    if (conflict)
        picture->setElementAttribute(QStringLiteral("text"), QStringLiteral("id"), QStringLiteral("number"),
                                     QStringLiteral("fill"), QStringLiteral("#FF0000"));
    picture->refresh();
    // addSlave compares these three values to decide whether the picture has to be loaded again.
    group->name = name;
    group->station = station;
    group->conflict = conflict;
}

void SVGManagement::addSlave(CouplerScene *scene, const QString &picturePath, int position, int stationNumber,
                             Slave *module, const SwapMemoryMap &occupancyMap)
{
    if (!scene || !module)
        return;
    const int step = TopologyLayout::stepForPicture(picturePath);
    // The layout advances only for modules that are really drawn, since the null test comes first.
    // Calling this twice for one module would shift those after it.
    const TopologyLayout::Placement placement = TopologyLayout::place(scene->layout, position, step);
    if (!placement.connector.isEmpty())
        addSvgItem(placement.connector, scene, placement.connectorPosition.x(), placement.connectorPosition.y());

    // A path from outside the drawing folder is never opened.
    const QString opened = insideDrawingFolder(picturePath) ? picturePath : QString();
    const QByteArray uuid = module->uuid();
    ModuleGroup *group = scene->takeParkedModule(uuid, opened);
    if (!group)
        group = makeModuleGroup(step, opened);
    wireModule(group, scene, module);
    // parkItems uses this value as the key under which the group can be found again.
    group->picture->mac = uuid;
    const QString name = module->modelName();
    const bool conflict = TopologyLayout::hasAddressConflict(module->ioAreas(), occupancyMap);
    // A module that comes back as it was keeps its rendered picture.
    if (name != group->name || stationNumber != group->station || conflict != group->conflict)
        labelModule(group, name, stationNumber, conflict);
    group->setPos(placement.position);
    scene->addDrawingItem(group);
}

void SVGManagement::clearScene(CouplerScene *scene)
{
    if (!scene)
        return;
    scene->parkItems();
    // Without the reset, the next build could begin in the direction in which the last row ended.
    // The start x itself is set by place at position 0.
    scene->layout = TopologyLayout::State();
    scene->layout.nextX = 0;
}

void SVGManagement::onLampClicked(Slave *module, bool on)
{
    if (!module)
        return;
    const QByteArray uuid = module->uuid();
    // Force mode owns the bus: the drawing sends it no locate request.
    if (module->onBus() && !module->isForced())
        emit module->sigLigthing(on ? uuid : QByteArray());
    emit sigCloseLamp(uuid);
}

void SVGManagement::relayClick(SvgDevice *picture)
{
    connect(picture, &SvgDevice::sigClickEvent, this, [this, picture](const QByteArray &uuid) {
        emit sigClickEvent(uuid);
        // The scene is asked for at the click, because the picture is connected before it is in a
        // scene. The connection ends with the picture, so the captured pointer stays valid inside
        // the lambda.
        emit sigClickInScene(picture->scene(), uuid);
    });
}

void SVGManagement::openIoTestWindow(AdapterSession *adapter, Slave *module)
{
    if (!module) {
        UiNotify::about(nullptr, tr("警告"), tr("站点数据异常!"));
        return;
    }
    // With no opener set, the double click has no effect.
    if (m_ioTestOpener)
        m_ioTestOpener(adapter, module);
}
