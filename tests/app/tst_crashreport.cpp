/*
 * Checks crash reporting in two ways: by direct calls with made-up data, and by starting a helper
 * program that really crashes. The direct tests fill a report structure, format it and compare the
 * text by line position, and they also feed in signal details, raw backtraces and log text. The
 * process tests copy the helper into a temporary folder, run it there, then read its exit state,
 * its output and log/crash_log.txt. One parser walks that log report by report, moving a shared
 * line index forward, so reports must be checked in file order.
 */
#include "diagnostics/CrashReport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>

namespace {

const QString Header = QStringLiteral("========== 程序崩溃报告 ==========");
const QString StackRuler = QStringLiteral("========== 调用堆栈 (Call Stack) ==========");
const QString ClosingRuler = QStringLiteral("========================================");
// Group 1 is the frame number, group 2 the address without 0x, group 4 the module name. The module
// part is optional, and group 4 is then empty. A name containing a slash does not match, so a full
// path in place of a bare file name fails the test.
const QRegularExpression
    FrameLine(QStringLiteral("^\\[(\\d{2,})\\] 地址: 0x([0-9a-f]+)( \\(module: ([^/)]+)\\))?$"));
// The fields have fixed width and run from year to second, so comparing two captured times as
// plain strings also orders them in time.
const QRegularExpression TimeLine(QStringLiteral("^时间: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)$"));
const QRegularExpression AddressLine(QStringLiteral("^Exception occurrence address: 0x([0-9a-f]+)$"));

// Builds a report whose frame addresses rise by 0x10 from the given address: 0x1000 gives 0x1000,
// 0x1010, 0x1020. The count is stored as passed, while the fill loop stops at the end of the
// array.
std::unique_ptr<crash::ReportData> newReport(uint32_t code, uintptr_t address, int frames)
{
    auto data = std::make_unique<crash::ReportData>();
    // Zeroing leaves every module name empty, and later gives a terminator to any shorter name
    // copied in without one.
    std::memset(data.get(), 0, sizeof *data);
    data->code = code;
    data->address = address;
    data->when = time_t(1741352645); // a fixed moment; its local text is computed by Qt below
    data->count = frames;
    for (int i = 0; i < frames && i < crash::MaxFrames; ++i)
        data->frames[i].addr = address + uintptr_t(i) * 0x10;
    return data;
}

QString format(const crash::ReportData &data)
{
    // Static storage keeps 64 KiB off the stack. Each call overwrites it, which does no harm
    // because the returned QString holds its own copy.
    static char buf[64 * 1024];
    // The returned byte count sets the length of the text, so the buffer needs no terminating
    // zero.
    const size_t n = crash::formatCrashReport(buf, sizeof buf, data);
    return QString::fromUtf8(buf, int(n));
}

// Qt does the conversion in the local time zone, which keeps the expected text right wherever the
// test runs and independent of the formatter's own conversion.
QString localTimeText(time_t when)
{
    return QDateTime::fromSecsSinceEpoch(qint64(when)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The defaults describe a run that never happened: normal exit, code -1, no output. If the helper
// cannot be copied, callers get this value and their checks on output or exit status fail.
struct HelperRun
{
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One frame line read back from a log. The address stays as hex text without 0x, and the module is
// empty if the line named none.
struct ParsedFrame
{
    int number;
    QString address;
    QString module;
};

} // namespace

class tst_CrashReport : public QObject
{
    Q_OBJECT

private:
    // Qt Test runs private slots as tests, so these helpers sit in a plain private section. A slot
    // ending in _data supplies the rows for the test of the same name.
    HelperRun runHelper(const QString &appDir, const QString &mode, bool handlerOff = false);
    QString copyHelper(const QString &appDir);
    void checkReport(const QStringList &lines, int &at, const QString &code, const QString &errorLine,
                     const QString &before, const QString &after, QList<ParsedFrame> &frames);

private slots:
    void wholeReport();
    void errorLines_data();
    void errorLines();
    void frameNumbering();
    void moduleParts_data();
    void moduleParts();
    void frameCountOutOfRange_data();
    void frameCountOutOfRange();
    void stopsAtCapacity();
    void signalCodes_data();
    void signalCodes();
    void framesFromInterruptedContext_data();
    void framesFromInterruptedContext();
    void crashFileAppendsWithBlankLine();

    void crashingHelper_data();
    void crashingHelper();
    void helperWithoutLogFolder();
    void helperWithHandlerSwitchedOff();
};

void tst_CrashReport::wholeReport()
{
    auto data = newReport(crash::AccessViolation, 0x401a2b, 2);
    std::strcpy(data->frames[0].module, "VozaVUDTesterTool");
    std::strcpy(data->frames[1].module, "libc.so.6");
    const QString expected = Header + "\n" + "时间: " + localTimeText(data->when) + "\n" +
                             "异常代码: 0xc0000005\n" + "error：Memory access violation\n" +
                             "Exception occurrence address: 0x401a2b\n" + "\n" + StackRuler + "\n" +
                             "[00] 地址: 0x401a2b (module: VozaVUDTesterTool)\n" +
                             "[01] 地址: 0x401a3b (module: libc.so.6)\n" + ClosingRuler + "\n";
    QCOMPARE(format(*data), expected);
}

void tst_CrashReport::errorLines_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("codeLine");
    QTest::addColumn<QString>("errorLine");
    // The first error line has a full-width colon.
    QTest::newRow("access violation") << uint(0xC0000005) << "异常代码: 0xc0000005"
                                      << "error：Memory access violation";
    QTest::newRow("integer division") << uint(0xC0000094) << "异常代码: 0xc0000094"
                                      << "error: Dividing an integer by zero";
    QTest::newRow("stack overflow") << uint(0xC00000FD) << "异常代码: 0xc00000fd"
                                    << "error: Stack overflow";
    QTest::newRow("illegal instruction") << uint(0xC000001D) << "异常代码: 0xc000001d"
                                         << "error: disable instruction";
    QTest::newRow("breakpoint") << uint(0x80000003) << "异常代码: 0x80000003"
                                << "error: Unknown anomaly";
    // Codes are printed as lowercase hex without padding, so signal 6 becomes 0x6 rather than
    // eight digits. A code with no text of its own still appears in full above the general error
    // line.
    QTest::newRow("abort signal") << uint(SIGABRT) << "异常代码: 0x6"
                                  << "error: Unknown anomaly";
    QTest::newRow("zero") << uint(0) << "异常代码: 0x0"
                          << "error: Unknown anomaly";
}

void tst_CrashReport::errorLines()
{
    QFETCH(uint, code);
    QFETCH(QString, codeLine);
    QFETCH(QString, errorLine);
    const QStringList lines = format(*newReport(code, 0xdeadbeef, 0)).split('\n');
    // value() yields an empty string past the end, so a report that is too short fails the
    // comparison instead of stopping on an index assertion.
    QCOMPARE(lines.value(2), codeLine);
    QCOMPARE(lines.value(3), errorLine);
    QCOMPARE(lines.value(4), QStringLiteral("Exception occurrence address: 0xdeadbeef"));
    // No frames: the two rulers follow each other.
    QCOMPARE(lines.value(6), StackRuler);
    QCOMPARE(lines.value(7), ClosingRuler);
    // Seven heading lines, no frames, the closing ruler, and the empty piece that split() leaves
    // after the last line feed: 7 + 0 + 2 = 9.
    QCOMPARE(lines.size(), 9);
}

void tst_CrashReport::frameNumbering()
{
    auto data = newReport(crash::AccessViolation, 0x1000, crash::MaxFrames);
    // The largest address checks that all sixteen hex digits are printed. Slot 127 has to be the
    // last one, since the closing ruler is expected right after it.
    data->frames[127].addr = UINTPTR_MAX;
    const QStringList lines = format(*data).split('\n');
    QCOMPARE(lines.size(), 7 + crash::MaxFrames + 2);
    QCOMPARE(lines[7], QStringLiteral("[00] 地址: 0x1000"));
    QCOMPARE(lines[7 + 9], QStringLiteral("[09] 地址: 0x1090"));
    QCOMPARE(lines[7 + 10], QStringLiteral("[10] 地址: 0x10a0"));
    // Frame 99 lies 99 * 0x10 = 0x630 above the start, giving 0x1630. Numbers are padded to two
    // digits only, so the next frame simply widens to [100].
    QCOMPARE(lines[7 + 99], QStringLiteral("[99] 地址: 0x1630"));
    QCOMPARE(lines[7 + 100], QStringLiteral("[100] 地址: 0x1640"));
    QCOMPARE(lines[7 + 127], QStringLiteral("[127] 地址: 0xffffffffffffffff"));
    QCOMPARE(lines[7 + 128], ClosingRuler);
}

void tst_CrashReport::moduleParts_data()
{
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<QString>("line");
    QTest::newRow("outside every module") << QByteArray() << "[00] 地址: 0x2a";
    QTest::newRow("executable") << QByteArray("VozaVUDTesterTool")
                                << "[00] 地址: 0x2a (module: VozaVUDTesterTool)";
    QTest::newRow("library") << QByteArray("libQt5Core.so.5") << "[00] 地址: 0x2a (module: libQt5Core.so.5)";
    // A name filling the whole field without a terminator is still bounded by the field.
    QTest::newRow("unterminated") << QByteArray(256, 'm')
                                  << "[00] 地址: 0x2a (module: " + QString(256, 'm') + ")";
}

void tst_CrashReport::moduleParts()
{
    QFETCH(QByteArray, module);
    QFETCH(QString, line);
    auto data = newReport(crash::AccessViolation, 0x2a, 2);
    // Copies the bytes without a terminator. The 256-byte row therefore leaves no zero in the
    // field, while shorter names end at the zeros set by newReport.
    std::memcpy(data->frames[0].module, module.constData(), size_t(module.size()));
    // A named second frame shows whether reading the first name runs on into the following frame.
    // Its address is 0x2a + 0x10 = 0x3a.
    std::strcpy(data->frames[1].module, "next");
    const QStringList lines = format(*data).split('\n');
    QCOMPARE(lines.value(7), line);
    QCOMPARE(lines.value(8), QStringLiteral("[01] 地址: 0x3a (module: next)"));
}

void tst_CrashReport::frameCountOutOfRange_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("printed");
    QTest::newRow("negative") << -1 << 0;
    QTest::newRow("beyond the array") << 1000 << crash::MaxFrames;
}

void tst_CrashReport::frameCountOutOfRange()
{
    QFETCH(int, count);
    QFETCH(int, printed);
    auto data = newReport(crash::AccessViolation, 0x10, crash::MaxFrames);
    // All slots were filled first, so the count is the only bad value. -1 must print no frames,
    // giving 9 lines, and 1000 must print just the frames the array holds.
    data->count = count;
    const QStringList lines = format(*data).split('\n');
    QCOMPARE(lines.size(), 7 + printed + 2);
    QCOMPARE(lines[7 + printed], ClosingRuler);
}

// A report cut off by a small buffer must be an exact prefix of the full one. The result is the
// number of bytes written, not the length the whole report would need.
void tst_CrashReport::stopsAtCapacity()
{
    auto data = newReport(crash::StackOverflow, 0x7f0012345678, 40);
    const QByteArray full = format(*data).toUtf8();
    // 37 falls inside the first line, which takes 40 bytes in UTF-8 because each of its six
    // Chinese characters takes three. The last capacity equals the full length, so no spare byte
    // for a terminator may be demanded.
    for (size_t cap : {size_t(0), size_t(1), size_t(37), size_t(full.size() - 1), size_t(full.size())}) {
        // Sixteen marker bytes follow the permitted capacity. A write past the limit changes one
        // of them, and the last comparison below notices it.
        QByteArray buf(int(cap) + 16, '#');
        const size_t n = crash::formatCrashReport(buf.data(), cap, *data);
        QCOMPARE(n, cap);
        QCOMPARE(buf.left(int(cap)), full.left(int(cap)));
        QCOMPARE(buf.mid(int(cap)), QByteArray(16, '#'));
    }
}

void tst_CrashReport::signalCodes_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<int>("siCode");
    QTest::addColumn<quintptr>("fault");
    QTest::addColumn<quintptr>("sp");
    QTest::addColumn<uint>("code");
    // The rows place the fault relative to this value. A segmentation fault up to 0x10000 bytes
    // away on either side counts as stack overflow; at sp - 0x10001 it is an ordinary access
    // violation.
    const quintptr sp = 0x7ffc00100000;
    QTest::newRow("null dereference") << SIGSEGV << int(SEGV_MAPERR) << quintptr(0) << sp << uint(0xC0000005);
    QTest::newRow("just below the stack pointer")
        << SIGSEGV << int(SEGV_MAPERR) << quintptr(sp - 8) << sp << uint(0xC00000FD);
    QTest::newRow("64 KiB below") << SIGSEGV << int(SEGV_ACCERR) << quintptr(sp - 0x10000) << sp
                                  << uint(0xC00000FD);
    QTest::newRow("64 KiB above") << SIGSEGV << int(SEGV_ACCERR) << quintptr(sp + 0x10000) << sp
                                  << uint(0xC00000FD);
    QTest::newRow("one byte further")
        << SIGSEGV << int(SEGV_ACCERR) << quintptr(sp - 0x10001) << sp << uint(0xC0000005);
    // Eight bytes below the stack pointer would be a stack overflow for SIGSEGV, so this row shows
    // that nearness does not count for SIGBUS.
    QTest::newRow("bus error") << SIGBUS << int(BUS_ADRERR) << quintptr(sp - 8) << sp << uint(0xC0000005);
    QTest::newRow("integer division")
        << SIGFPE << int(FPE_INTDIV) << quintptr(0x401000) << sp << uint(0xC0000094);
    // Only the integer division code is translated. Other SIGFPE causes keep the bare signal
    // number as their code, as SIGABRT does.
    QTest::newRow("float division") << SIGFPE << int(FPE_FLTDIV) << quintptr(0x401000) << sp << uint(SIGFPE);
    QTest::newRow("illegal instruction")
        << SIGILL << int(ILL_ILLOPN) << quintptr(0x401000) << sp << uint(0xC000001D);
    QTest::newRow("abort") << SIGABRT << int(SI_TKILL) << quintptr(sp) << sp << uint(SIGABRT);
}

void tst_CrashReport::signalCodes()
{
    QFETCH(int, sig);
    QFETCH(int, siCode);
    QFETCH(quintptr, fault);
    QFETCH(quintptr, sp);
    QFETCH(uint, code);
    QCOMPARE(uint(crash::codeForSignal(sig, siCode, fault, sp)), code);
}

void tst_CrashReport::framesFromInterruptedContext_data()
{
    QTest::addColumn<QList<quintptr>>("raw");
    QTest::addColumn<quintptr>("ip");
    QTest::addColumn<QList<quintptr>>("frames");
    QTest::newRow("handler and trampoline dropped")
        << QList<quintptr>{0x11, 0x22, 0x500, 0x600, 0x700} << quintptr(0x500)
        << QList<quintptr>{0x500, 0x600, 0x700};
    QTest::newRow("ip found twice, first taken") << QList<quintptr>{0x11, 0x500, 0x500, 0x600}
                                                 << quintptr(0x500) << QList<quintptr>{0x500, 0x500, 0x600};
    QTest::newRow("stops at a zero address")
        << QList<quintptr>{0x11, 0x500, 0x600, 0, 0x700} << quintptr(0x500) << QList<quintptr>{0x500, 0x600};
    // When the interrupted address is missing from the backtrace, the handler's own frames cannot
    // be told from the rest, so the result is that single address. An empty backtrace gives the
    // same.
    QTest::newRow("ip not among them")
        << QList<quintptr>{0x11, 0x22, 0x33} << quintptr(0x500) << QList<quintptr>{0x500};
    QTest::newRow("empty backtrace") << QList<quintptr>{} << quintptr(0x500) << QList<quintptr>{0x500};
    QTest::newRow("no ip") << QList<quintptr>{0x11} << quintptr(0) << QList<quintptr>{};
    QList<quintptr> deep{0x11, 0x22};
    QList<quintptr> kept;
    // Two leading entries are dropped and 140 remain, more than the array holds. The kept ones run
    // from 0x1000 up to 0x1000 + MaxFrames - 1.
    for (int i = 0; i < 140; ++i) {
        deep << quintptr(0x1000 + i);
        if (i < crash::MaxFrames)
            kept << quintptr(0x1000 + i);
    }
    QTest::newRow("capped at the frame array") << deep << quintptr(0x1000) << kept;
}

void tst_CrashReport::framesFromInterruptedContext()
{
    QFETCH(QList<quintptr>, raw);
    QFETCH(quintptr, ip);
    QFETCH(QList<quintptr>, frames);
    QVector<void *> pointers;
    for (quintptr a : raw)
        pointers << reinterpret_cast<void *>(a);
    auto data = newReport(0, 0, 0);
    // Selection reuses a frame that already has a name. The name must be cleared, or the new
    // address would be reported under the old module.
    std::strcpy(data->frames[0].module, "stale");
    const int n = crash::selectFrames(pointers.data(), pointers.size(), ip, data->frames, crash::MaxFrames);
    QList<quintptr> got;
    for (int i = 0; i < n; ++i) {
        got << data->frames[i].addr;
        QCOMPARE(data->frames[i].module[0], '\0');
    }
    QCOMPARE(got, frames);
}

void tst_CrashReport::crashFileAppendsWithBlankLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("crash_log.txt")));
    QVERIFY(crash::writeCrashLog(path.constData(), "first\n", 6));
    // The length counts bytes: three for the character in UTF-8 and one for the line feed. The
    // empty line after each text comes from the writer, not from the text passed in.
    QVERIFY(crash::writeCrashLog(path.constData(), "二\n", 4));
    QFile file(QString::fromUtf8(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("first\n\n二\n\n"));
    QCOMPARE(int(file.permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner)),
             int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // The log folder does not exist here. The writer must return false and must not create the
    // folder or file itself.
    const QByteArray missing = QFile::encodeName(dir.filePath(QStringLiteral("log/crash_log.txt")));
    QVERIFY(!crash::writeCrashLog(missing.constData(), "lost\n", 5));
    QVERIFY(!QFile::exists(QString::fromUtf8(missing)));
}

QString tst_CrashReport::copyHelper(const QString &appDir)
{
    const QString target = appDir + QStringLiteral("/crash_helper");
    // QFile::copy refuses to overwrite, so a copy left by an earlier run in the same folder is
    // reused. An empty result means that copying failed.
    if (!QFile::exists(target) && !QFile::copy(QStringLiteral(CRASH_HELPER_PATH), target))
        return QString();
    return target;
}

HelperRun tst_CrashReport::runHelper(const QString &appDir, const QString &mode, bool handlerOff)
{
    HelperRun run;
    const QString program = copyHelper(appDir);
    if (program.isEmpty())
        return run;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from the surrounding environment would switch the handler off in every
    // run, so it is removed first and set only on request.
    env.remove(QStringLiteral("VOZAVUD_NO_CRASH_HANDLER"));
    if (handlerOff)
        env.insert(QStringLiteral("VOZAVUD_NO_CRASH_HANDLER"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    // The program file and the working directory share one folder, the one under which the tests
    // look for log/crash_log.txt.
    process.setWorkingDirectory(appDir);
    process.start(program, {mode});
    if (!process.waitForFinished(30000)) {
        // A killed process also counts as crashed, but its exit code is then SIGKILL's number, so
        // the callers' comparison with the expected signal still fails. The second wait lets
        // QProcess collect that state.
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Checks one report starting at line index at and leaves at on the first line after its separating
// empty line. A failed check returns from this function only, so the caller must ask Qt Test
// whether to go on.
void tst_CrashReport::checkReport(const QStringList &lines, int &at, const QString &code,
                                  const QString &errorLine, const QString &before, const QString &after,
                                  QList<ParsedFrame> &frames)
{
    frames.clear();
    // The shortest accepted report has seven heading lines, one frame, the closing ruler and the
    // separator, ten in all. This check also covers the direct indexing below.
    QVERIFY2(lines.size() >= at + 10, qPrintable(QStringLiteral("report at line %1 too short").arg(at)));
    QCOMPARE(lines[at], Header);
    const QRegularExpressionMatch time = TimeLine.match(lines[at + 1]);
    QVERIFY2(time.hasMatch(), qPrintable(lines[at + 1]));
    QVERIFY2(time.captured(1) >= before && time.captured(1) <= after, qPrintable(lines[at + 1]));
    QCOMPARE(lines[at + 2], QStringLiteral("异常代码: 0x") + code);
    QCOMPARE(lines[at + 3], errorLine);
    const QRegularExpressionMatch address = AddressLine.match(lines[at + 4]);
    QVERIFY2(address.hasMatch(), qPrintable(lines[at + 4]));
    QCOMPARE(lines[at + 5], QString());
    QCOMPARE(lines[at + 6], StackRuler);
    at += 7;
    while (at < lines.size() && lines[at] != ClosingRuler) {
        const QRegularExpressionMatch frame = FrameLine.match(lines[at]);
        QVERIFY2(frame.hasMatch(), qPrintable(lines[at]));
        // The list size before appending is the number expected next, so a gap, a repeat or a
        // start other than 0 fails.
        QCOMPARE(frame.captured(1).toInt(), frames.size());
        QVERIFY(frame.captured(1).size() >= 2);
        frames.append({frame.captured(1).toInt(), frame.captured(2), frame.captured(4)});
        ++at;
    }
    QVERIFY2(at < lines.size(), "closing ruler missing");
    QVERIFY(!frames.isEmpty());
    // The walk starts at the faulting instruction.
    QCOMPARE(frames[0].address, address.captured(1));
    ++at;
    // The empty line that separates reports.
    QCOMPARE(lines.value(at), QString());
    ++at;
}

void tst_CrashReport::crashingHelper_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("sig");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("errorLine");
    QTest::addColumn<QString>("firstModule");
    QTest::addColumn<bool>("deep"); // more frames than the report holds
    QTest::newRow("null dereference") << "segv" << SIGSEGV << "c0000005"
                                      << "error：Memory access violation"
                                      << "crash_helper" << false;
    QTest::newRow("integer division by zero") << "div0" << SIGFPE << "c0000094"
                                              << "error: Dividing an integer by zero"
                                              << "crash_helper" << false;
    // This row shares SIGSEGV with the null dereference and differs only in the code, which shows
    // that the handler classifies the fault in a live process too.
    QTest::newRow("stack overflow") << "overflow" << SIGSEGV << "c00000fd"
                                    << "error: Stack overflow"
                                    << "crash_helper" << true;
    // On Linux an alternate signal stack belongs to a single thread. A handler that survives
    // overflow on the main thread proves nothing about workers, hence the separate rows.
    QTest::newRow("stack overflow in a worker") << "thread-overflow" << SIGSEGV << "c00000fd"
                                                << "error: Stack overflow"
                                                << "crash_helper" << true;
    QTest::newRow("stack overflow in the program's worker thread")
        << "worker-thread-overflow" << SIGSEGV << "c00000fd"
        << "error: Stack overflow"
        << "crash_helper" << true;
    QTest::newRow("illegal instruction") << "ill" << SIGILL << "c000001d"
                                         << "error: disable instruction"
                                         << "crash_helper" << false;
    // The signal is raised inside the C library, so the first frame belongs to libc rather than to
    // the helper.
    QTest::newRow("abort") << "abort" << SIGABRT << "6"
                           << "error: Unknown anomaly"
                           << "libc.so.6" << false;
}

void tst_CrashReport::crashingHelper()
{
    QFETCH(QString, mode);
    QFETCH(int, sig);
    QFETCH(QString, code);
    QFETCH(QString, errorLine);
    QFETCH(QString, firstModule);
    QFETCH(bool, deep);

    QTemporaryDir appDir;
    QVERIFY(appDir.isValid());
    QVERIFY(QDir(appDir.path()).mkpath(QStringLiteral("log")));
    const QString crashFile = appDir.filePath(QStringLiteral("log/crash_log.txt"));
    const QString timeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

    // Taken once before both runs and once after them, these bounds hold for both reports. They
    // are inclusive because times are cut to whole seconds.
    const QString before = QDateTime::currentDateTime().toString(timeFormat);
    // Both runs use the same folder, so the second must append to the log of the first; the loop
    // further down expects two reports.
    for (int run = 0; run < 2; ++run) {
        const HelperRun result = runHelper(appDir.path(), mode);
        if (result.out.startsWith("handler: no"))
            QSKIP("the crash handler stands aside in this build (sanitizers)");
        QVERIFY2(result.out.startsWith("handler: yes"), result.out.constData());
        QCOMPARE(result.status, QProcess::CrashExit);
        // For a process ended by a signal, QProcess gives the signal number here. The handler must
        // therefore let the original signal end the process after writing its report.
        QCOMPARE(result.exitCode, sig);
        const QString err = QString::fromUtf8(result.err);
        QVERIFY2(err.contains(QStringLiteral(">>> 崩溃日志已写入: \"%1\"").arg(crashFile)), qPrintable(err));
        QVERIFY2(
            err.contains(QStringLiteral("崩溃: A serious error occurred in the program and the crash log "
                                        "has been saved. \n Please check. /log/crash_log.txt\n")),
            qPrintable(err));
    }
    const QString after = QDateTime::currentDateTime().toString(timeFormat);

    QFile file(crashFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    int at = 0;
    QList<ParsedFrame> frames;
    for (int report = 0; report < 2; ++report) {
        checkReport(lines, at, code, errorLine, before, after, frames);
        // Without this return, a failure inside checkReport would let the code below index into a
        // frame list that may be empty.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(frames[0].module, firstModule);
        // Deep recursion fills the frame array before the walk reaches the program's start, so a
        // full array is expected and the search for libc is left out.
        if (deep) {
            QCOMPARE(frames.size(), crash::MaxFrames);
            continue;
        }
        // The walk goes on past the faulting function into the C library that started the
        // program.
        QVERIFY2(std::any_of(frames.begin() + 1, frames.end(),
                             [](const ParsedFrame &f) { return f.module == QLatin1String("libc.so.6"); }),
                 qPrintable(lines.join('\n')));
    }
    // Only the final line feed is left.
    QCOMPARE(at, lines.size() - 1);
    QCOMPARE(lines.last(), QString());
}

// With no log folder, the process must still die from its own signal, and the message that names a
// written log must not appear.
void tst_CrashReport::helperWithoutLogFolder()
{
    QTemporaryDir appDir;
    QVERIFY(appDir.isValid());
    const HelperRun result = runHelper(appDir.path(), QStringLiteral("segv"));
    if (result.out.startsWith("handler: no"))
        QSKIP("the crash handler stands aside in this build (sanitizers)");
    QCOMPARE(result.status, QProcess::CrashExit);
    QCOMPARE(result.exitCode, SIGSEGV);
    // The report is lost, the notice is shown all the same.
    const QString err = QString::fromUtf8(result.err);
    QVERIFY2(!err.contains(QStringLiteral(">>>")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("崩溃: A serious error occurred")), qPrintable(err));
    QVERIFY(!QFile::exists(appDir.filePath(QStringLiteral("log/crash_log.txt"))));
}

void tst_CrashReport::helperWithHandlerSwitchedOff()
{
    QTemporaryDir appDir;
    QVERIFY(appDir.isValid());
    // The folder is created so that a missing log file can only mean the handler did not write
    // one, not that it had nowhere to write.
    QVERIFY(QDir(appDir.path()).mkpath(QStringLiteral("log")));
    // The division error must end the process by the system's default action. No skip is needed,
    // because a build without the handler prints the same first line.
    const HelperRun result = runHelper(appDir.path(), QStringLiteral("div0"), true);
    QVERIFY2(result.out.startsWith("handler: no"), result.out.constData());
    QCOMPARE(result.status, QProcess::CrashExit);
    QCOMPARE(result.exitCode, SIGFPE);
    QVERIFY(!QFile::exists(appDir.filePath(QStringLiteral("log/crash_log.txt"))));
}

// Runs the tests under QCoreApplication, so no display is needed. The moc file is included
// afterwards because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(tst_CrashReport)
#include "tst_crashreport.moc"
