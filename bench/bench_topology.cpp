// GUI-thread cost of an adapter's drawing on a full bus (128 modules): building its scene,
// rendering it once, and rebuilding an adapter page of that many cards and pictures, each against
// the 500 ms refresh period of the adapter page.
#include "BenchUtil.h"
#include "bench/BenchBus.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "topology/GraphicsView.h"
#include "topology/SVGManagement.h"
#include "views/page/SlaveMainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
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
    // One rebuild of the adapter page as the controller makes it on a list change: the cards and
    // the drawing of every module.
    {
        SlaveMainWindow page;
        page.resize(1400, 860);
        page.show();
        QCoreApplication::processEvents();
        const int pageRounds = 5;
        double cardsMs = 0;
        double firstMs = 0;
        const double pageStart = bench::threadCpuMs();
        for (int r = 0; r < pageRounds; ++r) {
            const double roundStart = bench::threadCpuMs();
            cardsMs -= bench::threadCpuMs();
            page.clearAll();
            for (int i = 0; i < count; ++i) {
                Slave *s = modules[size_t(i)].get();
                page.addSlaveItem(i, s->stationNumber(), s->modelName(), s->statusWords(), s, nullptr, 0);
            }
            cardsMs += bench::threadCpuMs();
            CouplerScene *scene = m->createAdapterScene(0);
            m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
            for (int i = 0; i < count; ++i) {
                Slave *s = modules[size_t(i)].get();
                m->addSlave(scene, s->imagePath(), i, s->stationNumber(), s, map);
            }
            QGraphicsScene *old = page.getGraphicsView()->scene();
            page.getGraphicsView()->setScene(scene);
            delete old;
            QCoreApplication::processEvents();
            if (r == 0)
                firstMs = bench::threadCpuMs() - roundStart;
        }
        const double pageMs = (bench::threadCpuMs() - pageStart) / pageRounds;
        // The first rebuild makes every card; the later ones find the same modules again.
        std::printf("page_rebuild_first: %.2f ms\n", firstMs);
        std::printf("page_rebuild_same_modules: %.2f ms\n",
                    (bench::threadCpuMs() - pageStart - firstMs) / (pageRounds - 1));
        std::printf("page_rebuild: %.2f ms\n", pageMs);
        std::printf("page_rebuild_cards: %.2f ms\n", cardsMs / pageRounds);
        std::printf("page_rebuild_share: %.1f %%\n", 100.0 * pageMs / periodMs);
        // Between rebuilds the controller refreshes single cards; here every one of them at once.
        const double updateStart = bench::threadCpuMs();
        for (int r = 0; r < pageRounds; ++r) {
            for (int i = 0; i < count; ++i) {
                Slave *s = modules[size_t(i)].get();
                s->setStatusWord(5, r % 2);
                page.updateSlaveItem(s);
            }
            QCoreApplication::processEvents();
        }
        const double updateMs = (bench::threadCpuMs() - updateStart) / pageRounds;
        std::printf("page_update_all_cards: %.2f ms\n", updateMs);
        std::printf("page_update_all_cards_share: %.1f %%\n", 100.0 * updateMs / periodMs);
        delete page.getGraphicsView()->scene();
    }
    delete view.scene();
    return 0;
}
