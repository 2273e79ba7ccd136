#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class Adapter;
class AdapterManage;
class QElapsedTimer;
class QGraphicsScene;
class QGraphicsView;
class Slave;

// The page refresh of one adapter tab (GUI thread): the module cards, the drawing, the project
// tree rows and the memory panel follow the adapter's module list, and the detail view shows the
// selected module or the adapter. A list is compared with what the page shows, by module and UUID:
// a module that stays keeps its card and its tree row, painted again in place; only new modules
// get new ones and only gone modules lose theirs. The tab's controller forwards its page-refresh
// names here and keeps the state they share (selection, tab index, manual flag).
class PageRefresh : public QObject
{
    Q_OBJECT
public:
    explicit PageRefresh(AdapterManage *controller);
    ~PageRefresh() override;

    // GUI time one slice of a rebuild may take before it lets the event loop run.
    static constexpr int RebuildSliceMs = 4;
    // Tests that must see a rebuild still under way set a smaller budget; 0 moves one module a slice.
    static void setRebuildSliceBudget(int ms);

    // The event that shows an adapter's report started at `clock` (null once it is over): a
    // rebuild it starts takes its first slice from what the event left of the slice budget, none
    // when nothing is left, so the report and the slice together stay within one.
    void setEventClock(const QElapsedTimer *clock) { m_eventClock = clock; }
    // The module-list rebuild into `scene` (null: no drawing), a slice at a time.
    void rebuildModuleViews(const QList<QPointer<Slave>> &modules, QGraphicsScene *scene, const QByteArray &map,
                            int configuring);
    // A new drawing of the adapter with the modules of a new list.
    void rebuildWithNewDrawing(const QList<QPointer<Slave>> &modules);
    // The same drawing cleared and drawn again with the modules of the list.
    void rebuildIntoDrawing(const QList<QPointer<Slave>> &modules, int configuring, bool connectorAlways);
    // The page from the adapter's own module list.
    void resSVG(int csv);
    void refreshInfoPanel();
    // The detail view shows the module (or the adapter). `refresh` is set when the list was
    // refreshed rather than a module pressed: a detail view that shows the module as it stands is
    // then left as it is, with its tab, its scroll position and any edit under way.
    void showSlave(const QByteArray &uuid, bool refresh = false);
    void updateSlaveItem(Slave *slave);

    QGraphicsScene *scene() const;
    // The page's scene, made first when a list comes before any drawing.
    QGraphicsScene *ensureScene();
    // No card and no tree row are left; a rebuild under way stops.
    void clearModules();
    void clearDetail();
    void cancel();
    bool running() const { return m_running; }
    // How often the memory panel was painted: a burst of module updates paints it once.
    int memoryPaints() const { return m_memoryPaints; }
    // The modules of a message that the adapter still holds; the others are not touched.
    QList<QPointer<Slave>> liveModules(const QList<Slave *> &modules) const;
    // The modules the adapter retired from the list before this one are let go once the page no
    // longer shows them: at once, or when the rebuild under way has finished.
    void releaseRetiredWhenRebuilt();

    struct RebuildJob;

private:
    static void runSlices();
    // The drawing's view on the page; null once the page has gone.
    QGraphicsView *topologyView() const;
    void addNextModule(RebuildJob &job);
    void endList(RebuildJob &job);
    void finish(RebuildJob &job);
    void flushModuleUpdates();
    void releaseRetired();
    QString detailKey(Slave *s) const;
    QString detailKey(Adapter *a) const;

    AdapterManage *m_c;
    const QElapsedTimer *m_eventClock = nullptr;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_releasePending = false;
    QList<QPointer<Slave>> m_dirtyModules;
    bool m_selectionOffline = false;
    // What the detail view was last built from.
    QPointer<Slave> m_detailModule;
    QString m_detailKey;
    int m_memoryPaints = 0;
};

// Installs scene in view (the view becomes its parent) and deletes the scene shown before; without
// a view the scene is deleted.
void setViewScene(QGraphicsView *view, QGraphicsScene *scene);
