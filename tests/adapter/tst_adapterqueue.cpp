/*
 * Checks how an adapter shares its thread between user commands and periodic polling. A command
 * asked for anywhere is queued and run alone in the adapter thread; its arrival suspends polling
 * and moves a generation counter on, so poll work posted earlier is dropped, and once the queue is
 * empty the timers selected by the restart mode come back. A test adapter records what ran, and
 * its hook lets each test act from inside a command body. Tests set the hook before sending
 * commands, then wait for the record to fill. Closing, deletion and shortened periods are covered
 * too.
 */
#include "AdapterHarness.h"

#include <QTimer>

// An adapter with a user-command slot of its own, to watch the queue at work.
class QueueAdapter : public Adapter
{
public:
    QList<int> ran;
    QList<int> pendingSeen;
    QList<bool> senderSeen;
    int pollTasks = 0;
    // Runs inside the command body, in the adapter thread, after the records are written. It may
    // be empty.
    std::function<void(int)> during;

    void onTestCommand(int n)
    {
        // The first call hands itself to the queue and returns here; when the queue calls it
        // again, runAsUserCommand gives false and the body below runs. Without this early return
        // the body would run in the caller's thread as well.
        if (runAsUserCommand([this, n] { onTestCommand(n); }))
            return;
        ran.append(n);
        pendingSeen.append(pendingCommandCount());
        senderSeen.append(currentCommandSender() != nullptr);
        if (during)
            during(n);
    }
    bool pollAllowed(int kind) const { return canPoll(kind); }
    // Posts a poll task with no delay. The count rises only if the task is still valid when its
    // turn comes, so it tells dropped ticks from executed ones.
    void tick() { schedulePolling(0, [this] { ++pollTasks; }); }
    void forceFlag(bool on)
    {
        setStatus([on](AdapterStatus &s) { s.force = on ? 1 : 0; });
    }
    // Selects which timer returns after the last command: 0 brings back the poll timer, 1 the IO
    // timer.
    void setRestartMode(int mode) { m_restartMode = mode; }
    bool suspended() const { return m_pollingSuspended; }
    // -1 means that the timer has not been created, which no real interval can be mistaken for.
    int pollInterval() const { return m_pollTimer ? m_pollTimer->interval() : -1; }
    int ioInterval() const { return m_ioTimer ? m_ioTimer->interval() : -1; }
};

namespace {
int framesSinceCount(const SimAdapter &sim, int from, const char *key)
{
    // Counts from index `from` on, so passing the number of frames seen so far leaves out all
    // earlier ones.
    return frameKeys(sim).mid(from).count(QString::fromLatin1(key));
}
} // namespace

// Stands in for a window object whose signal asks for a command, so that the adapter has a sender
// to remember.
class CommandSource : public QObject
{
    Q_OBJECT
signals:
    void sigDo(int n);
};

class tst_AdapterQueue : public QObject
{
    Q_OBJECT
private slots:
    void commandsRunOneAtATimeInOrder();
    void directCallInsideCommandIsQueuedBehind();
    void signalsFromOtherThreadsBecomeCommands();
    void staleTickDroppedByGeneration();
    void timersRestoredAfterCommands();
    void forceModeRestartModes();
    void pollStartRefusedDuringCommandIsNotLost();
    void stopPollingKeepsCommands();
    void closingDropsCommands();
    void deleteInsideCommandWaitsForBody();
    void generationUnderContention();
    void shortTimingsRunShortPeriods();
};

void tst_AdapterQueue::commandsRunOneAtATimeInOrder()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    for (int i = 1; i <= 5; ++i)
        f.adapter->onTestCommand(i); // from the GUI thread: queued
    // The size is awaited first, since the commands run later in the other thread; only then can
    // the order be compared.
    QTRY_COMPARE(f.adapter->ran.size(), 5);
    QCOMPARE(f.adapter->ran, (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(f.adapter->pendingCommandCount(), 0);
    // Called outside the adapter thread there is no sender to remember.
    QCOMPARE(f.adapter->senderSeen.count(true), 0);
}

void tst_AdapterQueue::directCallInsideCommandIsQueuedBehind()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    f.adapter->during = [&](int n) {
        if (n == 1) {
            // Command 1 may start before the test thread has queued command 2; the order under
            // test is "behind what is already queued", so wait until 2 is queued.
            for (int i = 0; i < 3000 && f.adapter->pendingCommandCount() < 1; ++i)
                QThread::msleep(1);
            // Even in the adapter thread a call made within a body is queued, not nested. That
            // gives 1, then -1 from the rest of the body, then 2, then 10.
            f.adapter->onTestCommand(10); // queued behind the running one
            f.adapter->ran.append(-1);    // the body goes on first
        }
    };
    f.adapter->onTestCommand(1);
    f.adapter->onTestCommand(2);
    QTRY_COMPARE(f.adapter->ran.size(), 4);
    QCOMPARE(f.adapter->ran, (QList<int>{1, -1, 2, 10}));
}

void tst_AdapterQueue::signalsFromOtherThreadsBecomeCommands()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    QList<CommandSource *> sources;
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        auto *source = new CommandSource();
        // Connecting through the adapter rather than with a plain connect is what records the
        // emitting object as the command's sender.
        f.adapter->connectUserCommand(source, &CommandSource::sigDo, &QueueAdapter::onTestCommand);
        sources.append(source);
        threads.append(QThread::create([source, t] {
            // The number carries its origin: 3012 is item 12 of thread 3, and the division and
            // remainder below take it apart again.
            for (int i = 0; i < 50; ++i)
                emit source->sigDo(t * 1000 + i);
        }));
    }
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        QVERIFY(t->wait(5000));
        delete t;
    }
    QTRY_COMPARE(f.adapter->ran.size(), 200);
    // Each emitter's commands keep their order; every one knew its sender.
    for (int t = 0; t < 4; ++t) {
        QList<int> mine;
        for (int n : f.adapter->ran)
            if (n / 1000 == t)
                mine.append(n % 1000);
        QCOMPARE(mine.size(), 50);
        // Commands of different threads may interleave freely, so order is checked for each thread
        // on its own. The size check above rules out losses.
        QVERIFY(std::is_sorted(mine.begin(), mine.end()));
    }
    QCOMPARE(f.adapter->senderSeen.count(false), 0);
    QCOMPARE(f.adapter->pendingCommandCount(), 0);
    qDeleteAll(sources);
    // A command whose asker is gone still runs, with no sender.
    auto *gone = new CommandSource();
    f.adapter->connectUserCommand(gone, &CommandSource::sigDo, &QueueAdapter::onTestCommand);
    // Emitting and deleting within one event of the adapter thread ensures that the queued command
    // cannot start before its sender is gone.
    f.inThread([&] {
        emit gone->sigDo(7);
        delete gone;
    });
    // No earlier command can be mistaken for this one: the last of each thread ended in 49.
    QTRY_COMPARE(f.adapter->ran.last(), 7);
    QCOMPARE(f.adapter->senderSeen.last(), false);
}

void tst_AdapterQueue::staleTickDroppedByGeneration()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    // Both calls share one event, so the posted tick cannot run before the command arrives and
    // makes its generation stale.
    f.inThread([&] {
        QVERIFY(f.adapter->pollAllowed(0));
        f.adapter->tick();              // posted with the current generation
        f.adapter->onTestCommand(1);    // the command's arrival moves the generation on
    });
    QTRY_COMPARE(f.adapter->ran.size(), 1);
    // Leaves time for the stale tick to come up. The tick after it shows that polling works again
    // and that only the old one was dropped.
    QTest::qWait(30);
    QCOMPARE(f.adapter->pollTasks, 0);
    f.inThread([&] { f.adapter->tick(); });
    QTRY_COMPARE(f.adapter->pollTasks, 1);
}

void tst_AdapterQueue::timersRestoredAfterCommands()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    f.inThread([&] { f.adapter->startPollTimer(2500); });
    bool pollDuring = true, ioDuring = true;
    f.adapter->during = [&](int n) {
        // Sampled in the second command, so the timers must also stay stopped between two commands
        // and not just during the first.
        if (n == 2) {
            pollDuring = f.adapter->isPollTimerActive();
            ioDuring = f.adapter->isIoTimerActive();
        }
    };
    f.adapter->onTestCommand(1);
    f.adapter->onTestCommand(2);
    QTRY_COMPARE(f.adapter->ran.size(), 2);
    QVERIFY(!pollDuring);
    QVERIFY(!ioDuring);
    bool poll = false, io = true;
    int interval = 0;
    // The lambda is called anew on each try, so the timers are read again in their own thread
    // until the restart has happened.
    QTRY_VERIFY([&] {
        f.inThread([&] {
            poll = f.adapter->isPollTimerActive();
            io = f.adapter->isIoTimerActive();
        });
        return poll;
    }());
    QVERIFY(!io);
    Q_UNUSED(interval);
}

void tst_AdapterQueue::forceModeRestartModes()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    f.adapter->during = [&](int n) {
        // What entering and leaving force mode do inside their command.
        f.adapter->forceFlag(n == 1);
        f.adapter->setRestartMode(n == 1 ? 1 : 0);
    };
    f.adapter->onTestCommand(1);
    QTRY_COMPARE(f.adapter->ran.size(), 1);
    // Both start at the opposite of what is expected, so values that were never read cannot pass.
    bool poll = true, io = false;
    QTRY_VERIFY([&] {
        f.inThread([&] {
            poll = f.adapter->isPollTimerActive();
            io = f.adapter->isIoTimerActive();
        });
        return io;
    }());
    QVERIFY(!poll);
    f.adapter->onTestCommand(2);
    QTRY_VERIFY([&] {
        f.inThread([&] {
            poll = f.adapter->isPollTimerActive();
            io = f.adapter->isIoTimerActive();
        });
        return poll && !io;
    }());
}

void tst_AdapterQueue::pollStartRefusedDuringCommandIsNotLost()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    // Polling is suspended while the body runs, so the timer cannot start at once; it has to be
    // active when the command is over.
    f.adapter->during = [&](int) { f.adapter->startPollTimer(3000); };
    f.adapter->onTestCommand(1);
    QTRY_COMPARE(f.adapter->ran.size(), 1);
    bool poll = false;
    QTRY_VERIFY([&] {
        f.inThread([&] { poll = f.adapter->isPollTimerActive(); });
        return poll;
    }());
}

void tst_AdapterQueue::stopPollingKeepsCommands()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    f.inThread([&] { f.adapter->startPollTimer(3000); });
    // The stop has to outlast the command: the end of a command normally restarts a timer, and
    // here it must not.
    f.adapter->requestStopPolling();
    f.adapter->onTestCommand(1);
    QTRY_COMPARE(f.adapter->ran.size(), 1);
    QTest::qWait(30);
    bool poll = true, allowed = true;
    f.inThread([&] {
        poll = f.adapter->isPollTimerActive();
        allowed = f.adapter->pollAllowed(0);
    });
    QVERIFY(!poll);
    QVERIFY(!allowed);
}

void tst_AdapterQueue::closingDropsCommands()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    std::atomic<bool> started{false};
    std::atomic<int> runs{0};
    f.adapter->during = [&](int) {
        ++runs;
        started = true;
        // Keeps command 1 running long enough for the test thread to ask for deletion and try
        // another command while the adapter still exists.
        QThread::msleep(150);
    };
    f.adapter->onTestCommand(1);
    f.adapter->onTestCommand(2);
    while (!started)
        QThread::yieldCurrentThread();
    // Closed while command 1 runs: command 2 never starts, and nothing new is accepted.
    f.adapter->requestDelete();
    // A closing adapter refuses the command and reports it by returning false, so the caller knows
    // it will not run.
    QVERIFY(!f.adapter->enqueueUserCommand([] {}, nullptr));
    f.close();
    QVERIFY(f.guard.isNull());
    QCOMPARE(runs.load(), 1);
}

void tst_AdapterQueue::deleteInsideCommandWaitsForBody()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    bool bodyFinished = false;
    bool adapterAliveAfterDelete = false;
    f.adapter->during = [&](int) {
        // Deleting at once would destroy the object whose method is still on the stack. The next
        // line reads the adapter again to show that it is still there and already closing.
        f.adapter->onDeleteAdapter(); // from inside a body: deferred
        adapterAliveAfterDelete = f.adapter->isClosing();
        bodyFinished = true;
    };
    f.adapter->onTestCommand(1);
    f.adapter->onTestCommand(2);
    // The locals captured by the hook are read only after the adapter is gone, when no body can
    // write them any more.
    QTRY_VERIFY(f.guard.isNull());
    QVERIFY(bodyFinished);
    QVERIFY(adapterAliveAfterDelete);
}

void tst_AdapterQueue::generationUnderContention()
{
    AdapterFixture<QueueAdapter> f;
    f.open();
    QVERIFY(f.waitOnline());
    // Taken while no command is pending, so the difference counts only what the hundred commands
    // cause.
    const quint64 before = f.adapter->pollingGeneration();
    QThread *poster = QThread::create([&] {
        for (int i = 0; i < 100; ++i)
            f.adapter->onTestCommand(i);
    });
    poster->start();
    QVERIFY(poster->wait(5000));
    delete poster;
    QTRY_COMPARE(f.adapter->ran.size(), 100);
    // Every suspension and every resumption moves the generation on: an even number of steps.
    QTRY_VERIFY(!f.adapter->suspended());
    const quint64 steps = f.adapter->pollingGeneration() - before;
    QVERIFY(steps >= 2);
    QCOMPARE(steps % 2, quint64(0));
}

// Every period comes from the timings: shortened, the refresh really runs at the short period, after
// the first read as after a command that restarts it.
void tst_AdapterQueue::shortTimingsRunShortPeriods()
{
    AdapterFixture<QueueAdapter> f;
    Timings t = fastAdapterTimings();
    t.pollPeriodMs = 120;
    t.ioPeriodMs = 30;
    // Set before opening, so that the timers started after the first read already use these
    // periods.
    f.adapter->setTimings(t);
    f.open();
    QVERIFY(f.waitOnline());
    int poll = 0, io = 0;
    // Reads both intervals in the adapter thread, where the timers live, and is used again after
    // the command.
    auto intervals = [&] {
        f.inThread([&] {
            poll = f.adapter->pollInterval();
            io = f.adapter->ioInterval();
        });
    };
    intervals();
    QCOMPARE(poll, 120);
    QCOMPARE(io, 30);
    // Refreshes read the adapter status: several of them, at the short period, in well under the
    // default period of one.
    const int mark = f.sim->framesReceived().size();
    // Three refreshes take a few times 120 ms, which shows that the timer really fires at that
    // pace and does not merely report the interval.
    QTRY_VERIFY(framesSinceCount(*f.sim, mark, "25/00/80") >= 3);

    // Mode 0 makes the end of the command restart the poll timer, the second place where the
    // period has to come from the timings.
    f.adapter->during = [&](int) { f.adapter->setRestartMode(0); };
    f.adapter->onTestCommand(1);
    QTRY_COMPARE(f.adapter->ran.size(), 1);
    QTRY_VERIFY([&] {
        bool active = false;
        f.inThread([&] { active = f.adapter->isPollTimerActive(); });
        return active;
    }());
    intervals();
    QCOMPARE(poll, 120);
}

QTEST_GUILESS_MAIN(tst_AdapterQueue)
#include "tst_adapterqueue.moc"
