// Force mode on a simulated 128-module bus: the CPU time the adapter thread spends per 100 ms
// process-data cycle (exchange, input distribution, output packing) against the cycle period.
// By default the transport pacing is left out so that the figure is the program's own work; pass
// "paced" to run with the system's pacing.
#include "BenchUtil.h"
#include "adapter/Adapter.h"
#include "comm/ZBProtocol.h"
#include "model/DeviceXmlLodaing.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"
#include "sim/SimAdapter.h"
#include "sim/SimHidBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {
// Loads a simulated bus through an Adapter on its own thread, asks for force mode, then lets a
// timer change outputs for five seconds while the cycles run. The count of process-data frames and
// the adapter thread's CPU time are taken at both ends of that window, and their differences give
// the cost per cycle. The order matters: force mode is requested after the wait for the list, and
// the window opens only once forced is set. The main thread has to keep processing events
// throughout, since signals and the timer arrive there.
int processDataFrames(const SimAdapter &sim)
{
    int n = 0;
    // The cast to quint8 keeps a command byte of 0x80 or more from comparing as a negative char.
    // Each match adds 1.
    for (const QByteArray &f : sim.framesReceived())
        n += quint8(f[ZBFrame::Command]) == CmdProcessData;
    return n;
}

// Returns without a result on timeout, so a caller that cares must check its own flag afterwards.
// A condition that is never true turns it into a plain timed run of the event loop.
void waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(bench::quiet);
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
    const bool paced = argc > 1 && QByteArray(argv[1]) == "paced";
    const int seconds = 5;

    // 64 DI and 64 DO modules of 16 channels, each image filled four times over.
    SimHidBackend backend;
    auto sim = std::make_shared<SimAdapter>(QStringLiteral("BENCH-FORCE"));
    // The cycles are counted from every frame of the run.
    sim->setRequestHistoryLimit(1 << 22);
    QList<SimModule> bus;
    for (int i = 1; i <= 128; ++i) {
        SimModule m;
        m.station = quint8(i);
        m.productCode = i <= 64 ? 0x3101 : 0x3102;
        // Ten fixed bytes and the index in two more keep the ids distinct: module 128 ends in 00
        // 80.
        m.uuid = QByteArray(10, '\x46') + char(i >> 8) + char(i & 0xFF);
        // Starts advance by 16 and wrap at 512: module 2 gets 16, module 33 gets 512 % 512 = 0
        // again, and the first output module, 65, gets 1024 % 512 = 0.
        const quint16 word = ModuleRecords::areaWord((16 * (i - 1)) % 512, 16);
        (i <= 64 ? m.inputWord : m.outputWord) = word;
        if (i <= 64)
            m.inputData = QByteArray::fromHex("a55a");
        bus.append(m);
    }
    sim->setModules(bus);
    backend.addDevice(sim);
    HidBackend::setCurrent(&backend);

    Timings timings = Timings::defaults();
    timings.hidInitWaitMs = 100;
    // Only the three transport waits go to zero. ioPeriodMs keeps its default, so the cycle period
    // stays comparable in both modes.
    if (!paced)
        timings.beforeFirstReportMs = timings.betweenReportsMs = timings.beforeReadMs = 0;
    auto *adapter = new Adapter();
    // Set while the adapter still belongs to this thread, before the move and the open.
    adapter->setTimings(timings);
    QThread thread;
    adapter->moveToThread(&thread);
    thread.start();
    bool loaded = false;
    bool forced = false;
    QObject::connect(adapter, &Adapter::sigSlaveLoadingFinished, &app,
                     [&](adapter_message_type type, AdapterStatus s, QList<Slave *>, int) {
                         // Both flags latch: once true, a later message of another type cannot
                         // clear them.
                         loaded = loaded || type == MSG_SLAVE_LIST_LOADED;
                         forced = forced || (type == MSG_FORCE_STATE && s.force == 1);
                     });
    adapter->openUsb(AdapterVendorId, AdapterProductId, QStringLiteral("BENCH-FORCE"), QStringLiteral("bench"));
    waitFor([&] { return loaded; }, 600000);
    adapter->requestForceMode(true);
    waitFor([&] { return forced; }, 30000);
    if (!forced) {
        std::printf("force_entered: 0 bool\n");
        return 1;
    }

    // An output change every period, as the IO test window makes them.
    QList<Slave *> outputs;
    for (Slave *s : adapter->slaveList())
        if (s->deviceType() == 1)
            outputs.append(s);
    int tick = 0;
    QTimer changes;
    QObject::connect(&changes, &QTimer::timeout, &app, [&] {
        // qMax avoids a modulo by zero when there are no output modules; value() then returns null
        // and the tick is skipped.
        Slave *s = outputs.value(tick % qMax(1, outputs.size()));
        if (s) {
            // The channel steps with each tick and the value changes every 16 ticks: ticks 0 to 15
            // write 0, ticks 16 to 31 write 1. Tick 17 writes 1 to channel 1.
            s->setOutputValue(tick % 16, (tick / 16) % 2);
            emit s->sigSetWriteIO();
        }
        ++tick;
    });
    changes.start(timings.ioPeriodMs);

    double cpuStart = 0, cpuEnd = 0;
    QMetaObject::invokeMethod(adapter, [&] { cpuStart = bench::threadCpuMs(); }, Qt::BlockingQueuedConnection);
    // Frames sent before the window are counted here and subtracted later, so loading and entering
    // force mode don't count as cycles.
    const int framesStart = processDataFrames(*sim);
    QElapsedTimer wall;
    wall.start();
    waitFor([] { return false; }, seconds * 1000);
    QMetaObject::invokeMethod(adapter, [&] { cpuEnd = bench::threadCpuMs(); }, Qt::BlockingQueuedConnection);
    const qint64 wallMs = wall.elapsed();
    const int cycles = processDataFrames(*sim) - framesStart;
    changes.stop();

    // With no cycles the figures are 0 instead of a division by zero, and the exit code is 1. As
    // an example, 50 ms of CPU over 50 cycles in 5000 ms is 1 ms per 100 ms period, printed as
    // 1000.0 us and 1.00 %.
    const double cpuPerCycleMs = cycles > 0 ? (cpuEnd - cpuStart) / cycles : 0;
    const double periodMs = cycles > 0 ? double(wallMs) / cycles : 0;
    std::printf("force_modules: %d count\n", adapter->slaveList().size());
    std::printf("force_pacing: %s\n", paced ? "system" : "none");
    std::printf("force_cycles: %d count\n", cycles);
    std::printf("force_cycle_period: %.1f ms\n", periodMs);
    std::printf("force_timer_period: %d ms\n", timings.ioPeriodMs);
    std::printf("adapter_thread_cpu_per_cycle: %.1f us\n", 1000.0 * cpuPerCycleMs);
    std::printf("adapter_thread_cpu_share_of_period: %.2f %%\n", periodMs > 0 ? 100.0 * cpuPerCycleMs / periodMs : 0);

    adapter->requestDelete();
    thread.wait(10000);
    return cycles > 0 ? 0 : 1;
}
