#pragma once
// Shared by the tests of the batch operations: CSV plan, download, station repair, user defaults.
#include "AdapterHarness.h"

#include "model/DeviceXmlLodaing.h"

#include <QDir>
#include <QStandardPaths>

// The engine with the state the batch tests look at or arrange.
class BatchAdapter : public Adapter
{
public:
    QByteArray planRecord(const QByteArray &uuid) const { return m_csvPlanEntries.value(uuid).record; }
    QString planTypeText(const QByteArray &uuid) const { return m_csvPlanEntries.value(uuid).typeText; }
    int planSize() const { return m_csvPlanEntries.size(); }
    bool synchronousIo() const { return m_synchronousIo != 0; }
    bool downloadRunning() const { return m_downloadRunning; }
    void setForce(bool on)
    {
        setStatus([on](AdapterStatus &s) { s.force = on ? 1 : 0; });
    }
    void setOnlineFlag(bool on) { m_online = on ? 1 : 0; }
};

// The shipped device library; user defaults read from the test location only.
inline void loadShippedLibrary()
{
    QStandardPaths::setTestModeEnabled(true);
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
}

// UUID 5A 02, six zero bytes, then the serial number big-endian.
inline QByteArray busUuid(int serial)
{
    QByteArray uuid = QByteArray::fromHex("5a02") + QByteArray(6, '\0');
    for (int i = 0; i < 4; ++i)
        uuid.append(char((serial >> (8 * (3 - i))) & 0xFF));
    return uuid;
}

inline SimModule busModule(int station, quint16 code, int serial, quint16 in = 0, quint16 out = 0,
                           const QByteArray &params = QByteArray(16, '\0'))
{
    SimModule m;
    m.station = quint8(station);
    m.productCode = code;
    m.uuid = busUuid(serial);
    m.inputWord = in;
    m.outputWord = out;
    m.params = params;
    m.model = QStringLiteral("M%1").arg(serial);
    return m;
}

inline quint16 area(int startBit, int channels)
{
    return quint16((startBit << 7) | channels);
}

// Opens the adapter on its bus and waits for the first list.
template <typename A>
bool openLoaded(AdapterFixture<A> &f, const QString &name = QStringLiteral("Tab1"))
{
    f.open(name);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        if (f.recorder->count(MSG_SLAVE_LIST_LOADED) + f.recorder->count(MSG_SLAVE_LIST_CHANGED) > 0
            && f.recorder->count(MSG_FORCE_STATE) > 0)
            return true;
        QTest::qWait(5);
    }
    return false;
}

// Payloads (UUID and record, 34 bytes) of the writes by UUID the firmware received.
inline QList<QByteArray> uuidWrites(const SimAdapter &sim)
{
    QList<QByteArray> writes;
    for (const QByteArray &f : sim.framesReceived())
        if (quint8(f[3]) == 0x47 && quint8(f[4]) == 0x00 && quint8(f[5]) == 0x02)
            writes.append(f.mid(6, 34));
    return writes;
}

inline Slave *listedByUuid(Adapter *a, const QByteArray &uuid)
{
    for (Slave *s : a->slaveList())
        if (s->uuid() == uuid)
            return s;
    return nullptr;
}

// The finished signals of the batch operations, received queued in the test thread.
class BatchRecorder : public QObject
{
public:
    struct Download
    {
        bool success;
        int successCount, totalCount;
        QStringList failures;
    };
    struct Csv
    {
        int successCount, failedCount;
        QStringList failures;
    };
    struct Repair
    {
        int successCount, failedCount, remaining;
        QStringList failures;
    };
    struct Defaults
    {
        qulonglong batchId;
        int successCount;
        QStringList failures;
    };

    explicit BatchRecorder(Adapter *a)
    {
        connect(a, &Adapter::sigDownloadConfigFinished, this,
                [this](bool ok, int n, int total, QStringList f) { downloads.append({ok, n, total, f}); });
        connect(a, &Adapter::sigCsvConfigFinished, this,
                [this](int n, int failed, QStringList f) { csv.append({n, failed, f}); });
        connect(a, &Adapter::sigRepeatSidConfigStarted, this, [this](int total) { started.append(total); });
        connect(a, &Adapter::sigRepeatSidFinished, this,
                [this](int n, int failed, int remaining, QStringList f) { repairs.append({n, failed, remaining, f}); });
        connect(a, &Adapter::sigUserDefaultsApplied, this,
                [this](qulonglong id, int n, QStringList f) { defaults.append({id, n, f}); });
    }

    QList<Download> downloads;
    QList<Csv> csv;
    QList<int> started;
    QList<Repair> repairs;
    QList<Defaults> defaults;
};

// Answers the n-th write by UUID with `status` instead of passing it to the bus; `before` runs
// in the adapter thread just before that write, whatever it then answers.
inline void scriptWrite(ScriptedLink *link, int n, COMM_STATUS_TYPE status, std::function<void()> before = {})
{
    auto seen = std::make_shared<int>(0);
    link->setScript([=](const QByteArray &frame, QByteArray &response, COMM_STATUS_TYPE &st) {
        if (quint8(frame[3]) != 0x47 || quint8(frame[5]) != 0x02 || ++*seen != n)
            return false;
        if (before)
            before();
        if (status == USB_Success)
            return false;
        response.clear();
        st = status;
        return true;
    });
}

// Command keys of the frames received after the first write by UUID.
inline QStringList framesFromFirstWrite(const SimAdapter &sim)
{
    const QStringList keys = frameKeys(sim);
    const int first = keys.indexOf(QStringLiteral("47/00/02"));
    return first < 0 ? QStringList() : keys.mid(first);
}

// An adapter loaded from a simulated bus of these modules, with the batch results recorded.
struct LoadedBus
{
    explicit LoadedBus(const QList<SimModule> &modules, const QString &name = QStringLiteral("Tab1"))
    {
        f.sim->setModules(modules);
        loaded = openLoaded(f, name);
    }
    bool pollTimerActive()
    {
        bool active = false;
        f.inThread([&] { active = f.adapter->isPollTimerActive(); });
        return active;
    }
    AdapterFixture<BatchAdapter> f;
    BatchRecorder results{f.adapter};
    bool loaded = false;
};
