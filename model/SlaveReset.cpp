/*
 * Runs a module reset as a state machine in m_resetState: 0 idle, 1 running, 2 succeeded, 3
 * failed. cleanSlaveID claims the state and the reset token and queues executeCleanSlaveID, which
 * builds the payload under m_lock and hands it out by signal; finishCleanSlaveID then records the
 * outcome. State changes go by compare-and-swap, so of several competing callers one wins.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

#include <QMetaObject>

using namespace SlaveDetail;

bool Slave::cleanSlaveID()
{
    const Token param = paramBusyToken();
    if (param && param->loadAcquire() != 0)
        return false;
    int previous = 0;
    forever {
        previous = m_resetState.loadAcquire();
        if (previous == 1)
            return false;
        if (m_resetState.testAndSetOrdered(previous, 1))
            break;
    }
    const Token reset = resetTokenForUse();
    bool taken = reset && reset->testAndSetOrdered(0, 1);
    // A parameter change that started between the two checks keeps the bus.
    if (taken && param && param->loadAcquire() != 0) {
        reset->storeRelease(0);
        taken = false;
    }
    if (!taken) {
        // Puts back the outcome that stood before the claim, so a refused start leaves an earlier
        // 3 as 3.
        if (m_resetState.testAndSetOrdered(1, previous))
            emit sigResetStateChanged(previous);
        return false;
    }
    emit sigResetStateChanged(1);
    if (QMetaObject::invokeMethod(this, "executeCleanSlaveID", Qt::QueuedConnection))
        return true;
    endReset(3);
    return false;
}

void Slave::endReset(int state)
{
    // The state leaves 1 before the token is freed; a cleanSlaveID running in between finds the
    // token taken and returns false.
    const bool moved = m_resetState.testAndSetOrdered(1, state);
    if (const Token reset = resetTokenForUse())
        reset->storeRelease(0);
    if (moved)
        emit sigResetStateChanged(state);
}

void Slave::executeCleanSlaveID()
{
    if (m_resetState.loadAcquire() != 1)
        return;
    const UserDefaults::Values values = userDefaultOverrides();
    QByteArray payload;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        RIDURURA record;
        record.setStation(m_stationNumber);
        bool built = true;
        // Without this group the record carries only the station. One item that cannot be written
        // drops the whole payload, which ends the reset in state 3.
        if (const ItemsInfo *config = groupLocked(configDataName)) {
            for (const ItemInfo *item : config->items) {
                if (item && !ModuleRules::isAreaRole(item->paramType) &&
                    !writeParameterItemLocked(record.parameterField(), item, true, values)) {
                    built = false;
                    break;
                }
            }
        }
        if (built)
            payload = ModuleRecords::resetPayload(m_uuid, record);
    }
    if (payload.isEmpty()) {
        endReset(3);
        return;
    }
    emit sigCleanConfig(payload);
}

void Slave::finishCleanSlaveID(bool success)
{
    endReset(success ? 2 : 3);
}

void Slave::resetCleanState()
{
    // Only a finished reset goes back to 0; a running one is left alone, and a lost swap reads the
    // state again.
    forever {
        const int state = m_resetState.loadAcquire();
        if (state == 0 || state == 1)
            return;
        if (m_resetState.testAndSetOrdered(state, 0)) {
            emit sigResetStateChanged(0);
            return;
        }
    }
}
