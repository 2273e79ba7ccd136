#pragma once

// Installs the HID backend of this executable (real hidapi or the simulated bus) before any
// adapter is listed or opened. Each executable links exactly one definition.
void installHidBackend();
