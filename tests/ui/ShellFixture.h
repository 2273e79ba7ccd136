#pragma once
// What the shell's tests share: the shipped device library, simulated adapters on a simulated
// USB bus, fast engine timings, the stand-in project tree and a recorder in front of every box.
#include "adapter/Adapter.h"
#include "app/AdapterManage.h"
#include "widgets/dialogs/LoadingOverlay.h"
#include "app/ProjectTreeSink.h"
#include "app/TabWidget.h"
#include "comm/HidBackend.h"
#include "model/Slave.h"
#include "sim/SimAdapter.h"
#include "sim/SimBus.h"
#include "sim/SimHidBackend.h"
#include "tests/adapter/AdapterHarness.h"
#include "tests/adapter/BusFixture.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/support/PageMessages.h"
#include "app/trees/ProjectView.h"
#include "topology/GraphicsView.h"
#include "views/detail/SlaveInfoView.h"
#include "views/page/MainProductView.h"
#include "views/page/SlaveMainWindow.h"

#include <QFile>
#include <QGraphicsView>
#include <QPointer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

struct ShellBus
{
    ShellBus()
    {
        loadShippedLibrary();
        HidBackend::setCurrent(&backend);
        AdapterManage::setTimingsForNewAdapters(fastAdapterTimings());
    }
    ~ShellBus()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HidBackend::setCurrent(nullptr);
    }
    std::shared_ptr<SimAdapter> add(const QString &serial, const QList<SimModule> &modules = {})
    {
        auto sim = std::make_shared<SimAdapter>(serial);
        sim->setModules(modules);
        backend.addDevice(sim);
        return sim;
    }
    // The adapters of the sample bus shipped for the simulated program.
    QList<std::shared_ptr<SimAdapter>> addSampleBus()
    {
        QFile file(QStringLiteral(VOZAVUD_SOURCE_DIR "/sim/sample-bus.json"));
        file.open(QIODevice::ReadOnly);
        const auto adapters = SimBus::adaptersFromJson(file.readAll());
        for (const auto &a : adapters)
            backend.addDevice(a);
        return adapters;
    }
    SimHidBackend backend;
};

// The project tree the controllers of a test fill.
struct ShellTreeFixture
{
    ShellTreeFixture() { ShellTree::setCurrent(&sink); }
    ~ShellTreeFixture() { ShellTree::setCurrent(nullptr); }
    // A press on the adapter's row, as the user makes it.
    void press(int index) { view.onHomeAdapter(view.tree()->topLevelItem(index), 0); }
    ProjectView view;
    ProjectViewSink sink{&view};
};

// What a test reads back of a tab's page, from the page's own widgets.
struct ShellPage
{
    QPointer<MainProductView> view;

    explicit operator bool() const { return view; }
    SlaveMainWindow *slaveMainWindow() const { return view->getSlaveMainWindow(); }
    // The detail view beside the module list.
    SlaveInfoView *infoView() const { return slaveMainWindow()->getSlaveInfoView(); }
    QGraphicsView *topologyView() const { return slaveMainWindow()->getGraphicsView(); }
    QStringList messages() const { return pageMessages(view); }
    int cardCount() const { return slaveMainWindow()->liveModules().size(); }
    // The tab titles of the detail view.
    QString infoText() const
    {
        QStringList titles;
        for (int i = 0; i < infoView()->count(); ++i)
            titles << infoView()->tabText(i);
        return titles.join(QLatin1Char(','));
    }
    AdapterStatus lastStatus() const { return slaveMainWindow()->adapterStatus(); }
    // The header is grey.
    bool communicationLost() const
    {
        const auto *header = slaveMainWindow()->findChild<QWidget *>(QStringLiteral("groupBox_3"));
        return header && header->styleSheet() == QStringLiteral("background-color: rgb(204, 204, 204);");
    }
    int index() const { return slaveMainWindow()->tabIndex(); }
};

inline ShellPage shellPage(AdapterManage *c)
{
    return ShellPage{c ? c->page : nullptr};
}

// True once the controller's adapter has reported its first module list and the page shows all of it.
inline bool listShown(AdapterManage *c)
{
    const ShellPage p = shellPage(c);
    return p && p.messages().contains(QStringLiteral("加载从站模块完成")) && !c->rebuildRunning();
}

inline QList<SimModule> threeModules(int serialBase)
{
    return {busModule(1, CodeDI16, serialBase + 1, area(0, 16)),
            busModule(2, CodeDO16, serialBase + 2, 0, area(0, 16)),
            busModule(3, CodeDI16, serialBase + 3, area(16, 16))};
}
