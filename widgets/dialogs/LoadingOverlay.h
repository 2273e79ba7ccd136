#pragma once

// The application's busy overlay as the session controllers drive it. Forwards to the loading
// dialog of the window registry when there is one; remembers whether it is shown either way.
namespace LoadingOverlay {
void show();
void hide();
void setLoadNumber();
void setLoadNumber(int n);
void setLoadSteps(int count);
void setLoadConfigNumber();
void setDiscoveredSlaveCount(int n);
void startSlaveScan(int total);
void startConfigProgress(int total);
void startDownloadConfig();
bool isShown();
} // namespace LoadingOverlay
