/*
 * Drives a module reset against a simulated bus and checks the frames sent, the messages recorded
 * and the states the module reports. cleanSlaveID() opens the transaction with state 1; it ends in
 * state 2 once onSlaveResetUiCommitted has been invoked, or in state 3 when it is refused or
 * fails. started() loads a bus, drops the messages from loading and records the states, so a test
 * sees just its own reset. Adapter state is changed through inThread(), and the checks wait for
 * the result before they read the simulator.
 */
#include "BusFixture.h"

#include <QStandardPaths>

// A module reset end to end: the module's request, the guarded write, the held command until the
// controller acknowledges, and every refusal and failure with the module's reset state.
class ResetAdapter : public Adapter
{
public:
    void setForce(bool on)
    {
        setStatus([on](AdapterStatus &s) { s.force = on ? 1 : 0; });
    }
    void setCsvPlanPresent(bool on) { m_csvPlanPresent = on; }
    bool resetOpen() const { return m_resetOpen; }
};

namespace {
const SimModule di = busModule(1, CodeDI16, 1, area(0, 16));
const SimModule ai = busModule(2, CodeAI4, 2, area(16, 4));
// The description's defaults of the DI module: filter time 3, polarity 0.
const QByteArray diDefaults = QByteArray::fromHex("03000000000000000000000000000000");

// Takes the module by value, so the shared constants stay unchanged between tests.
SimModule withParams(SimModule m, const QByteArray &params)
{
    m.params = params;
    return m;
}

enum Setup { Plain, ShortPayload, LongPayload, OtherUuid, DuplicateUuid, Forced, Upgrading, CsvPlan };

// Turns the recorded messages into short texts, in their order of arrival. "18/42/0/27" is type
// 18, error 0x42 (printed in hex), station 0, status 27; "6(-10001)" is a list change sent with
// the loading flag and that number. Other messages are left out, so an exact comparison also
// catches a duplicate result.
QStringList errors(const AdapterRecorder &r)
{
    QStringList out;
    for (const AdapterMessage &m : r.messages) {
        if (!m.loading && (m.type == MSG_SLAVE_CONFIG_RESULT || m.type == MSG_COMM_FAULT))
            out << QStringLiteral("%1/%2/%3/%4").arg(m.type).arg(m.err, 0, 16).arg(m.sid).arg(m.status);
        if (m.loading && m.type == MSG_SLAVE_LIST_CHANGED)
            out << QStringLiteral("6(%1)").arg(m.number);
    }
    return out;
}
} // namespace

class tst_AdapterReset : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void transactionEndToEnd();
    void refusals_data();
    void refusals();
    void failures_data();
    void failures();
    void cachedOfflineStateStillResets();

private:
    using Fixture = AdapterFixture<ResetAdapter>;
    std::unique_ptr<Fixture> started(const QList<SimModule> &bus, QList<int> *states = nullptr);
};

void tst_AdapterReset::initTestCase()
{
    // The user's saved defaults must not decide what a reset writes here.
    QStandardPaths::setTestModeEnabled(true);
    loadShippedLibrary();
}

std::unique_ptr<tst_AdapterReset::Fixture> tst_AdapterReset::started(const QList<SimModule> &bus, QList<int> *states)
{
    // Returns null when the bus does not load, which is why callers verify the pointer first.
    auto f = std::make_unique<Fixture>();
    if (!loadBus(*f, bus))
        return nullptr;
    if (states) {
        Slave *s = f->adapter->slaveList().first();
        // With this as context the lambda runs in the test's thread, whichever thread emits. The
        // list must outlive the connection's use, so callers declare it before the fixture.
        connect(s, &Slave::sigResetStateChanged, this, [states](int state) { states->append(state); });
    }
    f->recorder->messages.clear();
    return f;
}

void tst_AdapterReset::transactionEndToEnd()
{
    QList<int> states;
    // The start parameters hold filter time 10 and polarity 1, with a last byte of 0x77, so each
    // of these differs from the defaults and an unwritten byte would show up.
    auto f = started({withParams(di, QByteArray::fromHex("0a010000000000000000000000000077")), ai}, &states);
    QVERIFY(f);
    Slave *s = slaveByUuid(f->adapter, di.uuid);
    // The frame count doubles as the index of the first frame this reset sends.
    const int before = f->sim->framesReceived().size();
    const quint64 written = f->adapter->configWriteCounter();
    QVERIFY(s->cleanSlaveID());
    QTRY_COMPARE(errors(*f->recorder), QStringList{"6(-10001)"});

    // The write comes first, then the frame that leaves configuration mode.
    QCOMPARE(framesSince(*f->sim, before), (QStringList{"47/00/02", "48/00/ec"}));
    // The payload is the UUID, six bytes starting with 1, and the 16 default bytes, padded with
    // zeros to 64. It follows the six header bytes of the frame.
    const QByteArray payload = di.uuid + QByteArray::fromHex("010000000000") + diDefaults;
    QCOMPARE(f->sim->framesReceived()[before].mid(6, 64).toHex(), payload.leftJustified(64, '\0').toHex());
    QCOMPARE(f->adapter->configWriteCounter(), written + 1);
    const SimModule onBus = f->sim->modules().first();
    QCOMPARE(int(onBus.station), 0);
    QCOMPARE(onBus.inputWord, quint16(0));
    QCOMPARE(onBus.params, diDefaults);
    // The module object must already match the bus here, before the acknowledgement: station 0,
    // address bytes cleared and defaults in bytes 16 to 31 of its record.
    QCOMPARE(int(s->stationNumber()), 0);
    QCOMPARE(int(s->configuredStation()), 0);
    QCOMPARE(s->linkState(), 1);
    QVERIFY(!s->online());
    QCOMPARE(s->statusWord(4), 1);
    QCOMPARE(s->configRecord().mid(1, 5), QByteArray(5, '\0'));
    QCOMPARE(s->configRecord().mid(16, 16), diDefaults);

    // Held open: nothing else reaches the bus until the controller has rebuilt its views.
    QCOMPARE(s->resetState(), 1);
    QCOMPARE(f->adapter->resetBusyToken()->loadAcquire(), 1);
    const int held = f->sim->framesReceived().size();
    // This queues a command while the reset is open. The frame count stays the same for 300 ms and
    // the command stays pending; after the acknowledgement it goes out as 21/00/00.
    f->adapter->onUpdatePower();
    QTest::qWait(300);
    QCOMPARE(f->sim->framesReceived().size(), held);
    QCOMPARE(f->adapter->pendingCommandCount(), 1);
    QVERIFY(!timers(*f).poll);

    // A queued call makes the slot run in the adapter's thread.
    QVERIFY(QMetaObject::invokeMethod(f->adapter, "onSlaveResetUiCommitted", Qt::QueuedConnection));
    QTRY_COMPARE(s->resetState(), 2);
    QCOMPARE(f->adapter->resetBusyToken()->loadAcquire(), 0);
    QTRY_COMPARE(framesSince(*f->sim, held), QStringList{"21/00/00"});
    QTRY_VERIFY(timers(*f).poll);
    QCOMPARE(states, (QList<int>{1, 2}));

    // A second acknowledgement finds nothing open.
    QVERIFY(QMetaObject::invokeMethod(f->adapter, "onSlaveResetUiCommitted", Qt::QueuedConnection));
    // inThread() returns after its function has run, so an empty one waits for the queued
    // acknowledgement before the state is compared.
    f->inThread([] {});
    QCOMPARE(s->resetState(), 2);
    QCOMPARE(errors(*f->recorder), QStringList{"6(-10001)"});
}

void tst_AdapterReset::refusals_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("polling");
    // A payload that does not fit gives error 42, a forced adapter 3, an upgrade or CSV plan 43.
    // Where polling is false, the test leaves the timer unchecked.
    QTest::newRow("payload of 63 bytes") << int(ShortPayload) << "18/42/0/27" << true;
    QTest::newRow("payload of 65 bytes") << int(LongPayload) << "18/42/0/27" << true;
    QTest::newRow("payload for another module") << int(OtherUuid) << "18/42/0/27" << true;
    QTest::newRow("UUID on two modules") << int(DuplicateUuid) << "18/42/0/27" << true;
    QTest::newRow("adapter forced") << int(Forced) << "18/3/0/27" << false;
    QTest::newRow("firmware upgrade") << int(Upgrading) << "18/43/0/27" << false;
    QTest::newRow("CSV plan present") << int(CsvPlan) << "18/43/0/27" << false;
}

void tst_AdapterReset::refusals()
{
    QFETCH(int, setup);
    QFETCH(QString, expected);
    QFETCH(bool, polling);
    QList<SimModule> bus{di, ai};
    if (setup == DuplicateUuid) {
        // The same product code and serial give the twin the same UUID at another station, so the
        // UUID no longer names one module.
        SimModule twin = busModule(5, CodeDI16, 1, area(100, 16));
        bus.append(twin);
    }
    QList<int> states;
    auto f = started(bus, &states);
    QVERIFY(f);
    Slave *s = f->adapter->slaveList().first();
    const int before = f->sim->framesReceived().size();
    // Everything here runs in one go in the adapter's thread, so the adapter cannot handle a
    // queued request halfway through the setup.
    f->inThread([&] {
        f->adapter->setForce(setup == Forced);
        f->adapter->setUpgrading(setup == Upgrading);
        f->adapter->setCsvPlanPresent(setup == CsvPlan);
        QVERIFY(s->cleanSlaveID());
        // A payload of the wrong shape overtakes the module's own one, which then finds the
        // transaction closed.
        QByteArray payload = ModuleRecords::resetPayload(s->uuid(), RIDURURA());
        if (setup == ShortPayload)
            emit s->sigCleanConfig(payload.left(63));
        if (setup == LongPayload)
            emit s->sigCleanConfig(payload + '\0');
        if (setup == OtherUuid)
            emit s->sigCleanConfig(ModuleRecords::resetPayload(ai.uuid, RIDURURA()));
    });
    QTRY_COMPARE(s->resetState(), 3);
    f->inThread([] {});
    // The short wait gives a late second message time to arrive and fail the exact comparison.
    QTest::qWait(20);
    QCOMPARE(errors(*f->recorder), QStringList{expected});
    QCOMPARE(states, (QList<int>{1, 3}));
    QCOMPARE(f->adapter->resetBusyToken()->loadAcquire(), 0);
    QVERIFY(!f->adapter->resetOpen());
    // The refusal must come before the bus is touched: no configuration write was sent.
    QVERIFY(framesWith(*f->sim, CmdUuidConfig, before).isEmpty());
    if (polling)
        QTRY_VERIFY(timers(*f).poll);
}

void tst_AdapterReset::failures_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("linkState");
    QTest::addColumn<bool>("polling");
    // The last number in the expected text follows the injected status: 20 for USB_CrcError, 28
    // for USB_DisConnection. A failed exit frame comes after the write went out, hence its
    // different link state and the extra list change.
    QTest::newRow("reset frame unconfirmed") << int(CmdUuidConfig) << int(USB_CrcError)
                                             << QStringList{"18/40/-1/20"} << 2 << true;
    QTest::newRow("reset frame, link gone") << int(CmdUuidConfig) << int(USB_DisConnection)
                                            << QStringList{"18/40/-1/28"} << 2 << false;
    QTest::newRow("exit frame unconfirmed") << int(CmdMode) << int(USB_CrcError)
                                            << QStringList{"28/14/-1/20", "6(0)"} << 0 << true;
}

void tst_AdapterReset::failures()
{
    QFETCH(int, command);
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    QFETCH(int, linkState);
    QFETCH(bool, polling);
    QList<int> states;
    auto f = started({di, ai}, &states);
    QVERIFY(f);
    // The fault is set after loading, because loading sends an exit frame too. 0xEC picks that
    // exit frame out of the mode commands.
    failCommand(f->link, command, COMM_STATUS_TYPE(status), command == CmdMode ? 0xEC : -1);
    Slave *s = slaveByUuid(f->adapter, di.uuid);
    QVERIFY(s->cleanSlaveID());
    QTRY_COMPARE(s->resetState(), 3);
    f->inThread([] {});
    QTest::qWait(20);
    QCOMPARE(errors(*f->recorder), expected);
    QCOMPARE(states, (QList<int>{1, 3}));
    QCOMPARE(f->adapter->resetBusyToken()->loadAcquire(), 0);
    QCOMPARE(s->linkState(), linkState);
    QCOMPARE(f->adapter->isOnline(), status != USB_DisConnection);
    // Unlike the refusals, this compares the timer in both directions, so it first gets 50 ms to
    // settle.
    QTest::qWait(50);
    QCOMPARE(timers(*f).poll, polling);
}

void tst_AdapterReset::cachedOfflineStateStillResets()
{
    auto f = started({di, ai});
    QVERIFY(f);
    Slave *s = slaveByUuid(f->adapter, di.uuid);
    f->inThread([&] {
        // Both cached flags are cleared although the module still answers. The reset must go by
        // the bus and set them again.
        s->setOnBus(false);
        s->setUuidKnown(false);
    });
    QVERIFY(s->cleanSlaveID());
    QTRY_COMPARE(errors(*f->recorder), QStringList{"6(-10001)"});
    QVERIFY(s->onBus());
    QVERIFY(s->uuidKnown());
    QCOMPARE(int(f->sim->modules().first().station), 0);
    // Acknowledging closes the transaction, so the test does not end with the reset still open.
    QVERIFY(QMetaObject::invokeMethod(f->adapter, "onSlaveResetUiCommitted", Qt::QueuedConnection));
    QTRY_COMPARE(s->resetState(), 2);
}

QTEST_GUILESS_MAIN(tst_AdapterReset)
#include "tst_adapterreset.moc"
