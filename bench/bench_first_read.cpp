// The first read of a simulated 128-module bus with the real pacing, against the pacing floor of
// the exchanges it must make; the CPU time the adapter thread spends per exchange; one refresh round.
#include "BenchUtil.h"
#include "adapter/Adapter.h"
#include "bench/BenchBus.h"
#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"
#include "sim/SimAdapter.h"
#include "sim/SimHidBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {
// Opens a simulated bus through an Adapter living on its own thread, waits in the main thread for
// the list-loaded message, then runs one more refresh and prints wall time, exchange counts and
// floors for both. The subclass exists to make refreshSlaveList callable from here. Work on the
// adapter is handed to its thread by blocking calls, while its signal comes back through the main
// event loop, which therefore has to be pumped.
class BenchAdapter : public Adapter
{
public:
    bool refresh() { return refreshSlaveList(); }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = BenchBus::prepare(argc, argv);
    SimHidBackend backend;
    const auto sim = BenchBus::install(backend, count, [](int i, SimModule &m) {
        m.productCode = 0x3101;
        // The bits from 7 up hold 4 * (i - 1) wrapped at 512, the low seven bits hold 4. Module 1
        // gets 4, module 2 gets 4 << 7 | 4 = 516, and module 128 starts at 508, so 128 modules fit
        // without a repeat.
        m.inputWord = quint16(((4 * (i - 1)) % 512) << 7 | 4);
    });

    auto *adapter = new BenchAdapter();
    QThread thread;
    adapter->moveToThread(&thread);
    thread.start();
    bool loaded = false;
    QObject::connect(adapter, &Adapter::sigSlaveLoadingFinished, &app,
                     [&](adapter_message_type type, AdapterStatus, QList<Slave *>, int) {
                         if (type == MSG_SLAVE_LIST_LOADED)
                             loaded = true;
                     });
    double cpuStart = 0;
    // The lambda runs on the adapter's thread, because a thread's CPU time has to be read from
    // within it. The call blocks until it is done, so writing to a local of main needs no lock.
    QMetaObject::invokeMethod(adapter, [&] { cpuStart = bench::threadCpuMs(); }, Qt::BlockingQueuedConnection);
    QElapsedTimer wall;
    wall.start();
    adapter->openUsb(AdapterVendorId, AdapterProductId, QStringLiteral("BENCH"), QStringLiteral("bench"));
    // The signal is queued to app's thread, so loaded changes only while events are processed
    // here. The wait gives up after ten minutes.
    while (!loaded && wall.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 readMs = wall.elapsed();
    double cpuEnd = 0;
    QMetaObject::invokeMethod(adapter, [&] { cpuEnd = bench::threadCpuMs(); }, Qt::BlockingQueuedConnection);
    const int exchanges = int(sim->requestCount());
    const Timings &t = Timings::defaults();
    const int pacing = t.beforeFirstReportMs + t.betweenReportsMs + 2 * t.beforeReadMs;
    // hidInitWaitMs is added once, for the single open, while the pacing is paid on every
    // exchange.
    const qint64 floorMs = qint64(exchanges) * pacing + t.hidInitWaitMs;
    std::printf("first_read_modules: %d count\n", adapter->slaveList().size());
    std::printf("first_read_exchanges: %d count\n", exchanges);
    std::printf("first_read_wall: %lld ms\n", static_cast<long long>(readMs));
    std::printf("first_read_pacing_floor: %lld ms\n", static_cast<long long>(floorMs));
    std::printf("first_read_over_floor: %.2f %%\n", 100.0 * double(readMs - floorMs) / double(floorMs));
    std::printf("adapter_thread_cpu_per_exchange: %.1f us\n", 1000.0 * (cpuEnd - cpuStart) / exchanges);

    sim->clearFramesReceived();
    wall.restart();
    bool ok = false;
    QMetaObject::invokeMethod(adapter, [&] { ok = adapter->refresh(); }, Qt::BlockingQueuedConnection);
    const qint64 refreshMs = wall.elapsed();
    const int refreshExchanges = int(sim->requestCount());
    std::printf("refresh_committed: %d bool\n", ok ? 1 : 0);
    std::printf("refresh_exchanges: %d count\n", refreshExchanges);
    std::printf("refresh_wall: %lld ms\n", static_cast<long long>(refreshMs));
    std::printf("refresh_pacing_floor: %lld ms\n", static_cast<long long>(refreshExchanges) * pacing);

    adapter->requestDelete();
    // The QThread is a local and must have stopped before it is destroyed, hence the wait, of at
    // most 10 s.
    thread.wait(10000);
    return loaded ? 0 : 1;
}
