// Which windows the shell uses behind its seams, and the loading overlay's forwarding.
#include "app/AdapterPage.h"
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

// Hook: forwards to the registry's Loading dialog once that dialog is part of the program.
namespace LoadingOverlay {
void show() { g_overlayShown = true; }
void hide() { g_overlayShown = false; }
void setLoadNumber() {}
void setLoadNumber(int) {}
void setLoadConfigNumber() {}
void setDiscoveredSlaveCount(int) {}
void startSlaveScan(int) { g_overlayShown = true; }
void startConfigProgress(int) { g_overlayShown = true; }
void startDownloadConfig() { g_overlayShown = true; }
bool isShown() { return g_overlayShown; }
} // namespace LoadingOverlay
