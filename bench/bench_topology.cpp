// GUI-thread cost of an adapter's drawing on a full bus (128 modules): building its scene,
// rendering it once, and the page rebuilds the program makes (through the tab's controller, sliced,
// with the cards, tree rows and pictures it keeps), each against the 500 ms refresh period of the
// page: the first read, a write, a full re-read with the drawing tab not shown and shown, and the
// drawing tab shown for the first time.
#include "BenchUtil.h"
#include "EventTiming.h"
#include "bench/BenchBus.h"
#include "adapter/Adapter.h"
#include "app/AdapterManage.h"
#include "app/ProjectTreeSink.h"
#include "app/TabWidget.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "topology/GraphicsView.h"
#include "topology/SVGManagement.h"
#include "topology/SvgDevice.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/support/PageMessages.h"
#include "app/trees/ProjectView.h"
#include "views/page/MainProductView.h"
#include "views/page/SlaveMainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QPixmap>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using bench::TimedApplication;

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QList<QObject *> cardsOf(MainProductView *page)
{
    QList<QObject *> out;
    auto *table = page->getSlaveMainWindow()->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    for (int row = 0; table && row < table->rowCount(); ++row)
        out << table->cellWidget(row, 0);
    return out;
}

QList<QTreeWidgetItem *> rowsOf(ProjectView &tree)
{
    QList<QTreeWidgetItem *> out;
    QTreeWidgetItem *adapter = tree.tree()->topLevelItem(0);
    for (int i = 0; adapter && i < adapter->childCount(); ++i)
        out << adapter->child(i);
    return out;
}

// The module pictures of a drawing by UUID.
QHash<QByteArray, QPointer<QObject>> picturesOf(QGraphicsScene *scene)
{
    QHash<QByteArray, QPointer<QObject>> out;
    for (QGraphicsItem *item : scene ? scene->items() : QList<QGraphicsItem *>())
        if (auto *group = dynamic_cast<ModuleGroup *>(item); group && group->picture)
            out.insert(group->picture->mac, group->picture);
    return out;
}

// Makes the tab that holds the view the current one of its tab widget.
void showTabOf(QWidget *view)
{
    for (QWidget *w = view->parentWidget(); w; w = w->parentWidget())
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(view))
                    tabs->setCurrentIndex(i);
            return;
        }
}

template <typename T> int madeAgain(const QList<T *> &before, const QList<T *> &after)
{
    const QSet<T *> kept(before.cbegin(), before.cend());
    int made = 0;
    for (T *p : after)
        made += kept.contains(p) ? 0 : 1;
    return made;
}

void printEvents(const char *name, const TimedApplication &app, double periodMs)
{
    std::printf("%s_worst_event: %.2f ms (goal 16)\n", name, app.worstMs);
    std::printf("%s_gui_total: %.2f ms in %d events\n", name, app.totalMs, app.events);
    std::printf("%s_share: %.1f %%\n", name, 100.0 * app.totalMs / periodMs);
    app.printLongest(name);
}

// The page of a simulated adapter of `count` modules through the tab's controller, as the program
// runs it: its first build, a rebuild after one module's write, and every card refreshed at once.
void pageRebuildFigures(TimedApplication &app, int count, double periodMs)
{
    NotifyRecorder boxes; // a box would wait for a click
    SimHidBackend backend;
    BenchBus::install(backend, count, [](int i, SimModule &m) {
        m.productCode = i % 2 ? 0x3101 : 0x3102;
        m.model = QStringLiteral("VZ-B%1").arg(i);
        if (i <= 32)
            (i % 2 ? m.inputWord : m.outputWord) = ModuleRecords::areaWord(((i - 1) / 2) * 16, 16);
    });
    // The exchange pacing is the firmware's business, and no polling round comes in between.
    Timings t;
    t.beforeFirstReportMs = 0;
    t.betweenReportsMs = 0;
    t.beforeReadMs = 0;
    t.hidInitWaitMs = 50;
    t.pollPeriodMs = 3600 * 1000;
    AdapterManage::setTimingsForNewAdapters(t);
    ProjectView tree;
    ProjectViewSink sink(&tree);
    ShellTree::setCurrent(&sink);
    {
        TabWidget tabs;
        tabs.resize(1400, 860);
        tabs.show();
        app.restart();
        app.measuring = true;
        tabs.onCreateAdapterSlaveView(QStringLiteral("B"), AdapterVendorId, AdapterProductId, QStringLiteral("BENCH"));
        AdapterManage *c = tabs.controllers().last();
        MainProductView *page = c->page;
        const bool shown = waitFor([&] {
            return pageMessages(page).contains(QStringLiteral("加载从站模块完成")) && !c->rebuildRunning();
        }, 60000);
        // What the rebuild left queued (the scene's dirty items, the paints) belongs to it too.
        waitFor([] { return false; }, 300);
        app.measuring = false;
        if (!shown) {
            std::printf("page_first_build: failed\n");
            return;
        }
        printEvents("page_first_build", app, periodMs);
        waitFor([] { return false; }, 300);

        // One module's parameter written through the engine; the list message that follows
        // rebuilds the page.
        const QList<QObject *> cards = cardsOf(page);
        const QList<QTreeWidgetItem *> rows = rowsOf(tree);
        const int cardsMade = page->getSlaveMainWindow()->cardsCreated();
        Slave *target = c->adapter->slaveList().at(count / 2);
        RIDURURA record = RIDURURA::fromBytes(target->configImage(false));
        record.parameterField()[0] ^= 0x01;
        std::atomic<bool> written{false};
        QObject::connect(target, &Slave::sigParamChangeFinished, target, [&written] { written = true; },
                         Qt::DirectConnection);
        const int paints = c->pageRefresh()->memoryPaints();
        app.restart();
        app.measuring = true;
        const bool requested = target->requestParamChange(record, 1);
        const bool rebuilt = requested && waitFor([&] {
            return written && c->pageRefresh()->memoryPaints() > paints && !c->rebuildRunning();
        }, 30000);
        waitFor([] { return false; }, 300);
        app.measuring = false;
        if (!rebuilt) {
            std::printf("page_write_rebuild: failed\n");
            return;
        }
        std::printf("page_write_rebuild_cards_recreated: %d count (goal 0, %d cards)\n",
                    std::max(madeAgain(cards, cardsOf(page)), page->getSlaveMainWindow()->cardsCreated() - cardsMade),
                    int(cards.size()));
        std::printf("page_write_rebuild_tree_rows_recreated: %d count (goal 0, %d rows)\n", madeAgain(rows, rowsOf(tree)),
                    int(rows.size()));
        printEvents("page_write_rebuild", app, periodMs);

        // Between rebuilds the controller refreshes single cards; here every one of them at once.
        const double updateStart = bench::threadCpuMs();
        const int updateRounds = 5;
        const QList<Slave *> modules = c->adapter->slaveList();
        for (int r = 0; r < updateRounds; ++r) {
            for (Slave *s : modules) {
                s->setStatusWord(5, r % 2);
                page->getSlaveMainWindow()->updateSlaveItem(s);
            }
            QCoreApplication::processEvents();
        }
        const double updateMs = (bench::threadCpuMs() - updateStart) / updateRounds;
        std::printf("page_update_all_cards: %.2f ms\n", updateMs);
        std::printf("page_update_all_cards_share: %.1f %%\n", 100.0 * updateMs / periodMs);

        // A full re-read makes every module object again: the page keeps the scene, and the cards
        // and pictures of the modules read again. Once with the drawing tab not shown, once shown.
        auto fullReread = [&](const char *name) {
            waitFor([] { return false; }, 300);
            QGraphicsScene *scene = c->scene();
            const QHash<QByteArray, QPointer<QObject>> pictures = picturesOf(scene);
            const QList<QObject *> shownCards = cardsOf(page);
            const int loads = pageMessages(page).count(QStringLiteral("加载从站模块完成"));
            app.restart();
            app.measuring = true;
            c->updateSlave(0);
            const bool reread = waitFor([&] {
                return pageMessages(page).count(QStringLiteral("加载从站模块完成")) > loads && !c->rebuildRunning();
            }, 60000);
            waitFor([] { return false; }, 300);
            app.measuring = false;
            if (!reread) {
                std::printf("%s: failed\n", name);
                return;
            }
            const QHash<QByteArray, QPointer<QObject>> now = picturesOf(c->scene());
            int recreated = 0;
            for (Slave *s : c->adapter->slaveList()) {
                const QPointer<QObject> kept = pictures.value(s->uuid());
                recreated += kept && kept == now.value(s->uuid()) ? 0 : 1;
            }
            std::printf("%s_scenes_made: %d count (goal 0)\n", name, c->scene() == scene ? 0 : 1);
            std::printf("%s_pictures_recreated: %d count (goal 0 of %d)\n", name, recreated, int(now.size()));
            std::printf("%s_cards_recreated: %d count (goal 0 of %d)\n", name, madeAgain(shownCards, cardsOf(page)),
                        int(shownCards.size()));
            printEvents(name, app, periodMs);
        };
        fullReread("page_full_reread_drawing_hidden");

        // The drawing tab shown for the first time: what it paints of the drawing.
        waitFor([] { return false; }, 300);
        app.restart();
        app.measuring = true;
        showTabOf(page->getSlaveMainWindow()->getGraphicsView());
        waitFor([] { return false; }, 500);
        app.measuring = false;
        printEvents("page_drawing_first_shown", app, periodMs);
        {
            // What the view alone paints of the drawing, against the window it sits in.
            QWidget *viewport = static_cast<QAbstractScrollArea *>(page->getSlaveMainWindow()->getGraphicsView())->viewport();
            QPixmap canvas(viewport->size());
            const double viewStart = bench::threadCpuMs();
            viewport->render(&canvas);
            const double viewMs = bench::threadCpuMs() - viewStart;
            QPixmap window(tabs.size());
            const double windowStart = bench::threadCpuMs();
            tabs.render(&window);
            std::printf("page_drawing_view_paint: %.2f ms (window %.2f ms)\n", viewMs, bench::threadCpuMs() - windowStart);
        }
        fullReread("page_full_reread_drawing_shown");
        tabs.releaseAdapters();
    }
    ShellTree::setCurrent(nullptr);
    HidBackend::setCurrent(nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    TimedApplication app(argc, argv);
    const int count = BenchBus::prepare(argc, argv);
    QByteArray map;
    std::vector<std::unique_ptr<Slave>> modules = BenchBus::looseModules(count, &map);
    const double periodMs = 500.0;
    const int rounds = 10;
    SVGManagement *m = SVGManagement::instance();
    GraphicsView view;
    view.resize(1200, 700);
    double buildMs = 0;
    int items = 0;
    for (int r = 0; r < rounds; ++r) {
        const double start = bench::threadCpuMs();
        CouplerScene *scene = m->createAdapterScene(int((512u << 16) | 600u));
        m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
        for (int i = 0; i < count; ++i) {
            Slave *s = modules[size_t(i)].get();
            m->addSlave(scene, s->imagePath(), i, s->stationNumber(), s, map);
        }
        QGraphicsScene *old = view.scene();
        view.setScene(scene);
        delete old;
        buildMs += bench::threadCpuMs() - start;
        items = scene->items().size();
    }
    buildMs /= rounds;

    QImage image(2000, 1700, QImage::Format_ARGB32_Premultiplied);
    const double renderStart = bench::threadCpuMs();
    for (int r = 0; r < 3; ++r) {
        QPainter painter(&image);
        view.scene()->render(&painter);
    }
    const double renderMs = (bench::threadCpuMs() - renderStart) / 3;

    std::printf("topology_modules: %d count\n", count);
    std::printf("topology_items: %d count\n", items);
    std::printf("topology_scene_build: %.2f ms\n", buildMs);
    std::printf("topology_scene_build_share: %.1f %%\n", 100.0 * buildMs / periodMs);
    std::printf("topology_scene_render: %.2f ms\n", renderMs);
    std::printf("topology_scene_render_share: %.1f %%\n", 100.0 * renderMs / periodMs);
    pageRebuildFigures(app, count, periodMs);
    delete view.scene();
    return 0;
}
