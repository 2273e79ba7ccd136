#pragma once
#include <QString>
#include <QThread>

#include <cstddef>
#include <cstdint>
#include <ctime>

// Crash report for a fatal fault: the report text of <appdir>/log/crash_log.txt, built without
// the heap so that it can be made inside a signal handler, and the handler that writes it.
namespace crash {

// Exception codes of the report. On Linux the fatal signals are mapped onto them:
//   SIGSEGV/SIGBUS                              -> AccessViolation
//   SIGSEGV with the fault address within 64 KiB of the interrupted stack pointer -> StackOverflow
//   SIGFPE with FPE_INTDIV                      -> IntegerDivideByZero
//   SIGILL                                      -> IllegalInstruction
//   anything else (SIGABRT, other SIGFPE codes) -> the signal number itself, e.g. 0x6
constexpr uint32_t AccessViolation = 0xC0000005u;
constexpr uint32_t IntegerDivideByZero = 0xC0000094u;
constexpr uint32_t StackOverflow = 0xC00000FDu;
constexpr uint32_t IllegalInstruction = 0xC000001Du;

constexpr int MaxFrames = 128;
constexpr uintptr_t StackOverflowReach = 64 * 1024;

struct Frame
{
    uintptr_t addr;
    char module[256]; // file name of the module holding addr, or empty
};

struct ReportData
{
    uint32_t code;
    uintptr_t address; // instruction address of the fault
    time_t when;
    Frame frames[MaxFrames];
    int count;
};

// Writes the report text (without the separating line feed of the file) into buf and returns its
// length; stops at cap. Allocates nothing and calls nothing that is not async-signal-safe except
// localtime_r, whose time-zone data install() loads beforehand.
size_t formatCrashReport(char *buf, size_t cap, const ReportData &data);

uint32_t codeForSignal(int sig, int siCode, uintptr_t faultAddress, uintptr_t stackPointer);

// Keeps the frames of a backtrace taken inside the handler from the interrupted instruction on:
// entries before the first one equal to ip (handler, signal trampoline) are dropped, and the
// walk stops at an address of 0. When ip is not among them (code without unwind data), the
// stack is ip alone. Module names are left empty. Returns the number of frames written.
int selectFrames(void *const *raw, int rawCount, uintptr_t ip, Frame *out, int cap);

// Appends the report and one more line feed to the file with raw descriptor writes, so that
// reports are separated by an empty line. False when the file cannot be opened.
bool writeCrashLog(const char *path, const char *text, size_t length);

// Installs the fatal-signal handlers (on an alternate signal stack for the calling thread).
// Skipped, returning false, when VOZAVUD_NO_CRASH_HANDLER is set or in sanitizer builds, whose
// own reports are more useful.
bool install(const QString &crashFilePath);

// The alternate signal stack is per thread: a worker thread calls this when it starts so that a
// stack overflow in it can still be reported. Freed when the thread ends.
bool installThreadAltStack();

// The thread every part of the program starts (the upgrade worker's, each adapter's): a QThread
// whose run() installs the alternate signal stack before it enters the event loop, so that a
// stack overflow in the thread still writes the crash report. Use it where a QThread would be.
class WorkerThread : public QThread
{
public:
    using QThread::QThread;

protected:
    void run() override;
};

} // namespace crash
