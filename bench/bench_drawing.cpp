// GUI-thread cost of an adapter's drawing on a full bus (128 modules) along the path the program
// takes: a first build into a new scene, cut into slices of the controller's rebuild budget with
// the view painting between them, and a rebuild into the same scene after a list change that
// keeps the modules (one module's station written), and one after a full re-read (every module
// object made again, with the same UUIDs and pictures). Prints how many module pictures the
// rebuilds made again for modules that did not change (goal 0) and the longest single slice
// (goal 16 ms).
#include "BenchUtil.h"
#include "EventTiming.h"
#include "bench/BenchBus.h"
#include "app/PageRefresh.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "topology/GraphicsView.h"
#include "topology/SVGManagement.h"
#include "topology/SvgCache.h"
#include "topology/SvgDevice.h"

#include <QApplication>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {
// The controller's budget for one slice of a page rebuild.
constexpr double kSliceMs = 4.0;

struct Build
{
    double totalMs = 0;
    double longestSliceMs = 0;
    double longestPaintMs = 0;
    double longestModuleMs = 0;
    double longestEventMs = 0; // of the events the paints between slices dispatched
};

// The module pictures by UUID, to tell kept ones from new ones.
QHash<QByteArray, QPointer<SvgDevice>> pictures(QGraphicsScene *scene)
{
    QHash<QByteArray, QPointer<SvgDevice>> out;
    for (QGraphicsItem *item : scene->items())
        if (auto *group = dynamic_cast<ModuleGroup *>(item); group && group->picture)
            out.insert(group->picture->mac, group->picture);
    return out;
}

// Runs `start` and then `addModule(i)` for every module in slices of kSliceMs, letting the view
// paint after each slice, as the controller's sliced rebuild does.
Build sliced(int count, const std::function<void()> &start, const std::function<void(int)> &addModule)
{
    auto *app = static_cast<bench::TimedApplication *>(QCoreApplication::instance());
    app->restart();
    app->measuring = true;
    Build b;
    int next = 0;
    bool first = true;
    while (next < count || first) {
        const double sliceStart = bench::threadCpuMs();
        if (first)
            start();
        first = false;
        while (next < count && bench::threadCpuMs() - sliceStart < kSliceMs) {
            const double moduleStart = bench::threadCpuMs();
            addModule(next++);
            b.longestModuleMs = std::max(b.longestModuleMs, bench::threadCpuMs() - moduleStart);
        }
        const double sliceMs = bench::threadCpuMs() - sliceStart;
        const double paintStart = bench::threadCpuMs();
        QCoreApplication::processEvents();
        const double paintMs = bench::threadCpuMs() - paintStart;
        b.totalMs += sliceMs + paintMs;
        b.longestSliceMs = std::max(b.longestSliceMs, sliceMs);
        b.longestPaintMs = std::max(b.longestPaintMs, paintMs);
    }
    // What the build left queued (the paints, a replaced drawing going) is its own too.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    app->measuring = false;
    b.longestEventMs = app->worstMs;
    return b;
}

void print(const char *name, const Build &b)
{
    std::printf("%s_total: %.2f ms\n", name, b.totalMs);
    std::printf("%s_longest_slice: %.2f ms\n", name, b.longestSliceMs);
    std::printf("%s_longest_paint: %.2f ms\n", name, b.longestPaintMs);
    std::printf("%s_longest_module: %.3f ms\n", name, b.longestModuleMs);
    std::printf("%s_longest_event_between_slices: %.2f ms\n", name, b.longestEventMs);
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimedApplication app(argc, argv);
    const int count = BenchBus::prepare(argc, argv);
    QByteArray map;
    std::vector<std::unique_ptr<Slave>> modules = BenchBus::looseModules(count, &map);
    std::vector<int> stations(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        stations[size_t(i)] = i + 1;
    SVGManagement *m = SVGManagement::instance();
    GraphicsView view;
    view.resize(1200, 700);
    view.show();
    QCoreApplication::processEvents();

    auto addModule = [&](CouplerScene *scene, int i) {
        Slave *s = modules[size_t(i)].get();
        m->addSlave(scene, s->imagePath(), i, stations[size_t(i)], s, map);
    };
    // A first read: a new scene in the view.
    auto firstBuild = [&] {
        CouplerScene *scene = nullptr;
        const Build b = sliced(
            count,
            [&] {
                scene = m->createAdapterScene(int((512u << 16) | 600u));
                // As the page installs a new drawing: the one it replaces goes in later slices.
                setViewScene(&view, scene);
                m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
            },
            [&](int i) { addModule(scene, i); });
        return b;
    };
    const int parsesBefore = SvgCache::parses();
    const Build cold = firstBuild();
    const int parsesCold = SvgCache::parses() - parsesBefore;
    const Build warm = firstBuild();
    const int parsesWarm = SvgCache::parses() - parsesBefore - parsesCold;

    // A parameter write of one module: the list comes again with the same modules, one station
    // changed, and is drawn into the same scene.
    auto *scene = static_cast<CouplerScene *>(view.scene());
    const QHash<QByteArray, QPointer<SvgDevice>> before = pictures(scene);
    const int written = count / 2;
    stations[size_t(written)] = 200;
    const Build rebuild = sliced(
        count,
        [&] {
            m->clearScene(scene);
            m->drawAdapter(scene, int((512u << 16) | 600u));
            m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
        },
        [&](int i) { addModule(scene, i); });
    const QHash<QByteArray, QPointer<SvgDevice>> after = pictures(scene);
    int recreatedUnchanged = 0;
    int recreatedWritten = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray uuid = modules[size_t(i)]->uuid();
        const bool kept = before.value(uuid) && before.value(uuid) == after.value(uuid);
        if (!kept)
            ++(i == written ? recreatedWritten : recreatedUnchanged);
    }

    // A full re-read: the engine makes every module object again, with the UUIDs and pictures of
    // the ones before, and the list is drawn into the same scene.
    QByteArray rereadMap;
    const std::vector<std::unique_ptr<Slave>> reread = BenchBus::looseModules(count, &rereadMap);
    const Build rereadBuild = sliced(
        count,
        [&] {
            m->clearScene(scene);
            m->drawAdapter(scene, int((512u << 16) | 600u));
            m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
        },
        [&](int i) {
            Slave *s = reread[size_t(i)].get();
            m->addSlave(scene, s->imagePath(), i, stations[size_t(i)], s, rereadMap);
        });
    const QHash<QByteArray, QPointer<SvgDevice>> afterReread = pictures(scene);
    int recreatedReread = 0;
    for (const std::unique_ptr<Slave> &s : reread) {
        const QPointer<SvgDevice> kept = after.value(s->uuid());
        recreatedReread += kept && kept == afterReread.value(s->uuid()) ? 0 : 1;
    }

    std::printf("drawing_modules: %d count\n", count);
    std::printf("drawing_items: %d count\n", int(scene->items().size()));
    print("drawing_first_build_cold", cold);
    std::printf("drawing_first_build_cold_files_parsed: %d count\n", parsesCold);
    print("drawing_first_build", warm);
    std::printf("drawing_first_build_files_parsed: %d count\n", parsesWarm);
    print("drawing_rebuild_one_written", rebuild);
    std::printf("drawing_rebuild_pictures_recreated_unchanged_modules: %d count\n", recreatedUnchanged);
    std::printf("drawing_rebuild_pictures_recreated_written_module: %d count\n", recreatedWritten);
    print("drawing_full_reread", rereadBuild);
    std::printf("drawing_full_reread_pictures_recreated: %d count (goal 0 of %d)\n", recreatedReread, count);
    delete view.scene();
    return 0;
}
