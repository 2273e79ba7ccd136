#pragma once
#include "widgets/UiNotify.h"

// The tool windows' names for the plain boxes of the dialog seam.
namespace ToolBoxes {

using UiNotify::information;
using UiNotify::warning;

} // namespace ToolBoxes
