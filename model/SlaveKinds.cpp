/*
 * Gives each module kind its two record applies. For the known kinds the macro makes a constant
 * rule and two methods that hand it to the shared applies in Slave, so a change of behaviour for
 * one kind is a change of its table row. undefindSlave has no rule and takes little more than
 * station and status.
 */
#include "model/SlaveKinds.h"

// Kind, RXPDO follows the input word, TXPDO follows the output word, channel counts taken from an
// information record, channels and control mode follow the record.
#define VOZAVUD_SLAVE_KIND(Kind, inputs, outputs, counts, recordChannels)                             \
    namespace {                                                                                      \
    const Slave::KindRule Kind##Rule = {inputs, outputs, Slave::KindRule::counts, recordChannels};   \
    }                                                                                                \
    void Kind::applyWriteRecord(RIDURURA record) { applyKindWriteRecord(Kind##Rule, record); }       \
    void Kind::applyInfoRecord(VUDOREDO record) { applyKindInfoRecord(Kind##Rule, record); }

// With an area field of 10 and an area offset of 2, FieldCounts stores 10 channels,
// FieldMinusOffset stores 8, and NoCounts leaves the stored count alone.
VOZAVUD_SLAVE_KIND(SlaveDI, true, false, FieldCounts, false)
VOZAVUD_SLAVE_KIND(SlaveDO, false, true, FieldMinusOffset, false)
VOZAVUD_SLAVE_KIND(SlaveDIO, true, true, FieldMinusOffset, true)
VOZAVUD_SLAVE_KIND(SlaveDIDO, true, true, FieldCounts, false)
VOZAVUD_SLAVE_KIND(SlaveAI, true, false, NoCounts, false)
VOZAVUD_SLAVE_KIND(SlaveAO, false, true, NoCounts, false)
VOZAVUD_SLAVE_KIND(SlaveAIAO, true, true, NoCounts, false)

#undef VOZAVUD_SLAVE_KIND

void undefindSlave::applyWriteRecord(RIDURURA record)
{
    // Without a model the record is ignored, station included.
    if (!hasModel())
        return;
    setStationNumber(record.stationToSet());
    setConfiguredStation(record.stationToSet());
}

void undefindSlave::applyInfoRecord(VUDOREDO record)
{
    setDeviceType(DEVICE_UNDEFINED);
    setModelName(QStringLiteral("TK-?-?"));
    applyRecordStatus(record);
}
