// GUI-thread time of one refresh of the module detail view, against the 500 ms period it runs in,
// for the largest module of the shipped library: every input changes between two refreshes, and the
// time counts the repaint that follows, not only the update of the cells.
#include "BenchUtil.h"

#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "views/detail/SlaveInfoView.h"

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
constexpr int kRefreshes = 400;
constexpr double kPeriodMs = 500.0;

int itemCount(const Slave &module)
{
    int count = 0;
    module.inspectGroups([&](const Slave::ItemGroups *groups) {
        if (groups)
            for (const ItemsInfo *g : *groups)
                count += g ? g->items.size() : 0;
    });
    return count;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(bench::quiet);
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();

    std::unique_ptr<Slave> largest;
    const auto libraries = DeviceXmlLodaing::instance()->libraries();
    for (const auto &library : libraries) {
        for (auto it = library.modules.constBegin(); it != library.modules.constEnd(); ++it) {
            std::unique_ptr<Slave> module(SlaveFactory::createSlave(it.key(), 1));
            if (!largest || itemCount(*module) > itemCount(*largest))
                largest = std::move(module);
        }
    }
    if (!largest) {
        std::fprintf(stderr, "no module in the library\n");
        return 1;
    }
    largest->setStationNumber(1);
    AdapterStatus forced;
    forced.force = 1;
    const QByteArray status = QByteArray::fromHex("0100");

    SlaveInfoView view;
    view.resize(660, 483);
    const double buildCpu = bench::threadCpuMs();
    view.showSlave(largest.get(), largest->itemGroups(), 0, 0);
    view.show();
    app.processEvents();
    const double buildMs = bench::threadCpuMs() - buildCpu;
    // The input tab, so the repaint of its cells is part of what is measured.
    view.setCurrentIndex(std::min(2, view.count() - 1));
    app.processEvents();

    std::vector<double> samples;
    samples.reserve(kRefreshes);
    for (int i = 0; i < kRefreshes; ++i) {
        // The adapter's update, done here between the measurements: every bit of the image flips.
        largest->updateInputData(1, forced, status, QByteArray(64, (i % 2) ? '\xFF' : '\x00'));
        const double start = bench::threadCpuMs();
        view.onUpdateDataItem();
        app.processEvents();
        samples.push_back(bench::threadCpuMs() - start);
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p95 = samples[samples.size() * 95 / 100];

    std::printf("detail_view_module_%s_items: %d items\n", qPrintable(largest->moduleIdent().mid(1)),
                itemCount(*largest));
    std::printf("detail_view_build: %.3f ms\n", buildMs);
    std::printf("detail_view_refresh_median: %.1f us\n", median * 1000.0);
    std::printf("detail_view_refresh_p95: %.1f us\n", p95 * 1000.0);
    std::printf("detail_view_refresh_share_of_500ms_median: %.4f %%\n", 100.0 * median / kPeriodMs);
    std::printf("detail_view_refresh_share_of_500ms_p95: %.4f %%\n", 100.0 * p95 / kPeriodMs);
    return 0;
}
