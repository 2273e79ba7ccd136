#pragma once
// Shared by the benchmarks that run an adapter against a simulated bus of numbered modules.
#include "BenchUtil.h"
#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "sim/SimAdapter.h"
#include "sim/SimHidBackend.h"

#include <QCoreApplication>
#include <QDir>

#include <functional>
#include <memory>
#include <vector>

namespace BenchBus {

// Silences the log and loads the shipped device library; returns the module count asked for on
// the command line, 128 by default.
inline int prepare(int argc, char **argv)
{
    qInstallMessageHandler(bench::quiet);
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
    return argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 128;
}

// Modules at stations 1..count on a simulated adapter that becomes the current HID backend's;
// `shape` sets each one's product code and area words.
inline std::shared_ptr<SimAdapter> install(SimHidBackend &backend, int count,
                                           const std::function<void(int station, SimModule &)> &shape)
{
    auto sim = std::make_shared<SimAdapter>(QStringLiteral("BENCH"));
    QList<SimModule> bus;
    for (int i = 1; i <= count; ++i) {
        SimModule m;
        m.station = quint8(i);
        m.uuid = QByteArray(10, '\x42') + char(i >> 8) + char(i & 0xFF);
        shape(i, m);
        bus.append(m);
    }
    sim->setModules(bus);
    backend.addDevice(sim);
    HidBackend::setCurrent(&backend);
    return sim;
}

// `count` modules of six kinds at stations 1..count without a bus, with the UUIDs install gives
// them, and an occupancy map in which a few bits are shared, so some station numbers turn red.
inline std::vector<std::unique_ptr<Slave>> looseModules(int count, QByteArray *map)
{
    const char *idents[] = {"#00003101", "#00003102", "#00003103", "#00003104", "#00003112", "#00003201"};
    std::vector<std::unique_ptr<Slave>> modules;
    *map = QByteArray(1024, '\0');
    for (int i = 0; i < count; ++i) {
        modules.emplace_back(SlaveFactory::createSlave(QString::fromLatin1(idents[i % 6]), uchar(i + 1)));
        modules.back()->setUuid(QByteArray(10, '\x42') + char(i >> 8) + char(i & 0xFF));
        (*map)[i % 512] = char(1 + (i % 7 == 0));
    }
    return modules;
}

} // namespace BenchBus
