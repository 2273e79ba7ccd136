#pragma once
#include <QMetaType>
#include <QtGlobal>

// The adapter state shown in the status header. Fields are the status byte's bits as the adapter
// sends them, decoded literally.
struct AdapterStatus
{
    qint32 busPower = 1;    // status byte bit 0
    qint32 inputPower = 1;  // bit 1
    qint32 commStatus = 1;  // bit 2
    qint32 force = 0;       // set by the engine while the adapter is forced
    qint32 slaveStatus = 1; // bit 4
    qint32 localConfig = 0; // a manual adapter's modules are shown
    qint32 slaveCount = 0;  // modules the last status answer reported (byte 6 + byte 23)
    qint32 power = 1;       // bytes 4 and 5 of the power answer
    qint32 temperature = 0;

    void clearAll() { *this = AdapterStatus{0, 0, 0, 0, 0, 0, 0, 0, 0}; }
    bool operator==(const AdapterStatus &o) const
    {
        return busPower == o.busPower && inputPower == o.inputPower && commStatus == o.commStatus
               && force == o.force && slaveStatus == o.slaveStatus && localConfig == o.localConfig
               && slaveCount == o.slaveCount && power == o.power && temperature == o.temperature;
    }
};
Q_DECLARE_METATYPE(AdapterStatus)
