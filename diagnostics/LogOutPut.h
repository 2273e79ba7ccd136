#pragma once
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

// Process-wide log: every Qt diagnostic is echoed to standard output and appended, with date,
// time and level, to a daily file in <appdir>/log, continued in numbered files once a file
// passes 0x4FFFFF bytes. Files older than 30 days go at start-up; and whenever a file is opened
// the log files together are kept within the folder limit, the least recently written going
// first. Created on first use and never destroyed.
class LogOutPut : public QObject
{
    Q_OBJECT
public:
    // A file larger than this is full.
    static constexpr qint64 FullSize = 0x4FFFFF;
    static constexpr int KeepDays = 30;
    // What the log files together may take: about fifty full files, a day or more of a busy bus.
    static constexpr qint64 DefaultFolderLimit = 256 * 1024 * 1024;

    using Clock = std::function<QDateTime()>;
    using AgeLookup = std::function<QDateTime(const QFileInfo &)>;

    static LogOutPut *instance();
    ~LogOutPut() override;

    void installMessageHandler();
    // The 30-day removal, then the folder limit.
    void removeOldLogs();
    // Removes the least recently written log files until the log files take no more than the
    // folder limit; never the open file. Writes a line for each file; call without the log mutex.
    void limitFolder();

    void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // Opens the first file of today that is not full; expects the log mutex held (or no handler).
    void openLogFile();
    void writeLine(const QString &line);

    static QString levelWord(QtMsgType type);
    // Birth time where the file system records one, else the last modification.
    static QDateTime defaultAge(const QFileInfo &info);
    static QDateTime ageTime(const QDateTime &birth, const QDateTime &modified);

    // Seams for tests; set them before anything logs through the handler.
    void setLogFolder(const QString &folder);
    QString logFolder() const;
    void setClock(Clock clock);
    void setAgeLookup(AgeLookup lookup);
    void setFolderLimit(qint64 bytes);
    QString currentFileName() const;

private:
    LogOutPut();
    QDateTime now() const;
    // Our own files in the folder (the folder may hold files the user put there), and the open
    // file's path.
    QFileInfoList ownFiles(QString *openFile) const;

    QFile m_file;
    QString m_date;
    QString m_folder;
    Clock m_clock;
    AgeLookup m_ageLookup;
    qint64 m_folderLimit = DefaultFolderLimit;
    std::atomic_flag m_limiting = ATOMIC_FLAG_INIT;
};

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
