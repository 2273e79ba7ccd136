#pragma once
#include "adapter/AdapterSession.h"

#include <QByteArray>
#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QMultiHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

class QElapsedTimer;
class QGraphicsSvgItem;
class QTimer;
class Slave;
class SvgDevice;

// One use count per process-image bit: entries 0..511 the input bits, 512..1023 the output bits.
using SwapMemoryMap = QByteArray;

// Where the chain puts its modules: rows of 20 that turn at the ends.
namespace TopologyLayout {

constexpr int normalStep = 80;
constexpr int wideStep = 145;
constexpr int rowHeight = 230;
constexpr int modulesPerRow = 20;
constexpr int turnConnectorWidth = 78; // line4.svg

struct State
{
    int nextX = 160;
    int rowY = 0;
    bool rightwards = true;
    int previousStep = normalStep;
};

struct Placement
{
    QPoint position;        // of the module group
    QString connector;      // row-turn connector to add before the group, empty for none
    QPoint connectorPosition;
};

// The step of a module picture: wide pictures carry "QM410" in their file name (the folder
// does not count, so a library folder with that name does not make all its modules wide).
int stepForPicture(const QString &picturePath);

// Places the module at `position` with its own `step` and advances `state`. Row 0 advances after
// placing, later rows before; rightward rows after row 0 advance by the previous module's step, so
// a wide module never overlaps its right-hand neighbour.
Placement place(State &state, int position, int step);

// True when one of the module's bits below 512 is used more than once; entries past the end of a
// short map count as free. `ioAreas` as Slave::ioAreas packs them.
bool hasAddressConflict(quint64 ioAreas, const SwapMemoryMap &map);

// The capacity indicator's text for the packed totals (input high 16 bits, output low), empty when
// both fit in 512 bits.
QString capacityOverflowText(int packedTotals);

} // namespace TopologyLayout

// One module of the drawing: its connector, picture and lamp, and what was written into the
// picture, so a rebuild that brings the module back changes only what changed.
class ModuleGroup : public QGraphicsItemGroup
{
public:
    // Its children as they are now: a group on its own keeps the extent they had when they joined
    // it, before the picture had loaded its file. It is labelled only while out of a scene.
    QRectF boundingRect() const override { return childrenBoundingRect(); }

    QGraphicsSvgItem *connector = nullptr;
    SvgDevice *picture = nullptr;
    SvgDevice *lamp = nullptr;
    QString picturePath; // as opened; empty when the path was refused
    QString name;
    int station = -1;
    bool conflict = false;
    QPointer<Slave> module;
    QMetaObject::Connection doubleClick;
    QMetaObject::Connection lampClick;
    QMetaObject::Connection closeLamp;
};

// The drawing of one adapter: its pictures and the layout state of its chain of modules.
class CouplerScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit CouplerScene(QObject *parent = nullptr);
    ~CouplerScene() override;

    TopologyLayout::State layout;
    // The adapter the drawing shows; it names the module's IO test window.
    SessionRef adapter;

    // A clear takes the items out of the scene but keeps them for the rebuild that follows, which
    // takes back the adapter, the connectors and the group of every module that stays (by UUID).
    // What the rebuild leaves is deleted at the next clear, when the rebuild says it is over, or
    // once no drawing call has come for a while (a sliced rebuild of a long list calls every few
    // milliseconds; one that places the module list first says when it begins and ends).
    void parkItems();
    QGraphicsItem *takeParked(int kind, const QString &key);
    ModuleGroup *takeParkedModule(const QByteArray &uuid, const QString &picturePath);
    void dropParked();
    // Deletes parked items, at least one, until `budgetMs` of `clock` have passed; true when none
    // is left.
    bool dropParkedFor(const QElapsedTimer &clock, int budgetMs);
    int parkedCount() const { return m_parked.size() + m_parkedModules.size(); }
    static constexpr int parkedLifeMs = 1000;
    // While a rebuild runs, what is parked waits for it however long it takes.
    void setRebuilding(bool on);

    // Every item the drawing adds comes through here. A drawing that was cleared and drawn again
    // spans what a new one with the same items would: it grows as they come and, once the rebuild
    // is over, shrinks to them, so the view never scrolls over the place of a module that left.
    void addDrawingItem(QGraphicsItem *item);

private:
    void settle();
    void fitToItems();

    QList<QGraphicsItem *> m_parked;
    QMultiHash<QByteArray, ModuleGroup *> m_parkedModules;
    QTimer *m_dropTimer;
    bool m_rebuilding = false;
    bool m_fixedRect = false; // the scene rect is set by fitToItems, not grown by the scene itself
};

// Builds the drawings of all adapters and relays what the user does on them.
class SVGManagement : public QObject
{
    Q_OBJECT
public:
    using IoTestOpener = std::function<void(AdapterSession *, Slave *)>;

    static SVGManagement *instance();

    CouplerScene *createAdapterScene(int packedTotals);
    void drawAdapter(QGraphicsScene *scene, int packedTotals);
    void addSvgItem(const QString &path, QGraphicsScene *scene, int x, int y);
    void addSlave(CouplerScene *scene, const QString &picturePath, int position, int stationNumber, Slave *module,
                  const SwapMemoryMap &occupancyMap);
    void clearScene(CouplerScene *scene);

    // A double-click asks for the module's IO test window through the opener the shell gives (the
    // one the module card uses: one window per module of an adapter, refused while a reset runs);
    // tests may put their own in its place, nullptr takes it away.
    void setIoTestOpener(IoTestOpener opener) { m_ioTestOpener = std::move(opener); }

    // The folder every picture of the drawing must stay in.
    static QString drawingFolder() { return QStringLiteral("./SVG"); }
    static bool insideDrawingFolder(const QString &path);

signals:
    // Every press on a picture, for any drawing: the module's UUID, empty for the adapter picture.
    void sigClickEvent(QByteArray uuid);
    // The same press with the drawing it happened in. A tab acts only on presses in its own scene,
    // so a press in one tab never changes what another tab shows.
    void sigClickInScene(QGraphicsScene *scene, QByteArray uuid);
    void sigCloseLamp(QByteArray uuid);
    void sigHoverEnterEvent(bool entered);

private:
    SVGManagement() = default;
    void drawCapacityIndicator(QGraphicsScene *scene, int packedTotals);
    void addAdapterPicture(QGraphicsScene *scene);
    ModuleGroup *makeModuleGroup(int step, const QString &picturePath);
    void wireModule(ModuleGroup *group, CouplerScene *scene, Slave *module);
    static void labelModule(ModuleGroup *group, const QString &name, int station, bool conflict);
    void onLampClicked(Slave *module, bool on);
    void openIoTestWindow(AdapterSession *adapter, Slave *module);
    void relayClick(SvgDevice *picture);

    IoTestOpener m_ioTestOpener;
};
