#pragma once
#include "model/Slave.h"

// The module kinds, one per module class of the device library. Each has a meta-object of its own
// and overrides exactly the two record applies: the kinds differ only in which process-data groups
// follow a record's area words, which channel counts they take over, and whether the channels and
// the control mode follow the record (the table in SlaveKinds.cpp).
#define VOZAVUD_DECLARE_SLAVE_KIND(Kind)                                                             \
    class Kind : public Slave                                                                        \
    {                                                                                                \
        Q_OBJECT                                                                                     \
    public:                                                                                          \
        explicit Kind(uchar station) : Slave(station) {}                                             \
        void applyWriteRecord(RIDURURA record) override;                                             \
        void applyInfoRecord(VUDOREDO record) override;                                              \
    };

VOZAVUD_DECLARE_SLAVE_KIND(SlaveDI)
VOZAVUD_DECLARE_SLAVE_KIND(SlaveDO)
VOZAVUD_DECLARE_SLAVE_KIND(SlaveDIO)
VOZAVUD_DECLARE_SLAVE_KIND(SlaveDIDO)
VOZAVUD_DECLARE_SLAVE_KIND(SlaveAI)
VOZAVUD_DECLARE_SLAVE_KIND(SlaveAO)
VOZAVUD_DECLARE_SLAVE_KIND(SlaveAIAO)
// A module whose ident or class the device library does not know. It shows its status, with the
// model text "TK-?-?", and follows no record's areas or parameters.
VOZAVUD_DECLARE_SLAVE_KIND(undefindSlave)

#undef VOZAVUD_DECLARE_SLAVE_KIND
