#pragma once
#include <QString>
#include <QtGlobal>

// What the files that implement Slave share; nothing outside them uses it. The module's work is
// split by job: Slave.cpp (life, model, identity), SlaveStatus.cpp (status words and the tree
// caption), SlaveProcessData.cpp, SlaveAreas.cpp, SlaveRecordCodec.cpp (records to and from the
// CONFIG-DATA items), SlaveModuleRules.cpp (control mode and speed), SlaveUserDefaults.cpp,
// SlaveCsvRow.cpp, SlaveParamChange.cpp and SlaveReset.cpp.
namespace SlaveDetail {

inline const QString basicInfoName = QStringLiteral("BASIC INFO");
inline const QString configDataName = QStringLiteral("CONFIG-DATA");
inline const QString inputGroupName = QStringLiteral("RXPDO");
inline const QString outputGroupName = QStringLiteral("TXPDO");

// Part i (0 input start, 1 input length, 2 output start, 3 output length) of packed areas.
inline quint16 areaPart(quint64 areas, int i)
{
    return quint16(areas >> (16 * i));
}

} // namespace SlaveDetail
