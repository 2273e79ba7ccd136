// GUI-thread time of one refresh of the module detail view, against the 500 ms period it runs in,
// for the largest module of the shipped library, and of a list of 128 module cards against the same
// period: every input (every card's status) changes between two refreshes, and the time counts the
// repaint that follows, not only the update of the widgets. The cards are refreshed through their
// adapter page, as the tab's controller refreshes them, so only the cards in view repaint.
#include "BenchUtil.h"

#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "views/card/SlaveItemView.h"
#include "views/detail/SlaveInfoView.h"
#include "views/page/SlaveMainWindow.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
constexpr int kRefreshes = 400;
constexpr int kCards = 128;
constexpr int kCardRefreshes = 60;
constexpr double kPeriodMs = 500.0;

struct Figures
{
    double median;
    double p95;
};

Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 95 / 100]};
}

void print(const char *name, const Figures &f)
{
    std::printf("%s_refresh_median: %.1f us\n", name, f.median * 1000.0);
    std::printf("%s_refresh_p95: %.1f us\n", name, f.p95 * 1000.0);
    std::printf("%s_refresh_share_of_500ms_median: %.4f %%\n", name, 100.0 * f.median / kPeriodMs);
    std::printf("%s_refresh_share_of_500ms_p95: %.4f %%\n", name, 100.0 * f.p95 / kPeriodMs);
}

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

// The module of the shipped library with the most parameter and process-data items.
std::unique_ptr<Slave> largestModule()
{
    std::unique_ptr<Slave> largest;
    const auto libraries = DeviceXmlLodaing::instance()->libraries();
    for (const auto &library : libraries) {
        for (auto it = library.modules.constBegin(); it != library.modules.constEnd(); ++it) {
            std::unique_ptr<Slave> module(SlaveFactory::createSlave(it.key(), 1));
            if (!largest || itemCount(*module) > itemCount(*largest))
                largest = std::move(module);
        }
    }
    return largest;
}

Figures measureDetailView(QApplication &app, Slave &module, double *buildMs)
{
    module.setStationNumber(1);
    AdapterStatus forced;
    forced.force = 1;
    const QByteArray status = QByteArray::fromHex("0100");
    SlaveInfoView view;
    view.resize(660, 483);
    const double buildStart = bench::threadCpuMs();
    view.showSlave(&module, module.itemGroups(), 0, 0);
    view.show();
    app.processEvents();
    *buildMs = bench::threadCpuMs() - buildStart;
    // The input tab, so the repaint of its cells is part of what is measured.
    view.setCurrentIndex(std::min(2, view.count() - 1));
    app.processEvents();
    std::vector<double> samples;
    for (int i = 0; i < kRefreshes; ++i) {
        // The adapter's update, done here between the measurements: every bit of the image flips.
        module.updateInputData(1, forced, status, QByteArray(64, (i % 2) ? '\xFF' : '\x00'));
        const double start = bench::threadCpuMs();
        view.onUpdateDataItem();
        app.processEvents();
        samples.push_back(bench::threadCpuMs() - start);
    }
    return figures(samples);
}

// 128 cards in an adapter page of its designed size, refreshed the way the tab's controller does
// it: every module's status words change, then the page updates every module's card. Only the
// cards in the list's viewport repaint; the others take the new status when they scroll into
// view. `pageHeight` large enough to show every card gives the cost of repainting them all.
struct CardFigures
{
    Figures refresh;
    int painted = 0;      // cards that took the new look at the last refresh
    double scrollMs = 0;  // scrolling once through the whole list after a refresh
};

CardFigures measureCardList(QApplication &app, int pageHeight)
{
    std::vector<std::unique_ptr<Slave>> modules;
    SlaveMainWindow page;
    page.resize(1045, pageHeight);
    for (int i = 0; i < kCards; ++i) {
        modules.emplace_back(SlaveFactory::createSlave(QStringLiteral("#00003101"), uchar(i + 1)));
        modules.back()->setUuid(QByteArray(10, '\x42') + char(i >> 8) + char(i & 0xFF));
    }
    page.show();
    app.processEvents();
    for (int i = 0; i < kCards; ++i) {
        Slave *s = modules[size_t(i)].get();
        page.addSlaveItem(i, s->stationNumber(), s->modelName(), s->statusWords(), s, nullptr, 0);
    }
    app.processEvents();
    auto *table = page.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    CardFigures out;
    std::vector<double> samples;
    for (int round = 0; round < kCardRefreshes; ++round) {
        for (const auto &module : modules)
            for (int w = 1; w <= 12; ++w)
                module->setStatusWord(w, (round + w) % 2);
        const double start = bench::threadCpuMs();
        for (const auto &module : modules)
            page.updateSlaveItem(module.get());
        app.processEvents();
        samples.push_back(bench::threadCpuMs() - start);
    }
    out.refresh = figures(samples);
    for (const auto &module : modules)
        out.painted += page.findSlaveItemView(module.get())->isPaintPending() ? 0 : 1;
    if (table) {
        QScrollBar *bar = table->verticalScrollBar();
        const double start = bench::threadCpuMs();
        for (int v = bar->minimum(); v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
            bar->setValue(v);
            app.processEvents();
        }
        bar->setValue(bar->maximum());
        app.processEvents();
        out.scrollMs = bench::threadCpuMs() - start;
    }
    return out;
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

    std::unique_ptr<Slave> largest = largestModule();
    if (!largest) {
        std::fprintf(stderr, "no module in the library\n");
        return 1;
    }
    double buildMs = 0;
    const Figures detail = measureDetailView(app, *largest, &buildMs);
    std::printf("detail_view_module_%s_items: %d items\n", qPrintable(largest->moduleIdent().mid(1)),
                itemCount(*largest));
    std::printf("detail_view_build: %.3f ms\n", buildMs);
    print("detail_view", detail);
    const CardFigures cards = measureCardList(app, 553);
    print("card_list_128", cards.refresh);
    std::printf("card_list_128_cards_painted_per_refresh: %d count\n", cards.painted);
    std::printf("card_list_128_scroll_through_after_refresh: %.2f ms\n", cards.scrollMs);
    // Baseline: the same page tall enough to show every card, so every card repaints.
    print("card_list_128_all_in_view", measureCardList(app, 128 * 40 + 600).refresh);
    return 0;
}
