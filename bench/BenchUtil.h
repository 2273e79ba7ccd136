#pragma once
#include <QtGlobal>

#include <ctime>

// Shared by the benchmark programs.
namespace bench {
// Benchmarks measure the work, not the log lines of every exchange.
inline void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// CPU time of the calling thread.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
} // namespace bench
