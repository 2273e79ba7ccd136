#pragma once
#include "adapter/Adapter.h"
#include "comm/UsbDevice.h"
#include "comm/UsbGlobal.h"
#include "model/Slave.h"
#include "sim/SimAdapter.h"
#include "sim/SimHidBackend.h"

#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

// Waits of the engine tests. At the short timings an awaited event comes within milliseconds, so a
// wait that has not seen it in a few seconds has failed: it says so then, without the doubled
// second wait Qt adds to suggest a longer time-out, so a broken engine fails its tests in seconds
// rather than minutes. The loop counts its steps, not wall-clock time, as Qt's does.
constexpr int AdapterWaitMs = 3000;
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                                                     \
    const int qt_test_step = timeout < 350 ? timeout / 7 + 1 : 50;                                   \
    const int qt_test_timeoutValue = timeout;                                                        \
    {                                                                                                \
        QTRY_LOOP_IMPL((expr), qt_test_timeoutValue, qt_test_step);                                  \
    }
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), AdapterWaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), expected, AdapterWaitMs)

// Short waits so a whole initialisation takes a fraction of a second; the relations between the
// waits are the system's.
inline Timings fastAdapterTimings()
{
    Timings t;
    t.beforeFirstReportMs = 0;
    t.betweenReportsMs = 0;
    t.beforeReadMs = 0;
    t.probeWriteReserveMs = 100;
    t.hidInitWaitMs = 30;
    t.hidInitBudgetMs = 3000;
    t.probeMaxMs = 600;
    t.probeFirstBackoffMs = 40;
    t.probeLaterBackoffMs = 120;
    t.requestTimeoutMs = 300;
    t.powerReadTimeoutMs = 300;
    t.busyWaitLimitMs = 400;
    t.basicInfoApplyMs = 20;
    return t;
}

// One message of either channel, as the controller would receive it (queued, in this thread).
struct AdapterMessage
{
    bool loading = false;
    int type = -1;
    int err = 0;
    int sid = 0;
    int status = 0;
    int number = 0;
    AdapterStatus adapterStatus;
    int listSize = 0;
};

class AdapterRecorder : public QObject
{
public:
    explicit AdapterRecorder(Adapter *adapter)
    {
        connect(adapter, &Adapter::sigSlaveLoadingFinished, this,
                [this](adapter_message_type type, AdapterStatus s, QList<Slave *> list, int number) {
                    AdapterMessage m;
                    m.loading = true;
                    m.type = type;
                    m.adapterStatus = s;
                    m.listSize = list.size();
                    m.number = number;
                    messages.append(m);
                });
        connect(adapter, &Adapter::sigErrMessage, this,
                [this](adapter_message_type type, char err, int sid, COMM_STATUS_TYPE st, QList<Slave *>,
                       QList<Slave *>) {
                    AdapterMessage m;
                    m.type = type;
                    m.err = quint8(err);
                    m.sid = sid;
                    m.status = st;
                    messages.append(m);
                });
        connect(adapter, &Adapter::sigAdapterBasicConfigFinished, this,
                [this](qulonglong id, bool success, bool uncertain, QString message) {
                    basicResults.append({id, success, uncertain, message});
                });
        connect(adapter, &Adapter::sigOFFLamp, this, [this](QString uuid) { lamps.append(uuid); });
        connect(adapter, &Adapter::sigAdapterNameReady, this, [this](QString n) { names.append(n); });
    }
    QList<int> types() const
    {
        QList<int> t;
        for (const auto &m : messages)
            t.append(m.type);
        return t;
    }
    int count(int type) const { return types().count(type); }
    const AdapterMessage *last(int type) const
    {
        for (int i = messages.size() - 1; i >= 0; --i)
            if (messages[i].type == type)
                return &messages[i];
        return nullptr;
    }
    struct BasicResult
    {
        qulonglong id;
        bool success, uncertain;
        QString message;
    };
    QList<AdapterMessage> messages;
    QList<BasicResult> basicResults;
    QStringList lamps;
    QStringList names;
};

// A link whose exchanges a test can script, for transport statuses HID never produces by itself.
class ScriptedLink : public UsbDevice
{
public:
    using Script = std::function<bool(const QByteArray &frame, QByteArray &response, COMM_STATUS_TYPE &status)>;
    void setScript(Script s)
    {
        QMutexLocker lock(&m_scriptMutex);
        m_script = std::move(s);
    }
    COMM_STATUS_TYPE request(const QByteArray &frame, QByteArray &response, int readTimeoutMs) override
    {
        COMM_STATUS_TYPE st;
        if (scripted(frame, response, st))
            return st;
        return UsbDevice::request(frame, response, readTimeoutMs);
    }
    COMM_STATUS_TYPE probe(const QByteArray &frame, QByteArray &response, int budgetMs) override
    {
        COMM_STATUS_TYPE st;
        if (scripted(frame, response, st))
            return st;
        return UsbDevice::probe(frame, response, budgetMs);
    }

private:
    bool scripted(const QByteArray &frame, QByteArray &response, COMM_STATUS_TYPE &st)
    {
        Script s;
        {
            QMutexLocker lock(&m_scriptMutex);
            s = m_script;
        }
        return s && s(frame, response, st);
    }
    QMutex m_scriptMutex;
    Script m_script;
};

// An adapter running in a worker thread of its own against one simulated adapter firmware.
template <typename AdapterType = Adapter>
class AdapterFixture
{
public:
    explicit AdapterFixture(const QString &serial = QStringLiteral("VZ-ENGINE-1"))
        : serial(serial), sim(std::make_shared<SimAdapter>(serial))
    {
        backend.addDevice(sim);
        HidBackend::setCurrent(&backend);
        adapter = new AdapterType();
        adapter->setTimings(fastAdapterTimings());
        adapter->setUsbDeviceFactory([this] {
            link = new ScriptedLink();
            return link;
        });
        recorder = std::make_unique<AdapterRecorder>(adapter);
        thread = new QThread();
        adapter->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        guard = adapter;
    }
    ~AdapterFixture() { close(); }

    void open(const QString &name = QStringLiteral("Tab1"))
    {
        adapter->openUsb(AdapterVendorId, AdapterProductId, serial, name);
    }
    // The start-up ended without reaching the bus: nothing more is coming, so a wait for it stops
    // at once instead of running to its time-out.
    bool startUpFailed() const
    {
        return recorder->count(MSG_USB_COMM_LOST) > 0 || recorder->count(MSG_BUS_FAILURE) > 0;
    }
    bool waitOnline(int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !startUpFailed()) {
            if (adapter->isOnline() && recorder->count(MSG_FORCE_STATE) > 0)
                return true;
            QTest::qWait(5);
        }
        return false;
    }
    // Runs f in the adapter thread and waits for it.
    template <typename F>
    void inThread(F f)
    {
        QMetaObject::invokeMethod(adapter, f, Qt::BlockingQueuedConnection);
    }
    void close()
    {
        if (guard)
            adapter->requestDelete();
        if (thread)
            thread->wait(10000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HidBackend::setCurrent(nullptr);
    }

    QString serial;
    SimHidBackend backend;
    std::shared_ptr<SimAdapter> sim;
    AdapterType *adapter = nullptr;
    QPointer<Adapter> guard;
    ScriptedLink *link = nullptr;
    std::unique_ptr<AdapterRecorder> recorder;
    QPointer<QThread> thread;
};

// Command bytes of the frames the firmware received, as "48/00/ec" strings.
inline QStringList frameKeys(const SimAdapter &sim)
{
    QStringList keys;
    for (const QByteArray &f : sim.framesReceived())
        keys.append(QStringLiteral("%1/%2/%3")
                        .arg(quint8(f[3]), 2, 16, QLatin1Char('0'))
                        .arg(quint8(f[4]), 2, 16, QLatin1Char('0'))
                        .arg(quint8(f[5]), 2, 16, QLatin1Char('0')));
    return keys;
}
