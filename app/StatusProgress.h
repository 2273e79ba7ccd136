#pragma once

class QProgressBar;

// The progress bar of the main window's status bar, shared by the long work that runs while the
// window works on: the device library load, a CSV import, closing. Each piece of work reports
// under a key of its own; the bar shows them summed and hides when none is left.
namespace StatusProgress {
// The bar the reports go to (none: reports are only counted).
void setBar(QProgressBar *bar);
// done of total steps of the work under key; total 0 or less ends it.
void progress(const void *key, int done, int total);
void finish(const void *key);
// Work still reporting.
int running();
} // namespace StatusProgress
