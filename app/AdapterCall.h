#pragma once
#include <functional>

class Adapter;

namespace AdapterCall {
// Runs f in the adapter's thread and waits for it. Refuses (false, f not run) unless the adapter
// exists and is not closing, and its thread exists, runs and is not the calling thread, so the
// GUI never waits on a thread that can no longer answer. Also false when the adapter went away
// before f ran. The caller holds no lock.
bool blocking(Adapter *adapter, const std::function<void()> &f);

// Waits until every command queued on the adapter before this call has run (a marker command
// behind them signals), at most timeoutMs. False when the marker could not be queued or did not
// run in time.
bool waitCommandsDone(Adapter *adapter, int timeoutMs);
} // namespace AdapterCall
