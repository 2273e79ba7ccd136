#pragma once
#include <QString>
#include <QtGlobal>

// Rules that belong to particular module models or item roles rather than to the description
// format. The module objects and the user default store both follow them, from this one place.

// The two module kinds recognised by their ident.
inline constexpr char ControlModeModuleIdent[] = "#00003112";
inline constexpr char SpeedModuleIdent[] = "#00003305";

namespace ModuleRules {

// The speed module's two speed parameters are percentages: no value above this is valid.
constexpr quint32 SpeedParameterMax = 100;

bool isControlModeModule(const QString &moduleIdent);
// True for "速度0" and "速度1" of the speed module.
bool isSpeedParameter(const QString &moduleIdent, const QString &name);
// The largest value a parameter of `bitLength` bits takes: what its bits hold, at most
// SpeedParameterMax for a speed parameter.
quint32 parameterMax(const QString &moduleIdent, const QString &name, int bitLength);

// The channel split of the control-mode module's modes: 0 gives 8 inputs and 8 outputs, 3 gives
// 6 and 4; false, leaving the counts alone, for any other mode.
bool controlModeChannels(int mode, int &inputs, int &outputs);

// Station, input area and output area items (XML_ItemParamType) describe where a module sits on
// the bus, not one of its parameters.
bool isAreaRole(int paramType);

} // namespace ModuleRules
