#include "app/HidBackendChoice.h"
#include "sim/SimBus.h"

#include <QDebug>

// The simulated program reads its bus from ./sim-bus.json (or the file named by VOZAVUD_SIM_BUS).
void installHidBackend()
{
    SimBus::installFromFile(qEnvironmentVariable("VOZAVUD_SIM_BUS", QStringLiteral("./sim-bus.json")));
}
