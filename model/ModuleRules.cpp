/*
 * Answers questions about single module models and item roles from the ident, parameter name, mode
 * or role passed in; it keeps no state.
 */
#include "model/ModuleRules.h"

#include "model/ItemInfo.h"
#include "model/ValueRange.h"

namespace ModuleRules {

bool isControlModeModule(const QString &moduleIdent)
{
    return moduleIdent == QLatin1String(ControlModeModuleIdent);
}

bool isSpeedParameter(const QString &moduleIdent, const QString &name)
{
    return moduleIdent == QLatin1String(SpeedModuleIdent) &&
           (name == QStringLiteral("速度0") || name == QStringLiteral("速度1"));
}

quint32 parameterMax(const QString &moduleIdent, const QString &name, int bitLength)
{
    const quint32 maximum = ValueRange::bitsMax(bitLength);
    // The percentage cap can only lower the limit; a field too narrow to reach it keeps its own
    // smaller maximum.
    return isSpeedParameter(moduleIdent, name) ? qMin(maximum, SpeedParameterMax) : maximum;
}

bool controlModeChannels(int mode, int &inputs, int &outputs)
{
    if (mode == 0) {
        inputs = 8;
        outputs = 8;
        return true;
    }
    if (mode == 3) {
        inputs = 6;
        outputs = 4;
        return true;
    }
    return false;
}

bool isAreaRole(int paramType)
{
    // These are the roles ItemsInfo::parseConfigInfo fills from the station byte and area words,
    // not from the parameter field.
    return paramType == PARAM_SID || paramType == PARAM_INPUT || paramType == PARAM_OUTPUT;
}

} // namespace ModuleRules
