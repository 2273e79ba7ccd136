// The GUI thread while four simulated adapters of 128 modules each do their first read and the
// pages rebuild: the longest event-loop stall seen by a 10 ms timer, the resident memory then, and
// the start-up time to the first shown window.
#include "BenchBus.h"

#include "app/AdapterManage.h"
#include "app/MainWindow.h"
#include "views/page/ProductPage.h"
#include "app/TabWidget.h"
#include "model/ModuleRecords.h"
#include "tests/support/NotifyRecorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

bool listShown(AdapterManage *c)
{
    auto *page = qobject_cast<ProductPage *>(c->page);
    return page && page->messages().contains(QStringLiteral("加载从站模块完成")) && !c->rebuildRunning();
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = BenchBus::prepare(argc, argv);
    NotifyRecorder boxes; // a box would wait for a click

    SimHidBackend backend;
    for (int a = 1; a <= 4; ++a) {
        auto sim = std::make_shared<SimAdapter>(QStringLiteral("BENCH%1").arg(a));
        QList<SimModule> bus;
        for (int i = 1; i <= count; ++i) {
            SimModule m;
            m.station = quint8(i);
            m.productCode = i % 2 ? 0x3101 : 0x3102;
            m.uuid = QByteArray(9, '\x42') + char(a) + char(i >> 8) + char(i & 0xFF);
            if (i <= 32)
                (i % 2 ? m.inputWord : m.outputWord) = ModuleRecords::areaWord(((i - 1) / 2) * 16, 16);
            m.model = QStringLiteral("VZ-B%1").arg(i);
            bus.append(m);
        }
        sim->setModules(bus);
        backend.addDevice(sim);
    }
    HidBackend::setCurrent(&backend);
    // The exchange pacing is the firmware's business; this measures what the GUI does with it.
    Timings t;
    t.beforeFirstReportMs = 0;
    t.betweenReportsMs = 0;
    t.beforeReadMs = 0;
    t.hidInitWaitMs = 50;
    AdapterManage::setTimingsForNewAdapters(t);

    MainWindow window;
    window.show();
    window.setWindowState(Qt::WindowNoState);
    window.resize(1280, 800);
    QCoreApplication::processEvents();
    const qint64 startup = sinceStart.elapsed();

    qint64 worst = 0;
    QElapsedTimer tick;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        worst = qMax(worst, tick.restart() - 10);
    });
    tick.start();
    timer.start(10);

    QElapsedTimer load;
    load.start();
    for (int a = 1; a <= 4; ++a)
        window.tabs()->onCreateAdapterSlaveView(QStringLiteral("B%1").arg(a), AdapterVendorId, AdapterProductId,
                                                QStringLiteral("BENCH%1").arg(a));
    auto allShown = [&] {
        for (AdapterManage *c : window.tabs()->controllers())
            if (!listShown(c))
                return false;
        return true;
    };
    while (!allShown() && load.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 firstRead = load.elapsed();
    // The first poll rounds after the read refresh every module once more.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 4000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    timer.stop();

    std::printf("startup_to_window: %lld ms\n", static_cast<long long>(startup));
    std::printf("first_read_four_adapters: %lld ms (%d modules each)\n", static_cast<long long>(firstRead), count);
    std::printf("gui_worst_timer_lateness: %lld ms (goal 16)\n", static_cast<long long>(worst));
    std::printf("resident_memory: %.1f MiB\n", residentMiB());
    window.tabs()->releaseAdapters();
    HidBackend::setCurrent(nullptr);
    return allShown() ? 0 : 1;
}
