#include "model/SlaveRecordAdopt.h"

#include "model/Slave.h"

void adoptModuleRecord(Slave &slave, const VUDOREDO &record, int alignment)
{
    // The station first: the status byte's caption and the configured state depend on it.
    slave.setStationNumber(record.station());
    slave.setConfiguredStation(record.station());
    // A module without a description keeps the name its kind gave it.
    if (slave.itemGroups() && !slave.modelName().isEmpty())
        slave.setModelName(record.modelText());
    // The CONFIG-DATA items take the address unit before the record is parsed into them.
    slave.setAlignment(alignment);
    slave.setConfigRecord(record.payload());
    slave.updateExtendedStatus(record.statusByte2());
    slave.applyInfoRecord(record);
}
