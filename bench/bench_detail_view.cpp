// GUI-thread time of one refresh of the module detail view, against the 500 ms period it runs in,
// for the largest module of the shipped library, and of a list of 128 module cards against the same
// period: every input (every card's status) changes between two refreshes, and the time counts the
// repaint that follows, not only the update of the widgets.
#include "BenchUtil.h"

#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "views/card/SlaveItemView.h"
#include "views/detail/SlaveInfoView.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QVBoxLayout>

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

// 128 cards in a scrolled list, repainted from status words that all change between refreshes.
Figures measureCardList(QApplication &app)
{
    std::vector<std::unique_ptr<Slave>> modules;
    QScrollArea area;
    area.resize(420, 800);
    auto *list = new QWidget();
    auto *layout = new QVBoxLayout(list);
    std::vector<SlaveItemView *> cards;
    for (int i = 0; i < kCards; ++i) {
        modules.emplace_back(SlaveFactory::createSlave(QStringLiteral("#00003101"), uchar(i + 1)));
        auto *card = new SlaveItemView();
        card->setSlave(0, i + 1, modules.back()->modelName(), modules.back().get());
        layout->addWidget(card);
        cards.push_back(card);
    }
    area.setWidget(list);
    area.setWidgetResizable(true);
    area.show();
    app.processEvents();
    std::vector<double> samples;
    for (int round = 0; round < kCardRefreshes; ++round) {
        SlaveStatusWords words;
        for (int w = 1; w <= 12; ++w)
            words.setWord(w, (round + w) % 2);
        const double start = bench::threadCpuMs();
        for (SlaveItemView *card : cards)
            card->setSlaveStatus(words, round % 3 == 0);
        app.processEvents();
        samples.push_back(bench::threadCpuMs() - start);
    }
    return figures(samples);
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
    print("card_list_128", measureCardList(app));
    return 0;
}
