#pragma once
#include <QString>

namespace LightTheme {

// The light grey sheet of the tool tables: black text on #F5F5F5, #B2B6B9 borders, header
// gradients, #00BB9E highlight, and 1px borders on the editors placed in cells (#4BB3F9 when
// focused).
QString tableStyleSheet();

} // namespace LightTheme
