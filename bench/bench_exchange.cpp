// CPU cost of one request/response exchange with the simulated adapter (frame build, two reports
// each way, CRC check), with the pacing set to zero, against the pacing floor of the real timings.
#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "sim/SimAdapter.h"
#include "sim/SimHidBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtGlobal>

#include <cstdio>

namespace {
// Runs process-data requests one after another through a UsbDevice that reaches a simulated
// adapter by way of the current HidBackend, and prints the mean time per round beside a floor
// computed from the default timings. The backend is made current before the device is opened, and
// the zero timings are set before that too. Exit code 1 means the open failed, 2 that a request
// did.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    SimHidBackend backend;
    auto adapter = std::make_shared<SimAdapter>(QStringLiteral("BENCH"));
    backend.addDevice(adapter);
    HidBackend::setCurrent(&backend);

    UsbDevice device;
    Timings zero;
    zero.beforeFirstReportMs = zero.betweenReportsMs = zero.beforeReadMs = 0;
    device.setTimings(zero);
    if (device.open(AdapterVendorId, AdapterProductId, QStringLiteral("BENCH")) != 0)
        return 1;
    device.finishPreparation();

    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    QByteArray response;
    const QByteArray outputs(64, '\x5a');
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i) {
        // The frame is built inside the loop so that its cost is part of the figure.
        const QByteArray frame = ZBProtocol::buildExchangeProcessData(outputs);
        if (device.request(frame, response, 100) != USB_Success)
            return 2;
    }
    const double perExchangeUs = double(clock.nsecsElapsed()) / 1000.0 / rounds;
    const Timings &real = Timings::defaults();
    // The waits are in ms, the floor in us, and beforeReadMs counts twice per exchange. Waits of
    // 1, 2 and 3 ms would give 1000 * (1 + 2 + 2 * 3) = 9000 us.
    const double floorUs = 1000.0 * (real.beforeFirstReportMs + real.betweenReportsMs + 2 * real.beforeReadMs);
    std::printf("exchange_cpu: %.2f us\n", perExchangeUs);
    std::printf("exchange_pacing_floor: %.0f us\n", floorUs);
    std::printf("exchange_cpu_share_of_floor: %.5f %%\n", 100.0 * perExchangeUs / floorUs);
    device.close();
    return 0;
}
