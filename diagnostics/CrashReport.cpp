/*
 * Turns a fatal signal into a text report that is appended to a crash file, after which the
 * process ends by the same signal. Setup copies the path, gives the calling thread its own signal
 * stack and only then registers the handler, so a fault never meets half-prepared state. When a
 * signal arrives, data runs one way: the saved registers give a code and a trimmed backtrace,
 * these fill one static report, the report becomes text in a fixed buffer, and the text goes to
 * the file and standard error. The static buffers are shared by all threads, and an atomic flag
 * lets a single thread use them. Signal stacks belong to one thread each, so worker threads set up
 * theirs before running their event loop.
 */
#include "diagnostics/CrashReport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace crash {
namespace {

// Appends to a fixed buffer and silently stops at its end.
class Writer
{
public:
    Writer(char *buf, size_t cap) : m_buf(buf), m_cap(cap) {}

    void put(const char *s, size_t n)
    {
        // Cannot wrap around: m_len grows by at most the room left, so it never exceeds m_cap.
        // Text that does not fit is cut at a byte, which may fall inside a UTF-8 character. No
        // terminating zero is written; callers use length().
        const size_t room = m_cap - m_len;
        if (n > room)
            n = room;
        std::memcpy(m_buf + m_len, s, n);
        m_len += n;
    }
    void put(const char *s) { put(s, std::strlen(s)); }
    void hex(uint64_t v)
    {
        char digits[16];
        int n = 0;
        // The body runs before the test, so 0 still prints as "0". Digits come out lowest first:
        // 0x1F is stored as "f1" and reversed to "1f".
        do {
            digits[n++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v);
        reversed(digits, n);
    }
    void dec(uint64_t v, int minDigits)
    {
        // Twenty digits hold the largest 64-bit value, and minDigits must not exceed that. Shorter
        // numbers get leading zeros: 7 with minDigits 2 stores '7', then '0', and prints "07".
        char digits[20];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v || n < minDigits);
        reversed(digits, n);
    }
    size_t length() const { return m_len; }

private:
    void reversed(const char *digits, int n)
    {
        char out[20];
        for (int i = 0; i < n; ++i)
            out[i] = digits[n - 1 - i];
        put(out, size_t(n));
    }

    char *m_buf;
    size_t m_cap;
    size_t m_len = 0;
};

const char *errorLine(uint32_t code)
{
    switch (code) {
    case AccessViolation:
        return "error：Memory access violation";
    case IntegerDivideByZero:
        return "error: Dividing an integer by zero";
    case StackOverflow:
        return "error: Stack overflow";
    case IllegalInstruction:
        return "error: disable instruction";
    }
    return "error: Unknown anomaly";
}

// Continues after a short write from the first unwritten byte and retries when a signal interrupts
// the call. A result of 0 counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, const char *s, size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, s, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        s += done;
        n -= size_t(done);
    }
    return true;
}

} // namespace

size_t formatCrashReport(char *buf, size_t cap, const ReportData &data)
{
    Writer w(buf, cap);
    w.put("========== 程序崩溃报告 ==========\n");

    struct tm t = {};
    localtime_r(&data.when, &t);
    w.put("时间: ");
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as "2024-03".
    w.dec(uint64_t(t.tm_year + 1900), 4);
    w.put("-");
    w.dec(uint64_t(t.tm_mon + 1), 2);
    w.put("-");
    w.dec(uint64_t(t.tm_mday), 2);
    w.put(" ");
    w.dec(uint64_t(t.tm_hour), 2);
    w.put(":");
    w.dec(uint64_t(t.tm_min), 2);
    w.put(":");
    w.dec(uint64_t(t.tm_sec), 2);
    w.put("\n");

    w.put("异常代码: 0x");
    w.hex(data.code);
    w.put("\n");
    w.put(errorLine(data.code));
    w.put("\n");
    w.put("Exception occurrence address: 0x");
    w.hex(data.address);
    w.put("\n\n");

    w.put("========== 调用堆栈 (Call Stack) ==========\n");
    // Keeps the loop inside data.frames whatever count the caller passes.
    const int count = data.count < 0 ? 0 : (data.count > MaxFrames ? MaxFrames : data.count);
    for (int i = 0; i < count; ++i) {
        const Frame &f = data.frames[i];
        w.put("[");
        w.dec(uint64_t(i), 2);
        w.put("] 地址: 0x");
        w.hex(f.addr);
        // The search for the terminator stops at the array's size, so a name filling all 256 bytes
        // is not read past its end.
        const size_t moduleLength = strnlen(f.module, sizeof f.module);
        if (moduleLength > 0) {
            w.put(" (module: ");
            w.put(f.module, moduleLength);
            w.put(")");
        }
        w.put("\n");
    }
    w.put("========================================\n");
    return w.length();
}

uint32_t codeForSignal(int sig, int siCode, uintptr_t faultAddress, uintptr_t stackPointer)
{
    switch (sig) {
    case SIGSEGV: {
        // The difference is taken larger minus smaller because the addresses are unsigned. With
        // the stack pointer at 0x70000000, a fault at 0x6ffff000 is 4096 bytes away and counts as
        // a stack overflow; one at 0 is far outside the reach and is an access violation.
        const uintptr_t distance =
            faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
        return distance <= StackOverflowReach ? StackOverflow : AccessViolation;
    }
    case SIGBUS:
        return AccessViolation;
    case SIGFPE:
        return siCode == FPE_INTDIV ? IntegerDivideByZero : uint32_t(sig);
    case SIGILL:
        return IllegalInstruction;
    }
    return uint32_t(sig);
}

int selectFrames(void *const *raw, int rawCount, uintptr_t ip, Frame *out, int cap)
{
    // Example: raw {h, t, ip, a, 0} gives first = 2, so the output is ip and a, and the zero ends
    // the walk.
    int first = 0;
    while (first < rawCount && reinterpret_cast<uintptr_t>(raw[first]) != ip)
        ++first;
    int n = 0;
    if (first == rawCount) {
        if (ip != 0 && cap > 0) {
            out[0].addr = ip;
            out[0].module[0] = '\0';
            n = 1;
        }
        return n;
    }
    for (int i = first; i < rawCount && n < cap; ++i) {
        const uintptr_t addr = reinterpret_cast<uintptr_t>(raw[i]);
        if (addr == 0)
            break;
        out[n].addr = addr;
        out[n].module[0] = '\0';
        ++n;
    }
    return n;
}

bool writeCrashLog(const char *path, const char *text, size_t length)
{
    // O_APPEND keeps the reports of earlier crashes, and O_CREAT lets the first one make the file.
    // The folder must already exist.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    writeAll(fd, text, length);
    writeAll(fd, "\n", 1);
    ::close(fd);
    return true;
}

// --- The fatal-signal handler (Linux) ---------------------------------------------------------
//
// Everything the handler touches is prepared by install(): the file path as bytes, the alternate
// stack, the unwinder (the first backtrace() loads libgcc_s) and the time-zone data. The handler
// itself only fills static buffers and writes to descriptors; it never enters Qt, whose logging
// takes the log mutex the faulting thread may hold.

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t AltStackSize = 64 * 1024;

char crashPath[4096];
// Static because this record takes about 33 KB and the text buffer about 41 KB, together more than
// the 64 KiB of AltStackSize on which the handler runs.
ReportData report;
// A frame line needs at most 299 bytes with a 255-byte module name, so 320 per frame leaves slack;
// the extra 1024 bytes cover the heading and the other fixed lines.
char reportText[MaxFrames * 320 + 1024];
// The handler, the signal trampoline and a little slack ahead of the interrupted frame.
void *rawFrames[MaxFrames + 16];
std::atomic<bool> handling{false};

void writeText(int fd, const char *s)
{
    writeAll(fd, s, std::strlen(s));
}

// Instruction and stack pointer of the interrupted code.
void interruptedAt(const ucontext_t *uc, uintptr_t &ip, uintptr_t &sp)
{
#if defined(__x86_64__)
    ip = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    sp = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
    ip = uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
    sp = uintptr_t(uc->uc_mcontext.gregs[REG_ESP]);
#elif defined(__aarch64__)
    ip = uintptr_t(uc->uc_mcontext.pc);
    sp = uintptr_t(uc->uc_mcontext.sp);
#else
#error "crash report: registers of this architecture unknown"
#endif
}

void setModule(Frame &frame)
{
    Dl_info info;
    // On failure the name stays empty, as selectFrames() left it, and the report omits the module
    // part.
    if (dladdr(reinterpret_cast<void *>(frame.addr), &info) == 0 || !info.dli_fname)
        return;
    const char *name = std::strrchr(info.dli_fname, '/');
    name = name ? name + 1 : info.dli_fname;
    // Cuts long names to 255 bytes, leaving one for the terminator.
    const size_t n = std::min(std::strlen(name), sizeof frame.module - 1);
    std::memcpy(frame.module, name, n);
    frame.module[n] = '\0';
}

void onFatalSignal(int sig, siginfo_t *info, void *context)
{
    // The report buffers are shared: a second faulting thread waits for the first to end the
    // process. A second fault on this thread cannot come back here, because every fatal signal
    // is blocked while the handler runs, so the kernel kills the process instead.
    if (handling.exchange(true)) {
        for (;;)
            pause();
    }
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
    uintptr_t ip = 0;
    uintptr_t sp = 0;
    if (uc)
        interruptedAt(uc, ip, sp);

    report.code = codeForSignal(sig, info ? info->si_code : 0,
                                info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, sp);
    report.address = ip;
    report.when = time(nullptr);
    const int rawCount = backtrace(rawFrames, int(sizeof rawFrames / sizeof rawFrames[0]));
    // Must precede the module lookup, which needs the addresses and count set here. Without a
    // context ip is 0 and the stack comes out empty.
    report.count = selectFrames(rawFrames, rawCount, ip, report.frames, MaxFrames);
    for (int i = 0; i < report.count; ++i)
        setModule(report.frames[i]);

    const size_t length = formatCrashReport(reportText, sizeof reportText, report);
    if (writeCrashLog(crashPath, reportText, length)) {
        writeText(STDERR_FILENO, ">>> 崩溃日志已写入: \"");
        writeText(STDERR_FILENO, crashPath);
        writeText(STDERR_FILENO, "\"\n");
    }
    writeText(STDERR_FILENO, "崩溃: A serious error occurred in the program and the crash log has been "
                             "saved. \n Please check. /log/crash_log.txt\n");

    // SA_RESETHAND has restored the default action: the signal, pending until we return, ends
    // the process with its own status (and core dump).
    raise(sig);
}

struct ThreadAltStack
{
    void *mapping = nullptr;
    size_t size = 0;

    ~ThreadAltStack()
    {
        if (!mapping)
            return;
        // The kernel must stop using the stack before its memory is unmapped; otherwise a later
        // signal on this thread would run on freed pages.
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mapping, size);
    }
};

thread_local ThreadAltStack threadAltStack;

} // namespace

bool installThreadAltStack()
{
    stack_t current = {};
    // A stack that is already active is kept, so repeated calls are harmless. threadAltStack is
    // not changed here, so a stack set up elsewhere is never unmapped by its destructor.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return true;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t usable = std::max<size_t>(AltStackSize, size_t(SIGSTKSZ));
    const size_t size = usable + page;
    void *mapping =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    // A guard page below, so that a handler overrunning its stack faults instead of writing on.
    mprotect(mapping, page, PROT_NONE);
    stack_t stack = {};
    // The usable part starts above the guard page. Where stacks grow downwards, an overrun reaches
    // that page first.
    stack.ss_sp = static_cast<char *>(mapping) + page;
    stack.ss_size = usable;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size);
        return false;
    }
    // Ownership passes to the thread's record only once the kernel has accepted the stack; the
    // failure path above unmaps it directly.
    threadAltStack.mapping = mapping;
    threadAltStack.size = size;
    return true;
}

void WorkerThread::run()
{
    // The result is not checked: without the alternate stack the thread still does its work.
    installThreadAltStack();
    QThread::run();
}

bool install(const QString &crashFilePath)
{
#ifdef VOZAVUD_SANITIZED
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
    if (sanitized || qEnvironmentVariableIsSet("VOZAVUD_NO_CRASH_HANDLER"))
        return false;

    const QByteArray path = crashFilePath.toUtf8();
    // The strict comparison leaves room for the terminating zero copied by the + 1, so the longest
    // accepted path has 4095 bytes.
    if (size_t(path.size()) < sizeof crashPath)
        std::memcpy(crashPath, path.constData(), size_t(path.size()) + 1);
    else
        crashPath[0] = '\0'; // too long to open: the report is lost, the notice still shown
    installThreadAltStack();

    void *warmUp[4];
    backtrace(warmUp, 4);
    tzset();
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);

    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    // SA_SIGINFO supplies the fault address and the saved registers. SA_ONSTACK moves the handler
    // to the alternate stack; after an overflow the normal one has no room left for it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // The mask must be complete before the next loop, since sigaction() copies it at each
    // registration.
    for (int sig : FatalSignals)
        sigaddset(&action.sa_mask, sig);
    for (int sig : FatalSignals)
        sigaction(sig, &action, nullptr);
    return true;
}

} // namespace crash
