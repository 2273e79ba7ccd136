#pragma once
#include <QString>
#include <QtGlobal>

class Slave;

// The one place where module objects are made.
class SlaveFactory
{
public:
    SlaveFactory() = delete;

    // The module of the kind the device library gives for `ident`, with its model loaded; an ident
    // or class the library does not know gives an undefindSlave (model "#00000000" when a library
    // has it). Never null; the object has no parent and lives in the caller's thread.
    static Slave *createSlave(const QString &ident, uchar station);
};
