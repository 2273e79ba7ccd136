// A project configuration download to a simulated 128-module bus with the real pacing, against the
// pacing floor of the exchanges it must make.
#include "adapter/Adapter.h"
#include "bench/BenchBus.h"
#include "model/Slave.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {
// Pumps this thread's event loop until done() holds or limitMs has passed. Queued slots run only
// inside processEvents, so a plain sleep would never see the flags change. done() is asked once
// more at the end, so a condition met in the last pass still counts.
template <typename Done>
bool waitFor(Done done, qint64 limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = BenchBus::prepare(argc, argv);
    SimHidBackend backend;
    // Two inputs and two outputs each: 128 modules fit the process image without overlap.
    const auto sim = BenchBus::install(backend, count, [](int i, SimModule &m) {
        m.productCode = 0x3103;
        // The start bit goes above bit 7 and the length 2 below it: module 1 gives 2, module 2
        // gives 2 << 7 | 2 = 258, module 128 gives 254 << 7 | 2 = 32514. From module 257 the
        // starts wrap to 0.
        m.inputWord = quint16(((2 * (i - 1)) % 512) << 7 | 2);
        m.outputWord = m.inputWord;
    });

    auto *adapter = new Adapter();
    QThread thread;
    adapter->moveToThread(&thread);
    thread.start();
    bool loaded = false;
    bool finished = false, success = false;
    int written = 0;
    // With app as the context object, signals emitted in the adapter's thread are queued to this
    // one, so the plain flags need no lock.
    QObject::connect(adapter, &Adapter::sigSlaveLoadingFinished, &app,
                     [&](adapter_message_type type, AdapterStatus, QList<Slave *>, int) {
                         if (type == MSG_SLAVE_LIST_LOADED)
                             loaded = true;
                     });
    QObject::connect(adapter, &Adapter::sigDownloadConfigFinished, &app, [&](bool ok, int n, int, QStringList) {
        finished = true;
        success = ok;
        written = n;
    });
    adapter->openUsb(AdapterVendorId, AdapterProductId, QStringLiteral("BENCH"), QStringLiteral("bench"));
    if (!waitFor([&] { return loaded; }, 600000))
        return 1;

    sim->clearFramesReceived();
    QElapsedTimer wall;
    wall.start();
    int started = -1;
    // Runs in the adapter's thread and blocks until it returns, so started is set before it is
    // tested; called from that same thread it would deadlock.
    QMetaObject::invokeMethod(adapter, [&] { started = adapter->startDownloadConfig(); }, Qt::BlockingQueuedConnection);
    // Any other result skips the wait; finished stays false, the figures are still printed and the
    // exit code is 1.
    if (started == 0)
        waitFor([&] { return finished; }, 600000);
    const qint64 downloadMs = wall.elapsed();
    const int exchanges = int(sim->requestCount());
    const Timings &t = Timings::defaults();
    const int pacing = t.beforeFirstReportMs + t.betweenReportsMs + 2 * t.beforeReadMs;
    const qint64 floorMs = qint64(exchanges) * pacing;
    std::printf("download_start_result: %d code\n", started);
    std::printf("download_success: %d bool\n", success ? 1 : 0);
    std::printf("download_modules_written: %d count\n", written);
    std::printf("download_exchanges: %d count\n", exchanges);
    std::printf("download_wall: %lld ms\n", static_cast<long long>(downloadMs));
    std::printf("download_pacing_floor: %lld ms\n", static_cast<long long>(floorMs));
    // A floor of 12000 ms and a wall time of 12600 ms print 5.00 %; without exchanges the floor is
    // 0 and the division is skipped.
    std::printf("download_over_floor: %.2f %%\n", floorMs > 0 ? 100.0 * double(downloadMs - floorMs) / double(floorMs) : 0.0);

    adapter->requestDelete();
    thread.wait(10000);
    return finished && success ? 0 : 1;
}
