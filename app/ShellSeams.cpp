// Which windows the shell uses behind its seams, and the loading overlay's forwarding.
#include "app/AdapterPage.h"
#include "app/Loading.h"
#include "app/mainWindowManagement.h"
#include "app/LoadingOverlay.h"
#include "app/ProjectTreeSink.h"
#include "app/StandIns.h"
#include "app/TopologyDrawing.h"

AdapterPage *createAdapterPage()
{
    return new StandInPage;
}

TopologyDrawing *TopologyDrawing::instance()
{
    static StandInDrawing drawing;
    return &drawing;
}

namespace {
ProjectTreeSink *g_tree = nullptr;
bool g_overlayShown = false;
} // namespace

ProjectTreeSink *ShellTree::current()
{
    return g_tree;
}

void ShellTree::setCurrent(ProjectTreeSink *tree)
{
    g_tree = tree;
}

// The registry's loading dialog when the main window made one; a test without window keeps only
// the shown flag.
namespace LoadingOverlay {
namespace {
Loading *dialog()
{
    return mainWindowManagement::instance()->loading;
}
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
void setLoadConfigNumber() { forward(g_overlayShown, [](Loading *l) { l->setLoadConfigNumber(); }); }
void setDiscoveredSlaveCount(int n) { forward(g_overlayShown, [n](Loading *l) { l->setDiscoveredSlaveCount(n); }); }
void startSlaveScan(int total) { forward(true, [total](Loading *l) { l->startSlaveScan(total); }); }
void startConfigProgress(int total) { forward(true, [total](Loading *l) { l->startConfigProgress(total); }); }
void startDownloadConfig() { forward(true, [](Loading *l) { l->startDownloadConfig(); }); }
bool isShown()
{
    Loading *l = dialog();
    return l ? l->isVisible() : g_overlayShown;
}
} // namespace LoadingOverlay
