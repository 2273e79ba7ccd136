#pragma once
#include "model/ModuleRecords.h"

class Slave;

// The one way a module takes a 66-byte module record, whether read from the bus (first read,
// refresh, UUID scan, re-read) or made for a manual module: the station and configured station of
// byte 1, the model text, the address unit, the 64 payload bytes kept as the configuration record,
// the extended status byte, then the information record itself (status byte 1, areas, CONFIG-DATA).
// Identity (UUID) and the engine's flags (on the bus, UUID known, local) stay with the caller.
void adoptModuleRecord(Slave &slave, const VUDOREDO &record, int alignment);
