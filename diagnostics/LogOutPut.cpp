#include "diagnostics/LogOutPut.h"

#include <QBasicMutex>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutexLocker>

#include <algorithm>
#include <cstdio>

namespace {
// The innermost lock of the program: nothing may log while holding it.
QBasicMutex logMutex;
LogOutPut *theInstance = nullptr;

const QString DateFormat = QStringLiteral("yyyy-MM-dd");
} // namespace

LogOutPut::LogOutPut()
    : m_clock([] { return QDateTime::currentDateTime(); }), m_ageLookup(&LogOutPut::defaultAge)
{
}

LogOutPut::~LogOutPut()
{
    qInstallMessageHandler(nullptr);
    m_file.close();
    qInfo() << "日志输出模块释放";
}

LogOutPut *LogOutPut::instance()
{
    QMutexLocker lock(&logMutex);
    if (!theInstance)
        theInstance = new LogOutPut;
    return theInstance;
}

void LogOutPut::installMessageHandler()
{
    // Resolved once here: asking the application later, under the log mutex, could itself warn.
    const QString folder = logFolder();
    setLogFolder(folder);
    QDir dir(folder);
    if (!dir.exists() && dir.mkpath(QStringLiteral(".")))
        qDebug() << QStringLiteral("运行日志文件夹创建成功：%1").arg(folder);
    {
        QMutexLocker lock(&logMutex);
        openLogFile();
    }
    qInstallMessageHandler(logMessageHandler);
    qInfo() << "-------------------日志输出模块创建成功-------------------";
}

void LogOutPut::openLogFile()
{
    m_file.close();
    m_date = now().toString(DateFormat);
    const QString base = logFolder() + QLatin1Char('/') + m_date + QStringLiteral("_log");
    QString name = base + QStringLiteral(".txt");
    for (int n = 1; QFileInfo(name).size() > FullSize; ++n)
        name = base + QStringLiteral("_%1.txt").arg(n);
    m_file.setFileName(name);
    // A failure leaves the file closed; the handler then only echoes to standard output.
    m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void LogOutPut::writeLine(const QString &line)
{
    if (!m_file.isOpen())
        return;
    m_file.write((line + QStringLiteral("\r\n")).toUtf8());
    m_file.flush();
}

QString LogOutPut::levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug");
    case QtWarningMsg:
        return QStringLiteral("Warning");
    case QtCriticalMsg:
        return QStringLiteral("Critical");
    case QtFatalMsg:
        return QStringLiteral("Fatal");
    case QtInfoMsg:
        return QStringLiteral("Info");
    }
    return QStringLiteral("Unknown");
}

void LogOutPut::handleMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // stdio locks the stream itself, so threads echo without the log mutex and without a shared
    // QTextStream (which is not thread-safe).
    const QByteArray echo = message.toUtf8() + '\n';
    std::fwrite(echo.constData(), 1, size_t(echo.size()), stdout);
    std::fflush(stdout);

    const QString level = levelWord(type);
    bool opened = false;
    {
        QMutexLocker lock(&logMutex);
        const QDateTime stamp = now();
        const QString date = stamp.toString(DateFormat);
        if (m_file.isOpen() && (m_file.size() > FullSize || date != m_date)) {
            openLogFile();
            opened = true;
        }
        // One pass over the pattern, so %-sequences in the message stay as they are.
        writeLine(QStringLiteral("[%1 %2] %3: %4")
                      .arg(date, stamp.toString(QStringLiteral("hh:mm:ss")), level, message));
    }
    // The folder grows only by a new file; its lines are logged, so not under the log mutex.
    if (opened)
        limitFolder();
}

QDateTime LogOutPut::defaultAge(const QFileInfo &info)
{
    return ageTime(info.birthTime(), info.lastModified());
}

QDateTime LogOutPut::ageTime(const QDateTime &birth, const QDateTime &modified)
{
    // Without a recorded birth time (overlayfs, older kernels and file systems) birthTime() is
    // invalid, and an invalid time would count as older than any cut-off.
    return birth.isValid() ? birth : modified;
}

namespace {

bool removeLogFile(const QFileInfo &info, const char *removed)
{
    QFile file(info.absoluteFilePath());
#ifdef Q_OS_WIN
    // Clears the read-only attribute. On POSIX this would set mode 0006 and lock the owner
    // out, and removal depends on the folder's permissions anyway.
    file.setPermissions(QFileDevice::ReadOther | QFileDevice::WriteOther);
#endif
    if (file.remove()) {
        qDebug() << removed << info.fileName();
        return true;
    }
    qDebug() << "移除log失败！请手动移除-->" << info.fileName();
    return false;
}

} // namespace

QFileInfoList LogOutPut::ownFiles(QString *openFile) const
{
    QString folder;
    {
        QMutexLocker lock(&logMutex);
        folder = logFolder();
        if (m_file.isOpen())
            *openFile = QFileInfo(m_file.fileName()).absoluteFilePath();
    }
    // The escapes spell ????-??-??_log*.txt without trigraphs.
    const QStringList ours = {QStringLiteral("?\?\?\?-?\?-?\?_log*.txt"), QStringLiteral("crash_log.txt")};
    return QDir(folder).entryInfoList(ours, QDir::Files | QDir::CaseSensitive);
}

void LogOutPut::removeOldLogs()
{
    QDateTime cutoff;
    AgeLookup age;
    {
        QMutexLocker lock(&logMutex);
        cutoff = now().addDays(-KeepDays);
        age = m_ageLookup;
    }
    QString openFile;
    const QFileInfoList files = ownFiles(&openFile);
    for (const QFileInfo &info : files) {
        if (info.absoluteFilePath() == openFile)
            continue;
        const QDateTime born = age(info);
        if (!born.isValid() || born > cutoff)
            continue;
        removeLogFile(info, "删除前30天log！-->");
    }
    limitFolder();
}

void LogOutPut::limitFolder()
{
    // One pass at a time: the lines a pass writes may open a file themselves.
    if (m_limiting.test_and_set())
        return;
    qint64 limit = 0;
    {
        QMutexLocker lock(&logMutex);
        limit = m_folderLimit;
    }
    QString openFile;
    QFileInfoList files = ownFiles(&openFile);
    qint64 total = 0;
    for (const QFileInfo &info : qAsConst(files))
        total += info.size();
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    for (const QFileInfo &info : qAsConst(files)) {
        if (total <= limit)
            break;
        if (info.absoluteFilePath() == openFile)
            continue;
        if (removeLogFile(info, "日志文件夹超出上限，删除最早的log！-->"))
            total -= info.size();
    }
    m_limiting.clear();
}

void LogOutPut::setLogFolder(const QString &folder)
{
    QMutexLocker lock(&logMutex);
    m_folder = folder;
}

QString LogOutPut::logFolder() const
{
    return m_folder.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/log") : m_folder;
}

void LogOutPut::setClock(Clock clock)
{
    QMutexLocker lock(&logMutex);
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

void LogOutPut::setAgeLookup(AgeLookup lookup)
{
    QMutexLocker lock(&logMutex);
    m_ageLookup = lookup ? std::move(lookup) : AgeLookup(&LogOutPut::defaultAge);
}

void LogOutPut::setFolderLimit(qint64 bytes)
{
    QMutexLocker lock(&logMutex);
    m_folderLimit = bytes;
}

QString LogOutPut::currentFileName() const
{
    QMutexLocker lock(&logMutex);
    return m_file.isOpen() ? m_file.fileName() : QString();
}

QDateTime LogOutPut::now() const
{
    return m_clock();
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogOutPut::instance()->handleMessage(type, context, message);
}
