#include "topology/SVGManagement.h"

#include "adapter/Adapter.h"
#include "model/Slave.h"
#include "topology/SvgDevice.h"
#include "views/iotest/IoTestWindows.h"
#include "widgets/UiNotify.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsItemGroup>
#include <QGraphicsSvgItem>
#include <QPointer>
#include <QSvgRenderer>

// --- layout ----------------------------------------------------------------------------------

namespace TopologyLayout {

int stepForPicture(const QString &picturePath)
{
    return QFileInfo(picturePath).fileName().contains(QLatin1String("QM410")) ? wideStep : normalStep;
}

Placement place(State &state, int position, int step)
{
    Placement out;
    int y = 0;
    if (position == 0)
        state.nextX = 160;
    if (position % modulesPerRow != 0) {
        if (position > modulesPerRow) {
            y = state.rowY;
            if (state.rightwards)
                state.nextX += state.previousStep;
            else
                state.nextX -= step;
        }
    } else if (position > 0) {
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
    if (position < modulesPerRow)
        state.nextX += step;
    state.previousStep = step;
    return out;
}

bool hasAddressConflict(quint64 ioAreas, const SwapMemoryMap &map)
{
    auto used = [&](int entry) { return entry < map.size() && quint8(map.at(entry)) > 1; };
    auto rangeConflicts = [&](quint32 start, quint32 length, int base) {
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

CouplerScene::CouplerScene(QObject *parent) : QGraphicsScene(parent) {}

CouplerScene::~CouplerScene()
{
    qDebug() << "delete" << this;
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
    auto *adapter = new SvgDevice;
    adapter->setFallbackSize(QSizeF(78, 220));
    relayClick(adapter);
    adapter->loadFile(QStringLiteral("./SVG/Adapter.svg"));
    adapter->refresh();
    adapter->setPos(0, 0);
    scene->addItem(adapter);
}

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
    auto *indicator = new SvgDevice;
    indicator->setFallbackSize(QSizeF(156, 40));
    indicator->loadFile(QStringLiteral("./SVG/DataCapacity123.svg"));
    const QString text = TopologyLayout::capacityOverflowText(packedTotals);
    const QString visibility = text.isEmpty() ? QStringLiteral("hidden") : QStringLiteral("visible");
    indicator->setElementAttribute(QStringLiteral("rect"), QStringLiteral("id"), QStringLiteral("mess"),
                                   QStringLiteral("visibility"), visibility);
    indicator->setElementAttribute(QStringLiteral("text"), QStringLiteral("id"), QStringLiteral("tmess"),
                                   QStringLiteral("visibility"), visibility);
    if (!text.isEmpty())
        indicator->setElementText(QStringLiteral("text"), QStringLiteral("tmess"), text);
    indicator->setPos(0, TopologyLayout::rowHeight);
    indicator->refresh();
    scene->addItem(indicator);
}

void SVGManagement::addSvgItem(const QString &path, QGraphicsScene *scene, int x, int y)
{
    if (!scene)
        return;
    auto *item = new QGraphicsSvgItem;
    auto *renderer = new QSvgRenderer(item);
    if (!renderer->load(path))
        qWarning() << "topology picture not drawn:" << path;
    item->setSharedRenderer(renderer);
    item->setPos(x, y);
    scene->addItem(item);
    scene->update();
}

void SVGManagement::addSlave(CouplerScene *scene, const QString &picturePath, int position, int stationNumber,
                             Slave *module, const SwapMemoryMap &occupancyMap)
{
    if (!scene || !module)
        return;
    const int step = TopologyLayout::stepForPicture(picturePath);
    const TopologyLayout::Placement placement = TopologyLayout::place(scene->layout, position, step);
    if (!placement.connector.isEmpty())
        addSvgItem(placement.connector, scene, placement.connectorPosition.x(), placement.connectorPosition.y());

    // Connector.
    auto *connector = new QGraphicsSvgItem;
    auto *connectorRenderer = new QSvgRenderer(connector);
    const QString connectorPath =
        step == TopologyLayout::wideStep ? QStringLiteral("./SVG/line2.svg") : QStringLiteral("./SVG/line1.svg");
    if (!connectorRenderer->load(connectorPath))
        qWarning() << "topology picture not drawn:" << connectorPath;
    connector->setSharedRenderer(connectorRenderer);
    connector->setPos(0, 0);
    const QRectF connectorRect = connector->boundingRect();
    const QPointF pictureOrigin(2, connectorRect.top() + connectorRect.height() - 4);

    // Module picture.
    QPointer<Slave> guarded(module);
    QPointer<CouplerScene> guardedScene(scene);
    auto *picture = new SvgDevice;
    picture->setFallbackSize(QSizeF(step - 4, 200));
    relayClick(picture);
    connect(picture, &SvgDevice::sigHoverEnterEvent, this, &SVGManagement::sigHoverEnterEvent);
    connect(
        picture, &SvgDevice::sigDoubleClickEvent, picture, [this, guarded, guardedScene](const QString &) {
            openIoTestWindow(guardedScene ? guardedScene->adapter.data() : nullptr, guarded);
        },
        Qt::DirectConnection);
    // A path from outside the drawing folder is never opened.
    picture->loadFile(insideDrawingFolder(picturePath) ? picturePath : QString());
    picture->setElementText(QStringLiteral("text"), QStringLiteral("name"), module->modelName());
    picture->setElementText(QStringLiteral("text"), QStringLiteral("number"), QString::number(stationNumber));
    picture->mac = module->uuid();
    picture->setPos(pictureOrigin);
    if (TopologyLayout::hasAddressConflict(module->ioAreas(), occupancyMap))
        picture->setElementAttribute(QStringLiteral("text"), QStringLiteral("id"), QStringLiteral("number"),
                                     QStringLiteral("fill"), QStringLiteral("#FF0000"));
    picture->slave = module;
    picture->refresh();

    // Lamp.
    auto *lamp = new SvgDevice;
    lamp->slave = module;
    lamp->setFallbackSize(QSizeF(16, 16));
    connect(
        lamp, &SvgDevice::sigClickLamp, lamp, [this, guarded](bool on) { onLampClicked(guarded, on); },
        Qt::DirectConnection);
    connect(module, &Slave::sigCloseLamp, lamp, &SvgDevice::onCloseLamp);
    lamp->initLampTimer();
    lamp->loadFile(QStringLiteral("./SVG/lamp.svg"));
    lamp->setPos(pictureOrigin);
    lamp->setZValue(1);
    lamp->refresh();

    auto *group = new QGraphicsItemGroup;
    group->setHandlesChildEvents(false);
    group->setAcceptHoverEvents(false);
    group->addToGroup(connector);
    group->addToGroup(picture);
    group->addToGroup(lamp);
    group->setPos(placement.position);
    scene->addItem(group);
}

void SVGManagement::clearScene(CouplerScene *scene)
{
    if (!scene)
        return;
    scene->clear();
    scene->layout = TopologyLayout::State();
    scene->layout.nextX = 0;
}

void SVGManagement::onLampClicked(Slave *module, bool on)
{
    if (!module)
        return;
    const QByteArray uuid = module->uuid();
    // Force mode owns the bus: the drawing sends it no locate request.
    if (module->onBus() && module->statusWord(6) == 0)
        emit module->sigLigthing(on ? uuid : QByteArray());
    emit sigCloseLamp(uuid);
}

void SVGManagement::relayClick(SvgDevice *picture)
{
    connect(picture, &SvgDevice::sigClickEvent, this, [this, picture](const QByteArray &uuid) {
        emit sigClickEvent(uuid);
        emit sigClickInScene(picture->scene(), uuid);
    });
}

void SVGManagement::openIoTestWindow(Adapter *adapter, Slave *module)
{
    if (!module) {
        UiNotify::about(nullptr, tr("警告"), tr("站点数据异常!"));
        return;
    }
    if (m_ioTestOpener)
        m_ioTestOpener(adapter, module);
    else
        IoTestWindows::open(adapter, module);
}
