#pragma once
#include <QtGlobal>

class Slave;
struct RIDURURA;

// How automatic address assignment sizes a module's areas. The totals the user confirms before an
// assignment are summed from the same sizes, so what the dialog announces is what the assignment
// then takes.
namespace AreaAssignment {

struct Sizes
{
    enum Result { Fits, ControlModeInvalid, InputRefused, OutputRefused };
    // Channel fields as the area words carry them, and the bits each area takes rounded up to the
    // address unit; 0 for a direction the module's kind does not use. 64 bits: the counts and the
    // bit size come from a description file.
    qint64 inputField = 0;
    qint64 outputField = 0;
    qint64 inputBits = 0;
    qint64 outputBits = 0;
    bool inputs = false;
    bool outputs = false;
};

// The sizes of `s` with `record` as its configuration image (the control-mode module reads its
// mode from it). ControlModeInvalid leaves the sizes 0; a channel field past 7 bits is refused for
// its direction but still sized.
Sizes::Result size(const Slave *s, const RIDURURA &record, int unit, Sizes &sizes);

} // namespace AreaAssignment
