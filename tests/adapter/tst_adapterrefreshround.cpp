#include "BusFixture.h"

// The periodic refresh round and the user: a command asked for while a round reads the stations
// reaches the bus at the next station, the round goes on from there afterwards, a module that
// leaves the bus is still shown offline while commands keep coming, and a stop of polling ends a
// round at its next station. Paced like the real adapter, ten times faster.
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

using Fixture = AdapterFixture<Adapter>;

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
    commands.start(int(qMax<qint64>(roundMs / 3, 20)));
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
    QVERIFY2(clock.elapsed() <= 2 * roundMs + 200,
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

QTEST_GUILESS_MAIN(tst_AdapterRefreshRound)
#include "tst_adapterrefreshround.moc"
