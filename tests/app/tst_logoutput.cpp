/*
 * Drives one shared log writer through its public calls and then inspects the files it leaves on
 * disk. Before each test, init() gives the writer an empty temporary folder and a clock that reads
 * m_now, so a test moves time by assigning that member. Tests then call openLogFile(),
 * handleMessage() or removeOldLogs() and read the result back with lines(), file sizes and
 * existence checks. The writer is a singleton that outlives each test, so cleanup() has to undo
 * the clock, age lookup, folder limit and open file. Messages about removed files are announced
 * with expectDebug() before the call that causes them.
 */
#include "diagnostics/LogOutPut.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <climits>
#include <memory>
#include <unistd.h>

namespace {

// A file is full from this size on: 5,242,879 bytes still accepts a line, 5,242,880 does not.
constexpr qint64 Full = 0x4FFFFF + 1; // 5,242,880 bytes: the smallest full file
// Marks a data row whose file has no known age. It is compared before any date arithmetic, so it
// never acts as an offset in seconds.
constexpr int NoAge = INT_MIN;
// Exactly what handleMessage() writes for "open" at the time set by init(). Its 35 bytes, CR LF
// included, enter the folder total in the limit test.
const QByteArray OpenLine = "[2025-03-07 13:04:05] Debug: open\r\n";

// Left at its defaults because the expected lines carry no file, function or line number. The
// writer threads share it, which works as long as it is not modified.
QMessageLogContext noContext;

// The debug line the code under test must write, seen by the test's own message handler.
void expectDebug(const QString &line)
{
    // The text is escaped because it holds regular expression characters such as "." and "-", and
    // the anchors demand the whole line. Qt Test also fails the test if the message never arrives,
    // so this call is an expectation and not just a filter.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(line) + '$'));
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row of a
// data-driven one, so every row starts with an empty folder.
class tst_LogOutPut : public QObject
{
    Q_OBJECT

private:
    // The same object in every test: whatever a test sets on it stays set until cleanup() or the
    // next init() changes it.
    LogOutPut *log() { return LogOutPut::instance(); }
    // Needs a live m_dir, so it may be used only between init() and the reset at the end of
    // cleanup().
    QString logDir() const { return m_dir->filePath(QStringLiteral("log")); }
    QString logPath(const QString &name) const { return logDir() + QLatin1Char('/') + name; }
    // Leaves the log without an open file (opening fails in a folder that does not exist).
    void closeLog();
    static QList<QByteArray> lines(const QString &path);
    static bool makeFile(const QString &path, qint64 size, const QDateTime &modified = QDateTime());

    std::unique_ptr<QTemporaryDir> m_dir;
    // The writer's idea of now. The clock lambda reads it on each call, so an assignment takes
    // effect from the next message on.
    QDateTime m_now;

private slots:
    void init();
    void cleanup();

    void lineFormat_data();
    void lineFormat();
    void installOpensTheDaysFileAndHandler();
    void openPicksFirstFileNotFull_data();
    void openPicksFirstFileNotFull();
    void sizeTestedBeforeEachLine();
    void midnightOpensTheNewDaysFile();
    void unopenableFileOnlyEchoes();
    void concurrentWriters();

    void purgeByAge_data();
    void purgeByAge();
    void purgeNeverRemovesTheOpenFile();
    void ageTime_data();
    void ageTime();
    void purgeWithoutBirthTimeUsesModification();
    void purgeFailureKeepsPermissions();
    void folderLimitRemovesLeastRecentlyWritten_data();
    void folderLimitRemovesLeastRecentlyWritten();
    void newFileKeepsTheFolderWithinLimit();
};

void tst_LogOutPut::closeLog()
{
    // The failed opening is what drops the current file, so the folder has to change first. The
    // real folder is set again afterwards but nothing is opened in it, which leaves the opening to
    // the test.
    log()->setLogFolder(m_dir->filePath(QStringLiteral("no such folder")));
    log()->openLogFile();
    log()->setLogFolder(logDir());
}

// Returns the file's lines without their "\n" but with the "\r" before it, which is why expected
// lines in the tests end in "\r". A file that cannot be opened gives an empty list, just like an
// empty file.
QList<QByteArray> tst_LogOutPut::lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = file.readAll();
    // Skip a sparse prefix made by the test.
    const int text = all.lastIndexOf('\0');
    // With 5,242,879 zero bytes followed by one log line, the text starts right after the last
    // zero byte. A file of zeros alone leaves nothing, and ends as an empty list below.
    if (text >= 0)
        all = all.mid(text + 1);
    // A file ending in "\n" splits into one extra empty piece, which is dropped so that the list
    // size equals the number of written lines.
    QList<QByteArray> result = all.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Creates or empties the file and gives it the wanted size without writing data. The time is set
// last because resizing would change it again. An invalid date leaves the modification time alone,
// and the first failing step makes the result false.
bool tst_LogOutPut::makeFile(const QString &path, qint64 size, const QDateTime &modified)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size)
           && (!modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime));
}

void tst_LogOutPut::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("log")));
    m_now = QDateTime(QDate(2025, 3, 7), QTime(13, 4, 5));
    // Captures this and not a copy of the time, so later changes of m_now are seen. cleanup() must
    // remove it, because the writer lives longer than the test object's use of it.
    log()->setClock([this] { return m_now; });
    log()->setAgeLookup(nullptr);
    // Comes after the folder exists, since it also points the writer at the new log folder and
    // drops any file still open from before.
    closeLog();
}

void tst_LogOutPut::cleanup()
{
    // The file has to be released before the temporary folder is deleted, and closeLog() still
    // needs m_dir, so m_dir is reset last.
    closeLog();
    log()->setClock(nullptr);
    log()->setAgeLookup(nullptr);
    log()->setFolderLimit(LogOutPut::DefaultFolderLimit);
    m_dir.reset();
}

void tst_LogOutPut::lineFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("debug") << int(QtDebugMsg) << "HID stage=open result: 27"
                           << QByteArray("[2025-03-07 13:04:05] Debug: HID stage=open result: 27\r");
    QTest::newRow("info") << int(QtInfoMsg) << "x" << QByteArray("[2025-03-07 13:04:05] Info: x\r");
    QTest::newRow("warning") << int(QtWarningMsg) << "x" << QByteArray("[2025-03-07 13:04:05] Warning: x\r");
    QTest::newRow("critical") << int(QtCriticalMsg) << "x"
                              << QByteArray("[2025-03-07 13:04:05] Critical: x\r");
    QTest::newRow("fatal") << int(QtFatalMsg) << "x" << QByteArray("[2025-03-07 13:04:05] Fatal: x\r");
    // 42 matches no QtMsgType value, so this row reaches the fallback name for a level.
    QTest::newRow("unknown level") << 42 << "x" << QByteArray("[2025-03-07 13:04:05] Unknown: x\r");
    // These are the place markers of QString::arg(). If the message were inserted first and
    // further arguments filled in afterwards, "%1" in the user's text would be replaced.
    QTest::newRow("percent sequences kept") << int(QtDebugMsg) << "%1 %2 %3 %4 100%"
                                            << QByteArray("[2025-03-07 13:04:05] Debug: %1 %2 %3 %4 100%\r");
    QTest::newRow("chinese as UTF-8") << int(QtDebugMsg) << "运行日志"
                                      << QByteArray("[2025-03-07 13:04:05] Debug: \xe8\xbf\x90\xe8\xa1\x8c"
                                                    "\xe6\x97\xa5\xe5\xbf\x97\r");
}

void tst_LogOutPut::lineFormat()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QByteArray, line);
    log()->openLogFile();
    QCOMPARE(log()->currentFileName(), logPath(QStringLiteral("2025-03-07_log.txt")));
    log()->handleMessage(QtMsgType(type), noContext, message);
    // A second message shows that the first ended its line and that writing appends.
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("second"));
    QCOMPARE(lines(log()->currentFileName()),
             (QList<QByteArray>{line, "[2025-03-07 13:04:05] Debug: second\r"}));
}

void tst_LogOutPut::installOpensTheDaysFileAndHandler()
{
    QVERIFY(QDir(logDir()).removeRecursively());
    // Announced before the handler is installed, so only the previous handler sees it.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^\"运行日志文件夹创建成功：.*/log\"$")));
    // Installing a null handler is the way to learn the current one, as the call returns the
    // handler it replaces. It is put back at once so that the folder message still reaches the
    // test's handler.
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(previous);

    log()->installMessageHandler();
    // Goes through Qt's own logging, unlike the direct handleMessage() calls elsewhere, and so
    // proves that the handler is really installed. The "%1" arrives as data and must come out
    // unchanged.
    qWarning("ratio %s", "100%1");
    // Restored before the checks, so that later output no longer runs through the log writer.
    qInstallMessageHandler(previous);

    QVERIFY(QFileInfo(logDir()).isDir());
    QCOMPARE(lines(logPath(QStringLiteral("2025-03-07_log.txt"))),
             (QList<QByteArray>{
                 "[2025-03-07 13:04:05] Info: -------------------日志输出模块创建成功-------------------\r",
                 "[2025-03-07 13:04:05] Warning: ratio 100%1\r"}));
}

void tst_LogOutPut::openPicksFirstFileNotFull_data()
{
    QTest::addColumn<QList<qint64>>("sizes"); // of _log.txt, _log_1.txt, ...; -1 = missing
    QTest::addColumn<QString>("expected");
    QTest::newRow("no file yet") << QList<qint64>{} << "2025-03-07_log.txt";
    QTest::newRow("one byte short of full") << QList<qint64>{Full - 1} << "2025-03-07_log.txt";
    // At exactly 5,242,880 bytes the unnumbered file is passed over, while the row above, one byte
    // smaller, still uses it.
    QTest::newRow("first full") << QList<qint64>{Full} << "2025-03-07_log_1.txt";
    QTest::newRow("both full") << QList<qint64>{Full, Full} << "2025-03-07_log_2.txt";
    QTest::newRow("first full, continuation not") << QList<qint64>{Full, Full - 1} << "2025-03-07_log_1.txt";
    // Numbering restarts from the unnumbered file every time.
    QTest::newRow("continuation full, first not") << QList<qint64>{10, Full} << "2025-03-07_log.txt";
    // The search stops at the first number that is missing or not full: _log_1 is chosen although
    // a full _log_2 exists.
    QTest::newRow("first full, gap") << QList<qint64>{Full, -1, Full} << "2025-03-07_log_1.txt";
}

void tst_LogOutPut::openPicksFirstFileNotFull()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(QString, expected);
    for (int i = 0; i < sizes.size(); ++i) {
        const QString name =
            i == 0 ? QStringLiteral("2025-03-07_log.txt") : QStringLiteral("2025-03-07_log_%1.txt").arg(i);
        // A size of -1 creates no file but still uses up its number, which is how a row leaves a
        // gap.
        if (sizes[i] >= 0)
            QVERIFY(makeFile(logPath(name), sizes[i]));
    }
    log()->openLogFile();
    QCOMPARE(log()->currentFileName(), logPath(expected));
    const qint64 sizeBefore = QFileInfo(logPath(expected)).size();
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("here"));
    const QByteArray line = "[2025-03-07 13:04:05] Debug: here\r\n";
    // For a file of 5,242,879 bytes the size must grow by the 35 bytes of this line, which shows
    // that opening an existing file does not empty it.
    QCOMPARE(QFileInfo(logPath(expected)).size(), sizeBefore + line.size());
    QCOMPARE(lines(logPath(expected)).last() + '\n', line);
}

void tst_LogOutPut::sizeTestedBeforeEachLine()
{
    QVERIFY(makeFile(logPath(QStringLiteral("2025-03-07_log.txt")), Full - 1));
    log()->openLogFile();
    // The file holds 5,242,879 bytes, one short of full, so the whole 39-byte line still goes in
    // and the size becomes 5,242,918. Lines are not split between files.
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("fills it"));
    QCOMPARE(log()->currentFileName(), logPath(QStringLiteral("2025-03-07_log.txt")));
    // Now past the limit: the next line goes to the continuation file.
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("continues"));
    QCOMPARE(log()->currentFileName(), logPath(QStringLiteral("2025-03-07_log_1.txt")));
    QCOMPARE(lines(logPath(QStringLiteral("2025-03-07_log.txt"))),
             QList<QByteArray>{"[2025-03-07 13:04:05] Debug: fills it\r"});
    QCOMPARE(lines(logPath(QStringLiteral("2025-03-07_log_1.txt"))),
             QList<QByteArray>{"[2025-03-07 13:04:05] Debug: continues\r"});
}

void tst_LogOutPut::midnightOpensTheNewDaysFile()
{
    // Yesterday had reached its continuation file; the new day starts unnumbered.
    QVERIFY(makeFile(logPath(QStringLiteral("2025-03-07_log.txt")), Full));
    m_now = QDateTime(QDate(2025, 3, 7), QTime(23, 59, 59));
    log()->openLogFile();
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("before"));
    // One second later by the injected clock. No call to openLogFile() follows: handleMessage()
    // itself has to notice the new date.
    m_now = QDateTime(QDate(2025, 3, 8), QTime(0, 0, 0));
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("after"));
    QCOMPARE(log()->currentFileName(), logPath(QStringLiteral("2025-03-08_log.txt")));
    QCOMPARE(lines(logPath(QStringLiteral("2025-03-07_log_1.txt"))),
             QList<QByteArray>{"[2025-03-07 23:59:59] Debug: before\r"});
    QCOMPARE(lines(logPath(QStringLiteral("2025-03-08_log.txt"))),
             QList<QByteArray>{"[2025-03-08 00:00:00] Debug: after\r"});
}

void tst_LogOutPut::unopenableFileOnlyEchoes()
{
    QVERIFY(QDir(logDir()).removeRecursively());
    log()->openLogFile();
    // An empty name is how the writer reports that no file is open.
    QCOMPARE(log()->currentFileName(), QString());
    log()->handleMessage(QtWarningMsg, noContext, QStringLiteral("nowhere"));
    // The handler does not try again, even on a new day or once the folder exists.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("log")));
    m_now = m_now.addDays(1);
    log()->handleMessage(QtWarningMsg, noContext, QStringLiteral("still nowhere"));
    QCOMPARE(log()->currentFileName(), QString());
    QCOMPARE(QDir(logDir()).entryList(QDir::Files), QStringList());
}

void tst_LogOutPut::concurrentWriters()
{
    constexpr int Threads = 4;
    constexpr int PerThread = 200;
    log()->openLogFile();
    QList<QThread *> threads;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop variable changes. Each thread
        // sends numbered texts such as "t2 n17", so lost, doubled or mixed lines can be told
        // apart.
        threads << QThread::create([this, t] {
            for (int i = 0; i < PerThread; ++i)
                log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("t%1 n%2").arg(t).arg(i));
        });
    }
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(20000));
        delete thread;
    }
    // 800 lines of at most 38 bytes make about 30 KB, far below a full file, so everything must be
    // in the unnumbered file.
    const QList<QByteArray> written = lines(logPath(QStringLiteral("2025-03-07_log.txt")));
    QCOMPARE(written.size(), Threads * PerThread);
    // One digit is allowed for the thread, so Threads must stay at 10 or below. The anchors reject
    // a line into which another thread's text has slipped.
    const QRegularExpression shape(QStringLiteral("^\\[2025-03-07 13:04:05\\] Debug: (t\\d n\\d+)\r$"));
    QSet<QString> seen;
    QHash<int, int> nextPerThread;
    for (const QByteArray &line : written) {
        const QRegularExpressionMatch m = shape.match(QString::fromUtf8(line));
        QVERIFY2(m.hasMatch(), line.constData());
        seen.insert(m.captured(1));
        // Each thread's lines stay in its own order.
        const int t = m.captured(1).mid(1, 1).toInt();
        // In "t2 n17" the number starts at index 4. A missing hash entry starts at 0, so each
        // thread's first line must be n0 and every next one higher by exactly one.
        QCOMPARE(m.captured(1).mid(4).toInt(), nextPerThread[t]++);
    }
    QCOMPARE(seen.size(), Threads * PerThread);
}

void tst_LogOutPut::purgeByAge_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("secondsAfterCutoff"); // the file's age time relative to now - 30 days
    QTest::addColumn<bool>("removed");
    // With now at 2025-03-07 13:04:05 the cutoff is 2025-02-05 13:04:05. An age time equal to it
    // is already old enough, one second later is not.
    QTest::newRow("exactly 30 days") << "2025-02-05_log.txt" << 0 << true;
    QTest::newRow("a second younger") << "2025-02-05_log.txt" << 1 << false;
    QTest::newRow("older") << "2025-01-01_log.txt" << -86400 << true;
    QTest::newRow("old continuation") << "2025-01-01_log_3.txt" << -1 << true;
    QTest::newRow("old crash report") << "crash_log.txt" << 0 << true;
    QTest::newRow("young crash report") << "crash_log.txt" << 60 << false;
    // Old enough to go, but the name is not one the writer uses. This row and the next four show
    // that the whole name must match, with nothing before or after it and in the same case.
    QTest::newRow("foreign text file") << "notes.txt" << -86400 << false;
    QTest::newRow("foreign backup") << "2025-01-01_log.txt.bak" << -86400 << false;
    QTest::newRow("foreign prefix") << "x2025-01-01_log.txt" << -86400 << false;
    QTest::newRow("foreign crash copy") << "crash_log.txt.old" << -86400 << false;
    QTest::newRow("other case") << "CRASH_LOG.TXT" << -86400 << false;
    // Without a valid age time the file is kept, even though the date in its name is old.
    QTest::newRow("age unknown") << "2025-01-01_log.txt" << int(NoAge) << false;
}

void tst_LogOutPut::purgeByAge()
{
    QFETCH(QString, name);
    QFETCH(int, secondsAfterCutoff);
    QFETCH(bool, removed);
    QVERIFY(makeFile(logPath(name), 3));
    const QDateTime age =
        secondsAfterCutoff == NoAge ? QDateTime() : m_now.addDays(-30).addSecs(secondsAfterCutoff);
    // Replaces the file system's times, which a test cannot set freely for birth. Other files get
    // an invalid date and are therefore kept.
    log()->setAgeLookup([&](const QFileInfo &info) { return info.fileName() == name ? age : QDateTime(); });
    if (removed)
        expectDebug(QStringLiteral("删除前30天log！--> \"%1\"").arg(name));
    log()->removeOldLogs();
    QCOMPARE(QFile::exists(logPath(name)), !removed);
}

void tst_LogOutPut::purgeNeverRemovesTheOpenFile()
{
    QVERIFY(makeFile(logPath(QStringLiteral("2025-03-06_log.txt")), 3));
    log()->openLogFile();
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("first"));
    // As if every file were ancient (an invalid birth time once compared that way).
    log()->setAgeLookup([](const QFileInfo &) { return QDateTime::fromSecsSinceEpoch(0); });
    expectDebug(QStringLiteral("删除前30天log！--> \"2025-03-06_log.txt\""));
    log()->removeOldLogs();
    QVERIFY(!QFile::exists(logPath(QStringLiteral("2025-03-06_log.txt"))));
    // Shows that the file was not just left in place but is still the one being written to.
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("second"));
    QCOMPARE(
        lines(logPath(QStringLiteral("2025-03-07_log.txt"))),
        (QList<QByteArray>{"[2025-03-07 13:04:05] Debug: first\r", "[2025-03-07 13:04:05] Debug: second\r"}));
}

void tst_LogOutPut::ageTime_data()
{
    QTest::addColumn<QDateTime>("birth");
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<QDateTime>("age");
    const QDateTime born(QDate(2025, 1, 1), QTime(8, 0));
    const QDateTime touched(QDate(2025, 3, 1), QTime(9, 0));
    QTest::newRow("birth time recorded") << born << touched << born;
    // The modification time stands in only when the birth time is invalid; a valid birth time wins
    // even if the file was changed later.
    QTest::newRow("no birth time") << QDateTime() << touched << touched;
}

void tst_LogOutPut::ageTime()
{
    QFETCH(QDateTime, birth);
    QFETCH(QDateTime, modified);
    QFETCH(QDateTime, age);
    QCOMPARE(LogOutPut::ageTime(birth, modified), age);
}

void tst_LogOutPut::purgeWithoutBirthTimeUsesModification()
{
    // This test uses real file times, so the writer's clock has to agree with the machine's
    // instead of the fixed date from init().
    m_now = QDateTime::currentDateTime();
    const QString fresh = logPath(QStringLiteral("2025-03-01_log.txt"));
    const QString stale = logPath(QStringLiteral("2025-01-01_log.txt"));
    QVERIFY(makeFile(fresh, 3));
    QVERIFY(makeFile(stale, 3));
    {
        QFile file(stale);
        // ReadWrite keeps the content, where WriteOnly would empty the file. The block closes the
        // file before its times are read.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(m_now.addDays(-40), QFileDevice::FileModificationTime));
    }
    // Some file systems record no birth time, so the expected outcome is chosen at run time:
    // without one the file counts as 40 days old and goes, with one it was born just now and
    // stays.
    const bool hasBirthTime = QFileInfo(stale).birthTime().isValid();
    QCOMPARE(LogOutPut::defaultAge(QFileInfo(stale)),
             hasBirthTime ? QFileInfo(stale).birthTime() : m_now.addDays(-40));
    if (!hasBirthTime)
        expectDebug(QStringLiteral("删除前30天log！--> \"2025-01-01_log.txt\""));
    log()->removeOldLogs();
    // A file made just now is never taken for an old one.
    QVERIFY(QFile::exists(fresh));
    // Only its modification time can make the other old; with a birth time it was born now.
    QCOMPARE(QFile::exists(stale), hasBirthTime);
}

void tst_LogOutPut::purgeFailureKeepsPermissions()
{
    if (geteuid() == 0)
        QSKIP("root can remove files from a read-only folder");
    const QString name = QStringLiteral("2025-01-01_log.txt");
    QVERIFY(makeFile(logPath(name), 3));
    const QFileDevice::Permissions before = QFileInfo(logPath(name)).permissions();
    log()->setAgeLookup([](const QFileInfo &) { return QDateTime::fromSecsSinceEpoch(0); });
    // Removing a file needs write permission on its folder, not on the file, so this makes the
    // removal fail while the file can still be found.
    QFile::setPermissions(logDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    expectDebug(QStringLiteral("移除log失败！请手动移除--> \"%1\"").arg(name));
    log()->removeOldLogs();
    // Write permission returns before the checks, because a failed check leaves the function at
    // once and the temporary folder could then not be deleted.
    QFile::setPermissions(logDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(QFile::exists(logPath(name)));
    // A failed removal must not leave the file with changed permissions.
    QCOMPARE(QFileInfo(logPath(name)).permissions(), before);
}

void tst_LogOutPut::folderLimitRemovesLeastRecentlyWritten_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QStringList>("removed"); // in the order they go
    const qint64 mib = 1024 * 1024;
    // Three files of 3 MiB, the 1,024-byte crash report and the 35 bytes in the open file:
    // 9,438,243 bytes. The 20 MiB of notes.txt are left out, as they must not count.
    const qint64 ours = 1024 + 9 * mib + OpenLine.size();
    QTest::newRow("within the limit") << 100 * mib << QStringList();
    QTest::newRow("exactly the limit") << ours << QStringList();
    QTest::newRow("a byte over") << ours - 1 << QStringList{"crash_log.txt"};
    // The limit is 7,341,091 bytes. Without the crash report 9,437,219 remain, still too many;
    // without the next 3 MiB file 6,291,491 remain, and removal stops there.
    QTest::newRow("oldest first, until within") << ours - 2 * mib << QStringList{"crash_log.txt", "2025-03-01_log.txt"};
    QTest::newRow("nothing left but the open file")
        << qint64(0) << QStringList{"crash_log.txt", "2025-03-01_log.txt", "2025-03-02_log_1.txt", "2025-03-02_log.txt"};
}

// At start-up the log files together are brought within the folder limit, the least recently
// written first, whatever their names say; the open file and files that are not ours stay, and
// only ours count.
void tst_LogOutPut::folderLimitRemovesLeastRecentlyWritten()
{
    QFETCH(qint64, limit);
    QFETCH(QStringList, removed);
    const qint64 mib = 1024 * 1024;
    // Real dates, while the writer's clock stays at 2025-03-07. With a machine date after that,
    // none of these files reaches the 30-day age, so only the folder limit can remove them.
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(makeFile(logPath(QStringLiteral("crash_log.txt")), 1024, now.addDays(-7)));
    QVERIFY(makeFile(logPath(QStringLiteral("2025-03-01_log.txt")), 3 * mib, now.addDays(-6)));
    // Written after its continuation file, say by a clock set back.
    QVERIFY(makeFile(logPath(QStringLiteral("2025-03-02_log.txt")), 3 * mib, now.addDays(-4)));
    QVERIFY(makeFile(logPath(QStringLiteral("2025-03-02_log_1.txt")), 3 * mib, now.addDays(-5)));
    QVERIFY(makeFile(logPath(QStringLiteral("notes.txt")), 20 * mib, now.addDays(-30)));
    // The open file, the oldest of all.
    log()->openLogFile();
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("open"));
    {
        QFile file(logPath(QStringLiteral("2025-03-07_log.txt")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.size(), qint64(OpenLine.size()));
        // Set after the line is written, since writing would renew the time. Being the least
        // recently written, this file would go first if it were not open.
        QVERIFY(file.setFileTime(now.addDays(-9), QFileDevice::FileModificationTime));
    }
    // Lowered only once all files are in place, so any removal it causes comes from the
    // removeOldLogs() call below.
    log()->setFolderLimit(limit);
    for (const QString &name : removed)
        expectDebug(QStringLiteral("日志文件夹超出上限，删除最早的log！--> \"%1\"").arg(name));
    log()->removeOldLogs();
    const QStringList all = {"crash_log.txt",      "2025-03-01_log.txt", "2025-03-02_log.txt",
                             "2025-03-02_log_1.txt", "notes.txt",          "2025-03-07_log.txt"};
    for (const QString &name : all)
        QVERIFY2(QFile::exists(logPath(name)) == !removed.contains(name), qPrintable(name));
}

// A file opened while running (here a continuation) brings the folder back within its limit.
void tst_LogOutPut::newFileKeepsTheFolderWithinLimit()
{
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(makeFile(logPath(QStringLiteral("2025-03-06_log.txt")), 3 * 1024 * 1024, now.addDays(-1)));
    QVERIFY(makeFile(logPath(QStringLiteral("2025-03-07_log.txt")), Full - 1, now.addSecs(-60)));
    // The limit is 6,291,456 bytes and the two files already hold 8,388,607, yet the older one
    // must survive until a new file is opened.
    log()->setFolderLimit(Full + 1024 * 1024);
    log()->openLogFile();
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("fills it"));
    QVERIFY(QFile::exists(logPath(QStringLiteral("2025-03-06_log.txt"))));
    expectDebug(QStringLiteral("日志文件夹超出上限，删除最早的log！--> \"2025-03-06_log.txt\""));
    // The day's file is now past full, so this line opens _log_1 and triggers the trimming.
    // Dropping the 3 MiB file leaves about 5 MiB, within the limit, so the full file of the same
    // day stays.
    log()->handleMessage(QtDebugMsg, noContext, QStringLiteral("continues"));
    QVERIFY(!QFile::exists(logPath(QStringLiteral("2025-03-06_log.txt"))));
    QVERIFY(QFile::exists(logPath(QStringLiteral("2025-03-07_log.txt"))));
    QCOMPARE(lines(logPath(QStringLiteral("2025-03-07_log_1.txt"))),
             QList<QByteArray>{"[2025-03-07 13:04:05] Debug: continues\r"});
}

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_LogOutPut)
#include "tst_logoutput.moc"
