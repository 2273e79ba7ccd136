/*
 * Runs adapters against simulated HID devices, each in its own thread, and puts what they read
 * into a page's module list, graphics scene and message widget. The order is loadLibrary(), then
 * devices added to a Bus, then start(), then fillPage() for a page and one of the running
 * adapters. RunningAdapter carries the first read from the adapter's thread to the page. The page
 * receives plain pointers to the adapter and its modules, so the Bus has to stay alive while the
 * page uses them.
 */
#pragma once
// Adapter pages filled as the tab's controller fills them, from adapters that read simulated buses
// through the real engine.
#include "tests/adapter/AdapterHarness.h"

#include "adapter/Adapter.h"
#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"
#include "sim/SimAdapter.h"
#include "sim/SimBus.h"
#include "sim/SimHidBackend.h"
#include "topology/GraphicsView.h"
#include "topology/SVGManagement.h"
#include "views/memorymap/MessageWidget.h"
#include "views/page/SlaveMainWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <memory>
#include <vector>

namespace PageTest {

// Changes the working directory of the whole process. fillPage() depends on it too, since it names
// its line image by a relative path.
inline void loadLibrary()
{
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
}

// One adapter in its own thread on the shared simulated backend, with the module list of its
// first read as the controller receives it.
struct RunningAdapter
{
    Adapter *adapter = nullptr;
    QThread *thread = nullptr;
    // Plain pointers to the modules; entries can be null, and fillPage() skips those.
    QList<Slave *> list;
    bool loaded = false;
    int totals = 0;
    QByteArray occupancy;

    // Nothing here calls quit(), so the end of the thread rests on requestDelete(), which has to
    // come before the wait. The last line runs deletions pending in the calling thread, which may
    // not return to an event loop soon.
    ~RunningAdapter()
    {
        if (adapter)
            adapter->requestDelete();
        if (thread) {
            thread->wait(10000);
            delete thread;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

struct Bus
{
    SimHidBackend backend;
    QList<std::shared_ptr<SimAdapter>> sims;
    std::vector<std::unique_ptr<RunningAdapter>> adapters;

    // The adapters go first, while the backend they talk to is still installed. The current
    // backend is then cleared before the member itself is destroyed.
    ~Bus()
    {
        adapters.clear();
        HidBackend::setCurrent(nullptr);
    }

    void addSim(const std::shared_ptr<SimAdapter> &sim)
    {
        sims.append(sim);
        backend.addDevice(sim);
    }
    // Adds to the devices already there. False means that the file can't be opened or that there
    // is still no device at all.
    bool loadSampleBus()
    {
        QFile file(QStringLiteral(VOZAVUD_SOURCE_DIR "/sim/sample-bus.json"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const auto &sim : SimBus::adaptersFromJson(file.readAll()))
            addSim(sim);
        return !sims.isEmpty();
    }
    // Opens every simulated adapter and waits for each first read.
    bool start(int waitMs = 15000)
    {
        // Must precede openUsb(), so that the adapters find the simulated devices.
        HidBackend::setCurrent(&backend);
        for (const auto &sim : sims) {
            auto running = std::make_unique<RunningAdapter>();
            // The lambda below keeps this pointer. It stays good when the unique_ptr moves into
            // the vector, because the object itself doesn't move.
            RunningAdapter *r = running.get();
            r->adapter = new Adapter;
            r->adapter->setTimings(fastAdapterTimings());
            r->thread = new QThread;
            r->adapter->moveToThread(r->thread);
            QObject::connect(r->thread, &QThread::finished, r->adapter, &QObject::deleteLater);
            QObject::connect(r->adapter, &Adapter::sigSlaveLoadingFinished, r->adapter,
                             [r](adapter_message_type type, AdapterStatus, QList<Slave *> list, int) {
                                 // Takes the first list only. The direct connection runs this
                                 // during the signal, so the totals and the occupancy are taken at
                                 // the moment the list is reported, not after a later read.
                                 if (type == MSG_SLAVE_LIST_LOADED && !r->loaded) {
                                     r->list = list;
                                     r->totals = r->adapter->totalIoLengths();
                                     r->occupancy = r->adapter->ioOccupancyMap(0);
                                     r->loaded = true;
                                 }
                             },
                             Qt::DirectConnection);
            r->thread->start();
            r->adapter->openUsb(AdapterVendorId, AdapterProductId, sim->serialText(), sim->serialText());
            adapters.push_back(std::move(running));
        }
        QElapsedTimer t;
        t.start();
        // The limit covers all adapters together, not each one. Without any device the inner loop
        // finds nothing unloaded, and start() returns true at once.
        while (t.elapsed() < waitMs) {
            bool all = true;
            for (const auto &r : adapters)
                all = all && r->loaded;
            if (all)
                return true;
            QTest::qWait(10);
        }
        return false;
    }
};

// What the controller does on the list-loaded message of a USB adapter.
inline void fillPage(SlaveMainWindow *page, RunningAdapter &r)
{
    page->setAdapterStatus(r.adapter->status());
    page->setForceState(false);
    page->clearAll();
    // Counts only the modules added, so a null entry leaves no gap: {a, null, b} gives rows 0 and
    // 1. The scene positions below work the same way.
    int row = 0;
    for (Slave *s : qAsConst(r.list))
        if (s)
            page->addSlaveItem(row++, s->stationNumber(), s->modelName(), s->statusWords(), s, r.adapter, 0);
    SVGManagement *m = SVGManagement::instance();
    CouplerScene *scene = m->createAdapterScene(r.totals);
    scene->adapter = r.adapter;
    if (!r.list.isEmpty())
        m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
    int position = 0;
    for (Slave *s : qAsConst(r.list))
        if (s)
            m->addSlave(scene, s->imagePath(), position++, s->stationNumber(), s, r.occupancy);
    // The message list and the process-image maps of the same read.
    int inputs = 0, outputs = 0;
    // Entries below 512 are input bits, the others output bits. A bit used by several modules
    // counts once.
    for (int i = 0; i < r.occupancy.size(); ++i)
        (i < 512 ? inputs : outputs) += r.occupancy.at(i) != 0 ? 1 : 0;
    MessageWidget *messages = page->getMessageWidget();
    messages->addMessage(0, r.adapter->displayName(), QStringLiteral("加载从站模块完成"));
    messages->setCurrentMap(r.occupancy);
    // Both counts travel in one int, inputs in the upper half: 24 inputs and 16 outputs give 24 *
    // 65536 + 16 = 1572880. Any alignment other than 8 is passed as 1.
    messages->showSwapMemoryView(r.occupancy, inputs << 16 | outputs, r.adapter->alignment() == 8 ? 8 : 1);
    GraphicsView *view = page->getGraphicsView();
    QGraphicsScene *old = view->scene();
    // The view becomes the owner of the new scene. The old one is deleted only after the switch,
    // so the view never shows a deleted scene; on a view without a scene the delete does nothing.
    scene->setParent(view);
    view->setScene(scene);
    delete old;
}

} // namespace PageTest
