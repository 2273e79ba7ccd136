#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QEvent>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

// Times every event the GUI thread dispatches from its loop while asked to, so a stall is
// measured per event, as the user feels it, and the longest ones can be named.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Event
    {
        double ms = 0;
        QString receiver; // class and object name
        int type = 0;
    };

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Adapter threads dispatch their own events through here too; only the GUI thread counts.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (!measuring || m_depth > 0) {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        ++m_depth;
        const int type = int(event->type());
        // The receiver may be deleted by its own event; its name is taken before.
        const char *className = receiver->metaObject()->className();
        const QString objectName = receiver->objectName();
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        --m_depth;
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
        if (byKindSinceMark) {
            auto &k = m_sinceMark[QString::fromLatin1(className) + QStringLiteral(" type ") + QString::number(type)];
            k.first += ms;
            ++k.second;
            if (ms >= 1.0)
                m_bigSinceMark.append(QStringLiteral("%1/%2 %3").arg(QString::fromLatin1(className)).arg(type).arg(ms, 0, 'f', 1));
        }
        ++events;
        if (longest.size() < keep || ms > longest.back().ms) {
            Event e{ms, QString::fromLatin1(className) + QLatin1Char('/') + objectName, type};
            longest.insert(std::upper_bound(longest.begin(), longest.end(), e,
                                            [](const Event &a, const Event &b) { return a.ms > b.ms; }),
                           e);
            if (longest.size() > keep)
                longest.pop_back();
        }
        return handled;
    }
    void restart()
    {
        worstMs = 0;
        totalMs = 0;
        events = 0;
        longest.clear();
    }
    // The longest events seen, one line each.
    void printLongest(const char *name) const
    {
        for (const Event &e : longest)
            std::printf("%s_long_event: %.2f ms (type %d, %s)\n", name, e.ms, e.type, qPrintable(e.receiver));
    }

    // What the events since the last mark cost, grouped by receiver class and event type, the
    // costliest first: what a late timer waited for.
    void mark()
    {
        m_sinceMark.clear();
        m_bigSinceMark.clear();
    }
    QString sinceMark(int groups = 6) const
    {
        QList<QPair<double, QString>> all;
        double sum = 0;
        int count = 0;
        for (auto it = m_sinceMark.cbegin(); it != m_sinceMark.cend(); ++it) {
            all.append({it.value().first, QStringLiteral("%1 x%2 %3 ms").arg(it.key()).arg(it.value().second).arg(it.value().first, 0, 'f', 2)});
            sum += it.value().first;
            count += it.value().second;
        }
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QString out = QStringLiteral("%1 events %2 ms:").arg(count).arg(sum, 0, 'f', 2);
        for (int i = 0; i < all.size() && i < groups; ++i)
            out += QStringLiteral(" [") + all.at(i).second + QLatin1Char(']');
        if (!m_bigSinceMark.isEmpty())
            out += QStringLiteral("; events of 1 ms or more, in order: ") + m_bigSinceMark.join(QStringLiteral(", "));
        return out;
    }

    bool byKindSinceMark = false;
    bool measuring = false;
    double worstMs = 0;
    double totalMs = 0;
    int events = 0;
    size_t keep = 5;
    std::vector<Event> longest;

private:
    int m_depth = 0;
    QHash<QString, QPair<double, int>> m_sinceMark;
    QStringList m_bigSinceMark;
};

} // namespace bench
