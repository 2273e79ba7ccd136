/*
 * Redirects Qt's global message handler into a string list, so a test can assert on what the code
 * under test logged. Qt passes the handler no user pointer, so it finds the live object through
 * the instance() slot; the destructor puts back the handler that the constructor replaced.
 */
#pragma once
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

// Collects log lines ("W: text" / "D: text") while alive; thread-safe.
class LogCapture
{
public:
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handler); instance() = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QStringList warnings() const { return lines().filter(QRegularExpression("^W: ")); }
    bool contains(const QString &text) const
    {
        for (const QString &l : lines())
            if (l.contains(text))
                return true;
        return false;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *c = instance()) {
            QMutexLocker lock(&c->m_mutex);
            // Any type other than debug, info included, gets the "W: " prefix. Nothing is
            // forwarded to the previous handler, so QTest::ignoreMessage does not see lines logged
            // while a capture is alive.
            c->m_lines.append((type == QtDebugMsg ? QStringLiteral("D: ") : QStringLiteral("W: ")) + message);
        }
    }
    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
