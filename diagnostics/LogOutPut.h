#pragma once
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>

#include <functional>

// Process-wide log: every Qt diagnostic is echoed to standard output and appended, with date,
// time and level, to a daily file in <appdir>/log, continued in numbered files once a file
// passes 0x4FFFFF bytes. Created on first use and never destroyed.
class LogOutPut : public QObject
{
    Q_OBJECT
public:
    // A file larger than this is full.
    static constexpr qint64 FullSize = 0x4FFFFF;
    static constexpr int KeepDays = 30;

    using Clock = std::function<QDateTime()>;
    using AgeLookup = std::function<QDateTime(const QFileInfo &)>;

    static LogOutPut *instance();
    ~LogOutPut() override;

    void installMessageHandler();
    void removeOldLogs();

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
    QString currentFileName() const;

private:
    LogOutPut();
    QDateTime now() const;

    QFile m_file;
    QString m_date;
    QString m_folder;
    Clock m_clock;
    AgeLookup m_ageLookup;
};

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
