#pragma once
#include "model/AdapterParam.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The face of an adapter session that the views see: the few questions and requests a card, the
// detail view, an IO test window or the drawing need, without the engine behind them. The adapter
// implements it; every member may be called from the GUI thread, and the answers it sends arrive
// in the thread of the context object given.
class AdapterSession
{
public:
    // The object that stands for the session: windows of its modules are kept by it, and a view
    // holding the session learns through it that the session is gone.
    virtual QObject *sessionObject() = 0;
    virtual QString displayName() const = 0;
    // A manual adapter: its modules were made by hand and no bus takes a request for them.
    virtual bool isManualAdapter() const = 0;

    // BASIC INFO as last read, and its write.
    virtual QList<AdapterParam> params() const = 0;
    virtual quint8 basicInfoFlags() const = 0;
    virtual quint16 basicInfoThreshold() const = 0;
    virtual bool requestBasicInfoSet(int value, qulonglong requestId, quint8 flags, quint16 threshold) = 0;

    // The answers, each to a handler that lives as long as `context`.
    // Every module's lamp but the one with this UUID text goes dark.
    virtual QMetaObject::Connection watchLampOff(QObject *context, std::function<void(QString)> handler,
                                                 Qt::ConnectionType type) = 0;
    // A BASIC INFO write ended.
    virtual QMetaObject::Connection
    watchBasicInfoSet(QObject *context, std::function<void(qulonglong, bool, bool, QString)> handler,
                      Qt::ConnectionType type) = 0;

protected:
    ~AdapterSession() = default;
};

// A session as a view keeps it: empty from the moment the session's object is gone.
class SessionRef
{
public:
    SessionRef() = default;
    // Not explicit: a view is handed the session itself.
    SessionRef(AdapterSession *session)
        : m_object(session ? session->sessionObject() : nullptr), m_session(session)
    {
    }

    AdapterSession *get() const { return m_object ? m_session : nullptr; }
    AdapterSession *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    // The session's object, the key of its modules' windows.
    const QObject *object() const { return m_object.data(); }
    bool operator==(const SessionRef &other) const { return get() == other.get(); }
    bool operator!=(const SessionRef &other) const { return !(*this == other); }

private:
    QPointer<QObject> m_object;
    AdapterSession *m_session = nullptr;
};
