#pragma once
#include <QList>

// The recent part of a record of traffic, which would otherwise grow for as long as the simulator
// runs: the last `limit` entries in order, and how many were added since the last clear.
template <typename T>
class SimHistory
{
public:
    explicit SimHistory(int limit) : m_limit(qMax(1, limit)) {}

    void append(const T &item)
    {
        ++m_total;
        m_items.append(item);
        if (m_items.size() > m_limit)
            m_items.removeFirst();
    }
    void clear()
    {
        m_items.clear();
        m_total = 0;
    }
    // The oldest entries go first when the limit falls below what is kept.
    void setLimit(int limit)
    {
        m_limit = qMax(1, limit);
        while (m_items.size() > m_limit)
            m_items.removeFirst();
    }
    int limit() const { return m_limit; }
    const QList<T> &items() const { return m_items; }
    qint64 total() const { return m_total; }

private:
    QList<T> m_items;
    int m_limit;
    qint64 m_total = 0;
};
