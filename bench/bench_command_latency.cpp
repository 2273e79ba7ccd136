// How long a user command waits for the bus while the refresh polls a simulated bus at the real
// pacing: force, a parameter write and a locate lamp, asked for at random points of the refresh
// rounds; the time from the request to the command's first frame at the adapter.
//
//   bench_command_latency [modules=128] [samples=12] [seed=1]
//
// 128 modules and 12 samples take about five minutes: a minute of first read, then three rounds.
#include "BenchUtil.h"
#include "adapter/Adapter.h"
#include "bench/BenchBus.h"
#include "comm/ZBProtocol.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"
#include "sim/SimAdapter.h"
#include "sim/SimHidBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace {
// The simulated firmware, noting when each frame arrived and which part of a refresh round it
// belongs to.
class TimedSim : public SimAdapter
{
public:
    TimedSim() : SimAdapter(QStringLiteral("BENCH")) { m_clock.start(); }
    qint64 now() const { return m_clock.elapsed(); }
    // From now on, the arrival of the first frame with this key ("48/05/00") is noted.
    void watch(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        m_watched = key;
        m_seenAt = -1;
    }
    qint64 seenAt() const
    {
        QMutexLocker lock(&m_mutex);
        return m_seenAt;
    }
    // What the bus is doing: "status", "stations", "uuid scan", or "between rounds".
    QString phase() const
    {
        QMutexLocker lock(&m_mutex);
        return now() - m_lastAt > 1000 ? QStringLiteral("between rounds") : m_phase;
    }

protected:
    void handleOutputReport(int handle, const QByteArray &report) override
    {
        if (report.size() > 13 && quint8(report[1]) == 0xEC) {
            QMutexLocker lock(&m_mutex);
            m_half = report.mid(3, 62);
        } else if (report.size() > 13 && quint8(report[1]) == 0xEE) {
            QMutexLocker lock(&m_mutex);
            note(m_half + report.mid(3, 10));
        }
        SimAdapter::handleOutputReport(handle, report);
    }

private:
    void note(const QByteArray &frame)
    {
        const int command = quint8(frame[3]), sub = quint8(frame[4]), mode = quint8(frame[5]);
        const QString key = QStringLiteral("%1/%2/%3")
                                .arg(command, 2, 16, QLatin1Char('0'))
                                .arg(sub, 2, 16, QLatin1Char('0'))
                                .arg(mode, 2, 16, QLatin1Char('0'));
        m_lastAt = now();
        if (key == m_watched && m_seenAt < 0)
            m_seenAt = m_lastAt;
        if (command == CmdStatus)
            m_phase = mode == 0x80 ? QStringLiteral("status") : QStringLiteral("stations");
        else if ((command == CmdUuid && sub == 0x06) || (command == CmdUuidConfig && mode != 0x02))
            m_phase = QStringLiteral("uuid scan");
        else if (command == CmdMode && mode == 0xEC && m_phase == QLatin1String("uuid scan"))
            m_phase = QStringLiteral("between rounds"); // a write's own exit leaves the round as it was
    }

    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    QByteArray m_half;
    QString m_watched;
    qint64 m_seenAt = -1;
    qint64 m_lastAt = 0;
    QString m_phase = QStringLiteral("between rounds");
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

struct Sample
{
    QString kind;
    QString phase;
    qint64 ms;
};

qint64 median(std::vector<qint64> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = BenchBus::prepare(argc, argv);
    const int samples = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 12;
    std::mt19937 random(argc > 3 ? QString::fromLocal8Bit(argv[3]).toUInt() : 1u);

    // The bench bus, on firmware that notes its frames.
    SimHidBackend scratch;
    // Sixteen inputs each on the first 32 modules, no area on the others: a parameter write of any
    // module's own configuration fits the process image.
    const auto shaped = BenchBus::install(scratch, count, [](int i, SimModule &m) {
        m.productCode = 0x3101;
        m.inputWord = i <= 32 ? quint16((16 * (i - 1)) << 7 | 16) : 0;
    });
    SimHidBackend backend;
    const auto sim = std::make_shared<TimedSim>();
    sim->setModules(shaped->modules());
    backend.addDevice(sim);
    HidBackend::setCurrent(&backend);

    // The first read is over when its list is announced (noted in the adapter thread).
    std::atomic<bool> loaded{false};
    QThread thread;
    auto *adapter = new Adapter();
    QObject::connect(
        adapter, &Adapter::sigSlaveLoadingFinished, adapter,
        [&loaded](adapter_message_type type) { loaded = loaded || type == MSG_SLAVE_LIST_LOADED; },
        Qt::DirectConnection);
    // Polling must not starve while commands keep coming: when each committed round announced
    // the status.
    QMutex commitsMutex;
    std::vector<qint64> commits;
    QObject::connect(
        adapter, &Adapter::sigSlaveLoadingFinished, adapter,
        [&](adapter_message_type type) {
            if (loaded && type == MSG_STATUS_UPDATE) {
                QMutexLocker lock(&commitsMutex);
                commits.push_back(sim->now());
            }
        },
        Qt::DirectConnection);
    adapter->moveToThread(&thread);
    thread.start();
    adapter->openUsb(AdapterVendorId, AdapterProductId, QStringLiteral("BENCH"), QStringLiteral("bench"));
    if (!waitFor([&] { return loaded.load(); }, 600000)) {
        std::printf("first_read: failed\n");
        return 1;
    }

    // Each round takes a few samples at random points of it, from its status read to its UUID scan
    // (a round lasts about its pacing floor: one status read, a read per station, the scan and its
    // end). Every other round one of its samples, at random, is force, which ends the round.
    const Timings &t = Timings::defaults();
    const qint64 roundMs = qint64(2 * count + 4) * (t.beforeFirstReportMs + t.betweenReportsMs + 2 * t.beforeReadMs);
    constexpr int PerRound = 4;
    std::uniform_int_distribution<qint64> offset(0, roundMs - 1);
    std::uniform_int_distribution<int> module(0, count - 1);
    std::uniform_int_distribution<int> gentleCommand(1, 2);
    std::vector<Sample> results;
    int failures = 0;
    int asked = 0;
    for (int round = 0; asked < samples; ++round) {
        waitFor([&] { return sim->phase() == QLatin1String("between rounds"); }, 120000);
        if (!waitFor([&] { return sim->phase() == QLatin1String("status"); }, 120000))
            break;
        const qint64 roundStart = sim->now();
        std::vector<qint64> points;
        for (int n = 0; n < PerRound && asked + n < samples; ++n)
            points.push_back(offset(random));
        std::sort(points.begin(), points.end());
        const std::size_t forceAt =
            round % 2 == 1 ? std::uniform_int_distribution<std::size_t>(0, points.size() - 1)(random) : points.size();
        for (std::size_t n = 0; n < points.size() && n <= forceAt; ++n, ++asked) {
            waitFor([&] { return sim->now() - roundStart >= points[n]; }, int(roundMs) + 60000);
            Slave *target = adapter->slaveList().value(module(random));
            if (!target)
                break;
            const int kind = n == forceAt ? 0 : gentleCommand(random);
            const QString phase = sim->phase();
            static const char *const keys[] = {"48/05/00", "47/00/02", "27/10/00"};
            static const char *const names[] = {"force", "write", "lamp"};
            sim->watch(QString::fromLatin1(keys[kind]));
            const qint64 askedAt = sim->now();
            bool sent = true;
            if (kind == 0)
                adapter->requestForceMode(true);
            else if (kind == 1)
                sent = target->requestParamChange(RIDURURA::fromBytes(target->configImage(false)), quint64(asked + 1));
            else
                emit target->sigLigthing(target->uuid());
            if (!sent || !waitFor([&] { return sim->seenAt() >= 0; }, 180000)) {
                std::fprintf(stderr, "%s during %s: no frame (%s)\n", names[kind], qPrintable(phase),
                             sent ? "asked" : "refused");
                ++failures;
                continue;
            }
            results.push_back({QString::fromLatin1(names[kind]), phase, sim->seenAt() - askedAt});
            std::fprintf(stderr, "%s at %lld ms of the round, during %s: %lld ms\n", names[kind],
                         static_cast<long long>(points[n]), qPrintable(phase),
                         static_cast<long long>(results.back().ms));
            if (kind == 0) {
                waitFor([&] { return adapter->status().force == 1 && !adapter->isCommandActive(); }, 30000);
                adapter->requestForceMode(false);
                waitFor([&] { return adapter->status().force == 0; }, 30000);
            }
            waitFor([&] { return !adapter->isCommandActive(); }, 30000);
        }
    }

    std::vector<qint64> all;
    std::map<QString, std::vector<qint64>> byKind, byPhase;
    for (const Sample &s : results) {
        all.push_back(s.ms);
        byKind[s.kind].push_back(s.ms);
        byPhase[s.phase].push_back(s.ms);
    }
    auto worst = [](const std::vector<qint64> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    auto label = [](QString text) { return text.replace(QLatin1Char(' '), QLatin1Char('_')).toLatin1(); };
    std::printf("command_latency_modules: %d count\n", adapter->slaveList().size());
    std::printf("command_latency_samples: %d count\n", int(all.size()));
    std::printf("command_latency_lost: %d count\n", failures);
    std::printf("command_latency_median: %lld ms\n", static_cast<long long>(median(all)));
    std::printf("command_latency_worst: %lld ms\n", static_cast<long long>(worst(all)));
    std::printf("command_latency_over_1s: %d count\n",
                int(std::count_if(all.begin(), all.end(), [](qint64 ms) { return ms > 1000; })));
    auto breakdown = [&](const char *prefix, const std::map<QString, std::vector<qint64>> &groups) {
        for (const auto &g : groups) {
            const QByteArray name = label(g.first);
            std::printf("command_latency_%s%s_samples: %d count\n", prefix, name.constData(), int(g.second.size()));
            std::printf("command_latency_%s%s_median: %lld ms\n", prefix, name.constData(),
                        static_cast<long long>(median(g.second)));
            std::printf("command_latency_%s%s_worst: %lld ms\n", prefix, name.constData(),
                        static_cast<long long>(worst(g.second)));
        }
    };
    breakdown("", byKind);
    breakdown("during_", byPhase);
    {
        QMutexLocker lock(&commitsMutex);
        qint64 longest = 0;
        for (std::size_t i = 1; i < commits.size(); ++i)
            longest = std::max(longest, commits[i] - commits[i - 1]);
        std::printf("refresh_rounds_committed: %d count\n", int(commits.size()));
        std::printf("refresh_longest_between_commits: %lld ms (a round's pacing floor %lld ms, force in some)\n",
                    static_cast<long long>(longest), static_cast<long long>(roundMs));
    }

    adapter->requestDelete();
    thread.wait(10000);
    return failures == 0 ? 0 : 1;
}
