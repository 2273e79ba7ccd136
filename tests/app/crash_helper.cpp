// Installs the crash handler for <its folder>/log/crash_log.txt, then crashes the way argv[1]
// says. Prints whether the handler is active before it crashes.

#include "diagnostics/CrashReport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

// Read through volatile objects so that no optimiser can see the null pointer or the zero.
int *volatile nullTarget = nullptr;
volatile int zeroDivisor = 0;
volatile bool keepRecursing = true;

__attribute__((noinline)) void writeThroughNull()
{
    *nullTarget = 42;
}

__attribute__((noinline)) int divideByZero(int dividend)
{
    return dividend / zeroDivisor;
}

__attribute__((noinline)) int recurse(int depth)
{
    volatile char pad[512];
    pad[0] = char(depth);
    if (keepRecursing)
        return recurse(depth + 1) + pad[0];
    return pad[0];
}

__attribute__((noinline)) void illegalInstruction()
{
    __builtin_trap();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    const bool installed =
        crash::install(QCoreApplication::applicationDirPath() + QStringLiteral("/log/crash_log.txt"));
    std::printf("handler: %s\n", installed ? "yes" : "no");
    std::fflush(stdout);

    const char *mode = argc > 1 ? argv[1] : "";
    int result = 0;
    if (!std::strcmp(mode, "segv")) {
        writeThroughNull();
    } else if (!std::strcmp(mode, "div0")) {
        result = divideByZero(argc);
    } else if (!std::strcmp(mode, "overflow")) {
        result = recurse(0);
    } else if (!std::strcmp(mode, "thread-overflow")) {
        std::thread worker([&result] {
            crash::installThreadAltStack();
            result = recurse(0);
        });
        worker.join();
    } else if (!std::strcmp(mode, "worker-thread-overflow")) {
        // The program's own worker thread: nothing here installs the signal stack by hand.
        crash::WorkerThread worker;
        QObject job;
        job.moveToThread(&worker);
        worker.start();
        QMetaObject::invokeMethod(&job, [&result] { result = recurse(0); }, Qt::QueuedConnection);
        worker.wait();
    } else if (!std::strcmp(mode, "ill")) {
        illegalInstruction();
    } else if (!std::strcmp(mode, "abort")) {
        std::abort();
    }
    std::printf("no crash: %d\n", result);
    return 3;
}
