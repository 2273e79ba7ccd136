#include "BusFixture.h"

#include "app/AdapterCall.h"

#include <atomic>
#include <memory>

// The periodic refresh round and the user: a command asked for while a round reads the stations
// reaches the bus at the next station, the round goes on from there afterwards, a module that
// leaves the bus is still shown offline while commands keep coming, and a stop of polling ends a
// round at its next station. Work that waits during the round's UUID scan ends the scan at its next
// read while the round has lost less than a whole scan that way: the scan is redone in full
// afterwards and the round commits only then. A request of the window gives way like a command. Paced like the real adapter, ten times faster.
namespace {
constexpr int Modules = 32;

Timings pacedTimings()
{
    Timings t = fastAdapterTimings();
    t.beforeFirstReportMs = 4;
    t.betweenReportsMs = 2;
    t.beforeReadMs = 2;
    t.pollPeriodMs = 150;
    return t;
}

QList<SimModule> bus()
{
    QList<SimModule> modules;
    for (int i = 1; i <= Modules; ++i)
        modules.append(busModule(i, CodeDI16, i, area(((i - 1) * 16) % 512, 16)));
    return modules;
}

QString stationKey(int station)
{
    return QStringLiteral("25/%1/02").arg(station, 2, 16, QLatin1Char('0'));
}

bool isStationRead(const QString &key)
{
    return key.startsWith(QLatin1String("25/")) && key.endsWith(QLatin1String("/02"));
}

// Index of the status read that opened the round under way, once `reads` of its stations were
// read; -1 when no round got that far.
int waitRoundUnderWay(const SimAdapter &sim, int from, int reads)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AdapterWaitMs) {
        const QStringList keys = frameKeys(sim);
        const int open = keys.lastIndexOf(QStringLiteral("25/00/80"));
        if (open >= from) {
            int n = 0;
            for (int i = open + 1; i < keys.size(); ++i)
                n += isStationRead(keys[i]) ? 1 : 0;
            if (n >= reads && n < Modules - 10)
                return open;
        }
        QTest::qWait(1);
    }
    return -1;
}

// The station numbers read after `from`, up to the first frame with `stopKey`.
QList<int> stationsRead(const QStringList &keys, int from, const QString &stopKey)
{
    QList<int> stations;
    for (int i = from; i < keys.size() && keys[i] != stopKey; ++i)
        if (isStationRead(keys[i]))
            stations.append(keys[i].mid(3, 2).toInt(nullptr, 16));
    return stations;
}

QList<int> oneToModules()
{
    QList<int> all;
    for (int i = 1; i <= Modules; ++i)
        all.append(i);
    return all;
}

const QString ScanRead = QStringLiteral("27/06/00");
const QString ExitConfig = QStringLiteral("48/00/ec");
const QString StatusRead = QStringLiteral("25/00/80");

QString scanStartKey()
{
    const QByteArray f = ZBProtocol::buildStartUuidScan();
    return QStringLiteral("%1/%2/%3")
        .arg(quint8(f[3]), 2, 16, QLatin1Char('0'))
        .arg(quint8(f[4]), 2, 16, QLatin1Char('0'))
        .arg(quint8(f[5]), 2, 16, QLatin1Char('0'));
}

// Index of the start frame of a UUID scan sent after `from` that has read `reads` records and not
// ended yet; -1 when none got that far.
int waitScanUnderWay(const SimAdapter &sim, int from, int reads)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AdapterWaitMs) {
        const QStringList keys = frameKeys(sim);
        const int scan = keys.indexOf(scanStartKey(), from);
        if (scan >= 0 && keys.indexOf(ExitConfig, scan) < 0 && keys.mid(scan + 1).count(ScanRead) >= reads)
            return scan;
        QTest::qWait(1);
    }
    return -1;
}

using Fixture = AdapterFixture<Adapter>;

// Work asked for while a round runs: a user command (the power read), a locate lamp, or a request
// of the window through AdapterCall. Its mark is the index of the first frame sent once the work
// started: the command's or the lamp's own frame, or for a request the frame that came after it ran.
struct Asked
{
    QString kind;
    int from = 0;
    std::shared_ptr<std::atomic<int>> ranAt = std::make_shared<std::atomic<int>>(-1);
    std::shared_ptr<std::atomic<int>> answeredAt = std::make_shared<std::atomic<int>>(-1);
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    int mark(const QStringList &keys) const
    {
        if (kind == QLatin1String("power"))
            return keys.indexOf(QStringLiteral("21/00/00"), from);
        if (kind == QLatin1String("lamp"))
            return keys.indexOf(QStringLiteral("27/10/00"), from);
        return ranAt->load();
    }
};

void ask(Fixture &f, Asked &asked)
{
    asked.from = frameKeys(*f.sim).size();
    if (asked.kind == QLatin1String("power")) {
        f.adapter->onUpdatePower();
    } else if (asked.kind == QLatin1String("lamp")) {
        Slave *s = f.adapter->slaveList().value(5);
        QVERIFY(s);
        emit s->sigLigthing(s->uuid());
    } else {
        SimAdapter *sim = f.sim.get();
        auto ranAt = asked.ranAt;
        auto answeredAt = asked.answeredAt;
        QVERIFY(AdapterCall::request<int>(
            f.adapter, asked.context.get(), [sim] { return int(sim->framesReceived().size()); },
            [ranAt, answeredAt, sim](bool ran, int frames) {
                QVERIFY(ran);
                *ranAt = frames;
                *answeredAt = int(sim->framesReceived().size());
            }));
    }
}

bool start(Fixture &f)
{
    f.adapter->setTimings(pacedTimings());
    return loadBus(f, bus());
}
} // namespace

class tst_AdapterRefreshRound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commandDuringRoundGoesFirst_data();
    void commandDuringRoundGoesFirst();
    void interruptedRoundMarksOfflineOnlyWhenWhole();
    void leavingModuleShownOfflineWhileCommandsKeepComing();
    void stopPollingEndsRoundAtNextStation();
    void windowRequestDuringRoundAnsweredBeforeItEnds();
    void workDuringScanEndsItThenScanIsRedone_data();
    void workDuringScanEndsItThenScanIsRedone();
    void scanGivesWayWithinOneScanARound_data();
    void scanGivesWayWithinOneScanARound();
    void scanAboutToEndFinishesFirst();
};

void tst_AdapterRefreshRound::initTestCase()
{
    loadShippedLibrary();
}

void tst_AdapterRefreshRound::commandDuringRoundGoesFirst_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("roundGoesOn");
    QTest::newRow("power read") << "power" << "21/00/00" << true;
    QTest::newRow("locate lamp") << "lamp" << "27/10/00" << true;
    // Force mode ends polling: the round is not continued, in force mode or after it.
    QTest::newRow("force") << "force" << "48/05/00" << false;
}

void tst_AdapterRefreshRound::commandDuringRoundGoesFirst()
{
    QFETCH(QString, command);
    QFETCH(QString, key);
    QFETCH(bool, roundGoesOn);
    Fixture f;
    QVERIFY(start(f));
    const int open = waitRoundUnderWay(*f.sim, frameKeys(*f.sim).size(), 3);
    QVERIFY(open >= 0);
    if (command == QLatin1String("power")) {
        f.adapter->onUpdatePower();
    } else if (command == QLatin1String("lamp")) {
        Slave *s = f.adapter->slaveList().value(5);
        QVERIFY(s);
        emit s->sigLigthing(s->uuid());
    } else {
        f.adapter->requestForceMode(true);
    }
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(key, open) > 0);
    const QStringList keys = frameKeys(*f.sim);
    const int at = keys.indexOf(key, open);
    // Before the round ended: stations were left to read, and no UUID scan had begun.
    const QList<int> before = stationsRead(keys, open + 1, key);
    QVERIFY2(before.size() < Modules, qPrintable(QString::number(before.size())));
    QCOMPARE(keys.indexOf(QStringLiteral("27/06/00"), open), roundGoesOn ? keys.indexOf(QStringLiteral("27/06/00"), at) : -1);
    if (!roundGoesOn) {
        QTRY_COMPARE(f.adapter->status().force, 1);
        QTest::qWait(100);
        QCOMPARE(stationsRead(frameKeys(*f.sim), at, QString()).size(), 0);
        return;
    }
    // The round goes on from the next station, without a new status read, and completes: every
    // station read once, then the UUID scan.
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(QStringLiteral("27/06/00"), at) > 0);
    const QStringList after = frameKeys(*f.sim);
    QCOMPARE(stationsRead(after, open + 1, QStringLiteral("27/06/00")), oneToModules());
    QCOMPARE(after.mid(open + 1, after.indexOf(QStringLiteral("27/06/00"), at) - open).count(QStringLiteral("25/00/80")), 0);
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(QStringLiteral("48/00/ec"), at) > 0);
}

// A module that left the bus is marked offline by a whole round only: not by the round it left
// during (its count no longer matches), not while a round that gave way to a command is still open,
// but by that round once it has read the rest of its stations and scanned the UUIDs.
void tst_AdapterRefreshRound::interruptedRoundMarksOfflineOnlyWhenWhole()
{
    Fixture f;
    QVERIFY(start(f));
    const QByteArray leaving = bus().last().uuid;
    Slave *s = slaveByUuid(f.adapter, leaving);
    QVERIFY(s && s->online());
    const int open = waitRoundUnderWay(*f.sim, frameKeys(*f.sim).size(), 3);
    QVERIFY(open >= 0);
    QVERIFY(f.sim->removeModule(leaving));
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(QStringLiteral("48/00/ec"), open) > 0);
    QTest::qWait(20);
    QVERIFY(s->online());

    const int next = waitRoundUnderWay(*f.sim, frameKeys(*f.sim).size(), 3);
    QVERIFY(next >= 0);
    const int changes = f.recorder->count(MSG_SLAVE_LIST_CHANGED);
    f.adapter->onUpdatePower();
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(QStringLiteral("21/00/00"), next) > 0);
    QVERIFY(s->online());
    QCOMPARE(f.recorder->count(MSG_SLAVE_LIST_CHANGED), changes);
    QTRY_VERIFY(!s->online());
    // The same round, gone on after the command: no status read between its start and its end.
    const QStringList keys = frameKeys(*f.sim);
    const int end = keys.indexOf(QStringLiteral("48/00/ec"), keys.indexOf(QStringLiteral("21/00/00"), next));
    QVERIFY(end > 0);
    QCOMPARE(keys.mid(next + 1, end - next).count(QStringLiteral("25/00/80")), 0);
    QVERIFY(!s->uuidKnown());
    for (Slave *other : f.adapter->slaveList())
        if (other != s)
            QVERIFY(other->online());
}

void tst_AdapterRefreshRound::leavingModuleShownOfflineWhileCommandsKeepComing()
{
    Fixture f;
    QVERIFY(start(f));
    // A round undisturbed, from one status read to the next.
    const int from = frameKeys(*f.sim).size();
    QElapsedTimer clock;
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(QStringLiteral("25/00/80"), from) >= 0);
    clock.start();
    const int next = frameKeys(*f.sim).size();
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(QStringLiteral("25/00/80"), next) >= 0);
    const qint64 roundMs = clock.elapsed();

    // A command every third of a round (the real pace: one in 5 s, rounds of 15 s).
    QTimer commands;
    int asked = 0;
    QObject::connect(&commands, &QTimer::timeout, [&] {
        ++asked;
        f.adapter->onUpdatePower();
    });
    const int interval = int(qMax<qint64>(roundMs / 3, 20));
    commands.start(interval);
    const int mark = frameKeys(*f.sim).size();
    QTest::qWait(int(2 * roundMs));
    // Every station was read in two round-times.
    const QStringList window = frameKeys(*f.sim).mid(mark);
    for (int station = 1; station <= Modules; ++station)
        QVERIFY2(window.contains(stationKey(station)), qPrintable(QString::number(station)));

    const QByteArray leaving = bus()[19].uuid;
    Slave *s = slaveByUuid(f.adapter, leaving);
    QVERIFY(s && s->online());
    QVERIFY(waitRoundUnderWay(*f.sim, frameKeys(*f.sim).size(), 5) >= 0);
    QVERIFY(f.sim->removeModule(leaving));
    clock.restart();
    QTRY_VERIFY_WITH_TIMEOUT(!s->online(), int(4 * roundMs) + AdapterWaitMs);
    // Two round-times, each longer by what a command costs when it ends the round's UUID scan: the
    // part of the scan read before it, which is shorter than the time between two commands since
    // the scan gives way to the first one that waits, and at most once a round.
    QVERIFY2(clock.elapsed() <= 2 * (roundMs + interval) + 200,
             qPrintable(QStringLiteral("%1 ms, round %2 ms").arg(clock.elapsed()).arg(roundMs)));
    // The commands did run meanwhile.
    commands.stop();
    QVERIFY(asked >= 4);
    QTRY_VERIFY(framesSince(*f.sim, mark).count(QStringLiteral("21/00/00")) >= 4);
    // The others stay online.
    for (Slave *other : f.adapter->slaveList())
        if (other != s)
            QVERIFY(other->online());
}

void tst_AdapterRefreshRound::stopPollingEndsRoundAtNextStation()
{
    Fixture f;
    QVERIFY(start(f));
    const int open = waitRoundUnderWay(*f.sim, frameKeys(*f.sim).size(), 3);
    QVERIFY(open >= 0);
    const int stoppedAt = frameKeys(*f.sim).size();
    f.adapter->requestStopPolling();
    const int asked = frameKeys(*f.sim).size();
    QTest::qWait(300);
    const QStringList keys = frameKeys(*f.sim);
    // At most the station read on the wire when the stop was asked, then nothing: no further
    // station, no UUID scan, no new round.
    QVERIFY2(stationsRead(keys, stoppedAt, QString()).size() <= 1 && keys.size() - asked <= 1,
             qPrintable(keys.mid(stoppedAt).join(QLatin1Char(' '))));
    QCOMPARE(keys.indexOf(QStringLiteral("27/06/00"), open), -1);
    // Commands still run.
    f.adapter->onUpdatePower();
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(QStringLiteral("21/00/00"), open) > 0);
}

// A request of the window runs between two station reads, not after the round, and the round goes
// on from the next station afterwards.
void tst_AdapterRefreshRound::windowRequestDuringRoundAnsweredBeforeItEnds()
{
    Fixture f;
    QVERIFY(start(f));
    const int open = waitRoundUnderWay(*f.sim, frameKeys(*f.sim).size(), 3);
    QVERIFY(open >= 0);
    Asked asked;
    asked.kind = QStringLiteral("request");
    ask(f, asked);
    QTRY_VERIFY(asked.answeredAt->load() >= 0);
    const QStringList keys = frameKeys(*f.sim);
    const int at = asked.ranAt->load();
    QVERIFY2(stationsRead(keys.mid(0, at), open + 1, QString()).size() < Modules,
             qPrintable(QString::number(at)));
    // Answered before the round ended: no UUID scan had begun.
    QCOMPARE(keys.mid(open, asked.answeredAt->load() - open).indexOf(scanStartKey()), -1);
    // The round went on from the next station and completed.
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(ExitConfig, at) > 0);
    const QStringList after = frameKeys(*f.sim);
    QCOMPARE(stationsRead(after, open + 1, scanStartKey()), oneToModules());
    QCOMPARE(after.mid(open + 1, after.indexOf(ExitConfig, at) - open).count(StatusRead), 0);
}

void tst_AdapterRefreshRound::workDuringScanEndsItThenScanIsRedone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("user command") << "power";
    QTest::newRow("locate lamp") << "lamp";
    QTest::newRow("window request") << "request";
}

// Work asked for during the UUID scan starts before the scan would have ended, right after the
// exit from configuration mode; the round then scans the UUIDs again from the start, without
// reading the stations again, and commits only then: a module that left the bus is marked offline
// when the redone scan completes, not by the abandoned one.
void tst_AdapterRefreshRound::workDuringScanEndsItThenScanIsRedone()
{
    QFETCH(QString, kind);
    Fixture f;
    QVERIFY(start(f));
    const QByteArray leaving = bus().last().uuid;
    Slave *s = slaveByUuid(f.adapter, leaving);
    QVERIFY(s && s->online());
    const int removedAt = frameKeys(*f.sim).size();
    QVERIFY(f.sim->removeModule(leaving));
    // The round the module left during does not commit (its count no longer matches); the next,
    // opened without it, is the one asked into.
    QTRY_VERIFY(frameKeys(*f.sim).indexOf(StatusRead, removedAt) >= 0);
    const int open = frameKeys(*f.sim).indexOf(StatusRead, removedAt);
    const int scan = waitScanUnderWay(*f.sim, open, 3);
    QVERIFY(scan > open);
    QVERIFY(s->online());

    Asked asked;
    asked.kind = kind;
    ask(f, asked);
    QTRY_VERIFY(asked.mark(frameKeys(*f.sim)) > 0);
    const bool onlineAfterAbandon = s->online();
    QStringList keys = frameKeys(*f.sim);
    const int at = asked.mark(keys);
    // The whole scan is one read per module left and the end marker.
    QVERIFY2(keys.mid(scan + 1, at - scan - 1).count(ScanRead) < Modules,
             qPrintable(keys.mid(scan).join(QLatin1Char(' '))));
    QCOMPARE(keys.at(at - 1), ExitConfig);
    QVERIFY(onlineAfterAbandon);

    QTRY_VERIFY(!s->online());
    keys = frameKeys(*f.sim);
    const int redo = keys.indexOf(scanStartKey(), at);
    QVERIFY(redo >= at);
    const int end = keys.indexOf(ExitConfig, redo);
    QVERIFY(end > redo);
    // The redone scan read every record to the end marker, and nothing but the work came between.
    QStringList wholeScan;
    for (int n = 0; n < Modules; ++n)
        wholeScan.append(ScanRead);
    QCOMPARE(keys.mid(redo + 1, end - redo - 1), wholeScan);
    QCOMPARE(redo - at, kind == QLatin1String("request") ? 0 : 1);
    // One round from its status read to its end: every station left read once, before the first scan.
    QCOMPARE(keys.mid(open + 1, end - open).count(StatusRead), 0);
    QCOMPARE(stationsRead(keys, open + 1, scanStartKey()), oneToModules().mid(0, Modules - 1));
    QCOMPARE(stationsRead(keys.mid(0, end + 1), scan, QString()), QList<int>());
    QVERIFY(!s->uuidKnown());
    for (Slave *other : f.adapter->slaveList())
        if (other != s)
            QVERIFY(other->online());
}

void tst_AdapterRefreshRound::scanGivesWayWithinOneScanARound_data()
{
    QTest::addColumn<int>("firstAt");
    QTest::addColumn<int>("secondAt");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("givesWay");
    // The bus has 32 modules: a whole scan is 33 exchanges. A scan that gave way after n reads
    // cost the round n + 2 of them.
    QTest::newRow("early in the redo: command") << 3 << 3 << "power" << true;
    QTest::newRow("early in the redo: window request") << 3 << 3 << "request" << true;
    QTest::newRow("a whole scan lost: command") << 20 << 12 << "power" << false;
    QTest::newRow("a whole scan lost: window request") << 20 << 12 << "request" << false;
}

// A round gives up at most one whole scan's worth of exchanges to abandoned scans: work asked
// for during a redone scan ends it too while the round is within that budget, and once the round
// has lost that much it waits for the scan's end, so a steady stream of commands cannot keep a
// round from committing.
void tst_AdapterRefreshRound::scanGivesWayWithinOneScanARound()
{
    QFETCH(int, firstAt);
    QFETCH(int, secondAt);
    QFETCH(QString, kind);
    QFETCH(bool, givesWay);
    Fixture f;
    QVERIFY(start(f));
    const int open = frameKeys(*f.sim).size();
    const int scan = waitScanUnderWay(*f.sim, open, firstAt);
    QVERIFY(scan >= 0);
    Asked first;
    first.kind = QStringLiteral("power");
    ask(f, first);
    QTRY_VERIFY(first.mark(frameKeys(*f.sim)) > 0);
    const int at = first.mark(frameKeys(*f.sim));
    QCOMPARE(frameKeys(*f.sim).at(at - 1), ExitConfig);
    const int redo = waitScanUnderWay(*f.sim, at, secondAt);
    QVERIFY(redo > at);

    Asked second;
    second.kind = kind;
    ask(f, second);
    QTRY_VERIFY(second.mark(frameKeys(*f.sim)) > 0);
    const QStringList keys = frameKeys(*f.sim);
    const int end = keys.indexOf(ExitConfig, redo);
    QVERIFY(end > redo);
    const int reads = keys.mid(redo + 1, end - redo - 1).count(ScanRead);
    if (givesWay) {
        QVERIFY2(reads < Modules, qPrintable(keys.mid(redo).join(QLatin1Char(' '))));
        QCOMPARE(second.mark(keys), end + 1);
        // And the round still commits: the next scan runs to its end marker.
        auto thirdScanReads = [&] {
            const QStringList now = frameKeys(*f.sim);
            const int third = now.indexOf(scanStartKey(), end + 1);
            const int thirdEnd = third < 0 ? -1 : now.indexOf(ExitConfig, third);
            return thirdEnd < 0 ? -1 : int(now.mid(third + 1, thirdEnd - third - 1).count(ScanRead));
        };
        QTRY_COMPARE(thirdScanReads(), Modules + 1);
    } else {
        QCOMPARE(reads, Modules + 1);
        QCOMPARE(second.mark(keys), end + 1);
    }
}

// A scan with only a few reads left finishes before the work that waits: the work waits less
// than a redone scan would cost the round.
void tst_AdapterRefreshRound::scanAboutToEndFinishesFirst()
{
    Fixture f;
    QVERIFY(start(f));
    const int scan = waitScanUnderWay(*f.sim, frameKeys(*f.sim).size(), Modules - 1);
    QVERIFY(scan >= 0);
    Asked asked;
    asked.kind = QStringLiteral("power");
    ask(f, asked);
    QTRY_VERIFY(asked.mark(frameKeys(*f.sim)) > 0);
    const QStringList keys = frameKeys(*f.sim);
    const int end = keys.indexOf(ExitConfig, scan);
    QVERIFY(end > scan);
    QCOMPARE(keys.mid(scan + 1, end - scan - 1).count(ScanRead), Modules + 1);
    QVERIFY(asked.mark(keys) > end);
}

QTEST_GUILESS_MAIN(tst_AdapterRefreshRound)
#include "tst_adapterrefreshround.moc"
