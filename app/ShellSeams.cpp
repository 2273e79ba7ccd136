// Which windows the shell uses behind its seams.
#include "adapter/Adapter.h"
#include "app/ProjectTreeSink.h"
#include "topology/SVGManagement.h"
#include "app/TopologyDrawing.h"
#include "app/trees/ProjectView.h"
#include "views/iotest/IoTestWindows.h"

#include <QTreeWidget>

namespace {

// The drawing of the program, relayed to the controllers.
class SvgDrawing : public TopologyDrawing
{
public:
    // Runs once, at the first TopologyDrawing::instance() call. Signals are chained to the base
    // class signals of the same name, so listeners need to know only TopologyDrawing.
    SvgDrawing()
    {
        SVGManagement *m = SVGManagement::instance();
        connect(m, &SVGManagement::sigClickEvent, this, &TopologyDrawing::sigClickEvent);
        connect(m, &SVGManagement::sigClickInScene, this, &TopologyDrawing::sigClickInScene);
        connect(m, &SVGManagement::sigCloseLamp, this, &TopologyDrawing::sigCloseLamp);
        connect(m, &SVGManagement::sigHoverEnterEvent, this, &TopologyDrawing::sigHoverEnterEvent);
        // A double-click on a module picture opens the window the module card opens.
        m->setIoTestOpener([](AdapterSession *adapter, Slave *module) { IoTestWindows::open(adapter, module); });
    }
    QGraphicsScene *createAdapterScene(int usage) override
    {
        return SVGManagement::instance()->createAdapterScene(usage);
    }
    void drawAdapter(QGraphicsScene *scene, int usage) override
    {
        if (scene)
            SVGManagement::instance()->drawAdapter(scene, usage);
    }
    // qobject_cast gives null both for a null scene and for one that is not a CouplerScene, so
    // either is ignored. The other methods that cast the scene behave the same way.
    void clearScene(QGraphicsScene *scene) override
    {
        if (auto *s = qobject_cast<CouplerScene *>(scene))
            SVGManagement::instance()->clearScene(s);
    }
    void addSvgItem(const QString &path, QGraphicsScene *scene, int x, int y) override
    {
        if (scene)
            SVGManagement::instance()->addSvgItem(path, scene, x, y);
    }
    // Writes the scene's own field directly instead of going through SVGManagement.
    void setSceneAdapter(QGraphicsScene *scene, Adapter *adapter) override
    {
        if (auto *s = qobject_cast<CouplerScene *>(scene))
            s->adapter = adapter;
    }
    void setRebuilding(QGraphicsScene *scene, bool on) override
    {
        if (auto *s = qobject_cast<CouplerScene *>(scene))
            s->setRebuilding(on);
    }
    // Returns nothing, so a caller is not told when the scene had the wrong type and no module was
    // drawn.
    void addSlave(QGraphicsScene *scene, const QString &svgPath, int position, int station, Slave *slave,
                  const QByteArray &occupancy) override
    {
        if (auto *s = qobject_cast<CouplerScene *>(scene))
            SVGManagement::instance()->addSlave(s, svgPath, position, station, slave, occupancy);
    }
};

} // namespace

// The static is built on first use and lives until the program exits; callers must not delete it.
TopologyDrawing *TopologyDrawing::instance()
{
    static SvgDrawing drawing;
    return &drawing;
}

namespace {
// Not owned. It stays null until setCurrent() is called, so users of current() have to check it.
ProjectTreeSink *g_tree = nullptr;
} // namespace

// Like the methods below, this uses m_view without a null check, so the sink needs a live view for
// as long as it is used.
int ProjectViewSink::adapterCount() const
{
    return m_view->adapterCount();
}

int ProjectViewSink::currentAdapterIndex() const
{
    return m_view->currentAdapterIndex();
}

void ProjectViewSink::addCouplerItem(const QString &name)
{
    m_view->addCouplerItem(name);
}

void ProjectViewSink::renameCouplerItem(int index, const QString &name)
{
    m_view->renameCouplerItem(index, name);
}

// topLevelItem() returns null for an index out of range, -1 included, which gives an empty string
// here. The result alone cannot tell a missing row from an empty caption.
QString ProjectViewSink::couplerText(int index) const
{
    const QTreeWidgetItem *item = m_view->tree()->topLevelItem(index);
    return item ? item->text(0) : QString();
}

QTreeWidgetItem *ProjectViewSink::addSlaveItem(const QString &text, int adapterIndex, int sid, const QByteArray &uuid)
{
    return m_view->addSlaveItem(text, adapterIndex, sid, uuid);
}

// A missing adapter row counts as 0 modules, the same as an adapter without any.
int ProjectViewSink::slaveItemCount(int adapterIndex) const
{
    const QTreeWidgetItem *item = m_view->tree()->topLevelItem(adapterIndex);
    return item ? item->childCount() : 0;
}

void ProjectViewSink::clearSlaveItems(int adapterIndex)
{
    m_view->clearSlaveItems(adapterIndex);
}

// First step of a refresh in place, followed by placeSlaveItem() for each module and
// trimSlaveItems() with the new count. For rows A, B, C and a new list A, C: B goes here, A and C
// are placed at 0 and 1, and trimming to 2 removes whatever is left behind.
void ProjectViewSink::keepSlaveItems(int adapterIndex, const QList<QByteArray> &uuids)
{
    m_view->keepSlaveItems(adapterIndex, uuids);
}

QTreeWidgetItem *ProjectViewSink::placeSlaveItem(const QString &text, int adapterIndex, int position, int sid,
                                                 const QByteArray &uuid)
{
    return m_view->placeSlaveItem(text, adapterIndex, position, sid, uuid);
}

void ProjectViewSink::trimSlaveItems(int adapterIndex, int count)
{
    m_view->trimSlaveItems(adapterIndex, count);
}

// Later rows move up by one: after removing index 1 of three, the former index 2 is 1. Indexes
// kept from before the call have to be adjusted.
void ProjectViewSink::removeCouplerItem(int index)
{
    m_view->onRemoveCouplerItem(index);
}

// The row is identified by UUID, not by position. As an example of the colour order, 0xFFFF0000 is
// opaque red.
void ProjectViewSink::setSlaveCaption(int adapterIndex, const QByteArray &uuid, const QString &text, quint32 rgba)
{
    m_view->setSlaveCaption(adapterIndex, uuid, text, rgba);
}

ProjectTreeSink *ShellTree::current()
{
    return g_tree;
}

// Replaces the pointer without deleting the old sink. Whoever owns the sink should set null before
// destroying it, or current() would hand out a dangling pointer.
void ShellTree::setCurrent(ProjectTreeSink *tree)
{
    g_tree = tree;
}
