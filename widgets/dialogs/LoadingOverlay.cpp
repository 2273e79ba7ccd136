/*
 * Passes progress calls on to the Loading dialog held by mainWindowManagement, if there is one, so
 * callers need not know the window. Each of them goes through forward(), which records the shown
 * flag first and then runs the call on the dialog.
 */
#include "widgets/dialogs/LoadingOverlay.h"

#include "widgets/dialogs/Loading.h"
#include "widgets/dialogs/mainWindowManagement.h"

namespace {
bool g_overlayShown = false;
} // namespace

// The registry's loading dialog when the main window made one; a test without window keeps only
// the shown flag.
namespace LoadingOverlay {
namespace {
Loading *dialog()
{
    return mainWindowManagement::instance()->loading;
}
// The starting calls pass true, hide() passes false, and the step calls pass g_overlayShown
// itself, which leaves the flag as it was.
template <typename F>
void forward(bool shown, F f)
{
    g_overlayShown = shown;
    if (Loading *l = dialog())
        f(l);
}
} // namespace
void show() { forward(true, [](Loading *l) { l->showLading(); }); }
void hide() { forward(false, [](Loading *l) { l->hideLading(); }); }
void setLoadNumber() { forward(g_overlayShown, [](Loading *l) { l->setLoadNumber(); }); }
void setLoadNumber(int n) { forward(g_overlayShown, [n](Loading *l) { l->setLoadNumber(n); }); }
void setLoadSteps(int count) { forward(g_overlayShown, [count](Loading *l) { l->setLoadSteps(count); }); }
void setLoadConfigNumber() { forward(g_overlayShown, [](Loading *l) { l->setLoadConfigNumber(); }); }
void setDiscoveredSlaveCount(int n) { forward(g_overlayShown, [n](Loading *l) { l->setDiscoveredSlaveCount(n); }); }
void startSlaveScan(int total) { forward(true, [total](Loading *l) { l->startSlaveScan(total); }); }
void startConfigProgress(int total) { forward(true, [total](Loading *l) { l->startConfigProgress(total); }); }
void startDownloadConfig() { forward(true, [](Loading *l) { l->startDownloadConfig(); }); }
bool isShown()
{
    Loading *l = dialog();
    // The dialog's own visibility wins, as the user can close it after a time-out while the flag
    // stays true.
    return l ? l->isVisible() : g_overlayShown;
}
} // namespace LoadingOverlay
