#pragma once
// A simulated adapter with a bus of modules of the shipped library, read by the real engine in
// its own thread, for the module views to show.
#include "tests/adapter/BusFixture.h"
#include "tests/support/NotifyRecorder.h"

#include "sim/SimBus.h"

#include <QFile>

class ViewBus
{
public:
    explicit ViewBus(const QList<SimModule> &bus, bool byteMode = false)
    {
        loadShippedLibrary();
        loaded = loadBus(f, bus, byteMode);
    }

    // The modules of the first adapter of the sample bus the program ships for its simulator.
    static QList<SimModule> sampleBus()
    {
        QFile file(QStringLiteral(VOZAVUD_SOURCE_DIR "/sim/sample-bus.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const auto adapters = SimBus::adaptersFromJson(file.readAll());
        return adapters.isEmpty() ? QList<SimModule>() : adapters.first()->modules();
    }

    Slave *module(const SimModule &m) const { return f.adapter->findSlaveByUuid(m.uuid); }

    bool enterForce()
    {
        f.adapter->requestForceMode(true);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && f.adapter->status().force != 1)
            QTest::qWait(5);
        return f.adapter->status().force == 1;
    }

    // Stops the polling so the status words a test sets stay as set.
    void stopPolling()
    {
        f.adapter->requestStopPolling();
        f.inThread([] {});
    }

    AdapterFixture<> f;
    bool loaded = false;
};
