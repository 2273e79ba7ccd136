/*
 * Checks how a Slave resets its module. cleanSlaveID takes a token shared between modules and
 * enters state 1, a call posted to the object then builds the 64-byte payload and emits it through
 * sigCleanConfig, and finishCleanSlaveID moves on to state 2 or 3 and frees the token.
 * resetCleanState leads from there back to 0. Because the build is queued, a test has to deliver
 * it with runPosted before it looks for a payload. The token is an atomic integer, 0 when free and
 * 1 when taken, which some tests set directly to stand for a reset running elsewhere.
 */
#include "SlaveTestUtil.h"

#include <QtTest>

using namespace SlaveTest;

namespace {

const QByteArray attributes = "ModuleIdent=\"#00001001\" BitSize=\"1\" ChannelCount=\"8\" InputChannelCount=\"8\" "
                              "OutputChannelCount=\"0\" SuportChangeableChannel=\"1\"";
const QByteArray uuid = QByteArray::fromHex("0102030405060708090a0b0c");

const QByteArray defaultField = sampleDefaultField();

// The module has eight one-bit inputs, no outputs and a known UUID, so expected payloads can be
// written down byte by byte. A test passes its own config to add a parameter that the build cannot
// handle.
std::unique_ptr<Slave> fixture(uchar station = 9, const QList<ConfigEntry> &config = sampleParameters())
{
    auto slave = makeSlave("DI", station, describe("DI", attributes, config, bits("I", 8), {}));
    slave->setUuid(uuid);
    return slave;
}

QList<int> states(const QSignalSpy &spy)
{
    QList<int> list;
    for (const QList<QVariant> &args : spy)
        list.append(args.at(0).toInt());
    return list;
}

// Delivers just the queued calls waiting for this object. No event loop runs inside these test
// functions, so without it the build posted by cleanSlaveID would stay pending.
void runPosted(QObject *object)
{
    QCoreApplication::sendPostedEvents(object, QEvent::MetaCall);
}

} // namespace

class tst_SlaveReset : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void transitions_data();
    void transitions();
    void failedBuildEndsAndFreesToken();
    void refusedWithoutUsableToken();
    void oneResetPerAdapter();
    void deletedMidResetFreesToken();
    void payloadBytes();
    void payloadWithoutGroups();
    void patchCachedRecord();
};

// The events are words separated by single spaces, replayed in order by transitions(). lastStart
// holds what the last clean returned, so later events leave it alone: "clean run ok idle" expects
// true although the state is back at 0.
void tst_SlaveReset::transitions_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<bool>("lastStart"); // what the last cleanSlaveID returned
    QTest::addColumn<int>("state");
    QTest::addColumn<QList<int>>("signalled");
    QTest::addColumn<int>("token");
    QTest::addColumn<int>("payloads");

    QTest::newRow("idle, token free: running") << "clean" << true << 1 << QList<int>{1} << 1 << 0;
    QTest::newRow("payload built: still running") << "clean run" << true << 1 << QList<int>{1} << 1 << 1;
    // The module's own running reset refuses a second start without a signal, whereas in the next
    // row a token held elsewhere makes the refusal signal the unchanged state.
    QTest::newRow("second start while running") << "clean run clean" << false << 1 << QList<int>{1} << 1 << 1;
    QTest::newRow("token taken elsewhere") << "taken clean" << false << 0 << QList<int>{0} << 1 << 0;
    QTest::newRow("success") << "clean run ok" << true << 2 << QList<int>{1, 2} << 0 << 1;
    QTest::newRow("failure") << "clean run fail" << true << 3 << QList<int>{1, 3} << 0 << 1;
    // The first reset signals 1 and 2 and frees the token. It is then taken from outside, so the
    // second clean is refused and signals the unchanged 2 once more.
    QTest::newRow("finished, token taken elsewhere") << "clean run ok taken clean" << false << 2
                                                     << QList<int>{1, 2, 2} << 1 << 1;
    QTest::newRow("again after success") << "clean run ok clean" << true << 1 << QList<int>{1, 2, 1} << 1 << 1;
    QTest::newRow("again after failure") << "clean run fail clean run" << true << 1 << QList<int>{1, 3, 1} << 1 << 2;
    QTest::newRow("back to idle while running: nothing") << "clean idle" << true << 1 << QList<int>{1} << 1 << 0;
    QTest::newRow("back to idle after success") << "clean run ok idle" << true << 0 << QList<int>{1, 2, 0} << 0 << 1;
    QTest::newRow("back to idle after failure") << "clean run fail idle" << true << 0 << QList<int>{1, 3, 0} << 0 << 1;
    QTest::newRow("idle stays idle") << "idle" << false << 0 << QList<int>{} << 0 << 0;
    QTest::newRow("finish while idle frees the token silently") << "taken ok" << false << 0 << QList<int>{} << 0 << 0;
    // The build is still queued when the finish sets state 2. Delivered afterwards, it must send
    // nothing, because the token has already been given back.
    QTest::newRow("finished before the build ran: no payload") << "clean ok run" << true << 2 << QList<int>{1, 2} << 0
                                                               << 0;
    // A taken parameter token blocks a reset as well, but this refusal is silent and must leave
    // the reset token at 0.
    QTest::newRow("parameter change pending: ignored") << "param clean" << false << 0 << QList<int>{} << 0 << 0;
}

void tst_SlaveReset::transitions()
{
    QFETCH(QString, events);
    QFETCH(bool, lastStart);
    QFETCH(int, state);
    QFETCH(QList<int>, signalled);
    QFETCH(int, token);
    QFETCH(int, payloads);

    const Slave::Token reset(new QAtomicInt(0));
    const Slave::Token param(new QAtomicInt(0));
    auto slave = fixture();
    slave->setResetBusyToken(reset);
    slave->setParamBusyToken(param);
    QSignalSpy changes(slave.get(), &Slave::sigResetStateChanged);
    QSignalSpy sent(slave.get(), &Slave::sigCleanConfig);
    bool started = false;
    for (const QString &event : events.split(QLatin1Char(' '))) {
        if (event == QLatin1String("clean"))
            started = slave->cleanSlaveID();
        else if (event == QLatin1String("run"))
            runPosted(slave.get());
        else if (event == QLatin1String("ok"))
            slave->finishCleanSlaveID(true);
        else if (event == QLatin1String("fail"))
            slave->finishCleanSlaveID(false);
        else if (event == QLatin1String("idle"))
            slave->resetCleanState();
        else if (event == QLatin1String("taken"))
            reset->storeRelease(1);
        else if (event == QLatin1String("param"))
            param->storeRelease(1);
    }
    QCOMPARE(started, lastStart);
    QCOMPARE(slave->resetState(), state);
    QCOMPARE(states(changes), signalled);
    QCOMPARE(reset->loadAcquire(), token);
    QCOMPARE(sent.count(), payloads);
    // Being busy follows the shared token and not the module's own state: after "taken clean" the
    // state is 0, yet the module reports busy.
    QCOMPARE(slave->isResetBusy(), token != 0);
}

// A parameter item without bits cannot be reset: the state fails and the token is free again.
void tst_SlaveReset::failedBuildEndsAndFreesToken()
{
    const Slave::Token reset(new QAtomicInt(0));
    // The third value gives Z a length of 0 bits. The start still succeeds, since the error comes
    // up when the posted build runs, hence the signalled states 1 and then 3.
    auto slave = fixture(9, sampleParameters() + QList<ConfigEntry>{{"Z", "CHAR", 0, 40, "other", "00"}});
    slave->setResetBusyToken(reset);
    QSignalSpy changes(slave.get(), &Slave::sigResetStateChanged);
    QSignalSpy sent(slave.get(), &Slave::sigCleanConfig);
    QVERIFY(slave->cleanSlaveID());
    runPosted(slave.get());
    QCOMPARE(states(changes), (QList<int>{1, 3}));
    QCOMPARE(sent.count(), 0);
    QCOMPARE(reset->loadAcquire(), 0);
}

// No token, or a module of a manual adapter (whatever token it was given): refused, with the
// unchanged state signalled so that the views re-enable their controls.
void tst_SlaveReset::refusedWithoutUsableToken()
{
    auto bare = fixture();
    QSignalSpy bareChanges(bare.get(), &Slave::sigResetStateChanged);
    QVERIFY(!bare->cleanSlaveID());
    QCOMPARE(states(bareChanges), (QList<int>{0}));

    const Slave::Token reset(new QAtomicInt(0));
    auto manual = fixture();
    manual->setIsLocal(true);
    manual->setResetBusyToken(reset);
    QSignalSpy manualChanges(manual.get(), &Slave::sigResetStateChanged);
    QVERIFY(!manual->cleanSlaveID());
    QCOMPARE(states(manualChanges), (QList<int>{0}));
    QCOMPARE(manual->resetState(), 0);
    QCOMPARE(reset->loadAcquire(), 0);
    // Nor does finishing one touch the adapter's token.
    reset->storeRelease(1);
    // On a module that is not local, finishing while idle clears the token, as a row of
    // transitions_data expects. Here the 1 has to survive, since it belongs to somebody else.
    manual->finishCleanSlaveID(false);
    QCOMPARE(reset->loadAcquire(), 1);
}

void tst_SlaveReset::oneResetPerAdapter()
{
    const Slave::Token reset(new QAtomicInt(0));
    auto a = fixture(3);
    auto b = fixture(4);
    a->setResetBusyToken(reset);
    b->setResetBusyToken(reset);
    // B has finished an earlier reset.
    QVERIFY(b->cleanSlaveID());
    // Leaves B in state 2, so that its later refusal can be told from a fresh module's: it must
    // signal 2, not 0. The spy is created afterwards and therefore records nothing but that
    // refusal.
    b->finishCleanSlaveID(true);

    QSignalSpy bChanges(b.get(), &Slave::sigResetStateChanged);
    QVERIFY(a->cleanSlaveID());
    QVERIFY(b->isResetBusy());
    QVERIFY(!b->cleanSlaveID());
    QCOMPARE(b->resetState(), 2);
    QCOMPARE(states(bChanges), (QList<int>{2}));
    a->finishCleanSlaveID(true);
    QVERIFY(b->cleanSlaveID());
}

void tst_SlaveReset::deletedMidResetFreesToken()
{
    const Slave::Token reset(new QAtomicInt(0));
    // Released from the unique_ptr because the test deletes the module itself. Qt drops the calls
    // still queued for a destroyed object, so the build cannot run and the token has to be freed
    // by the destruction.
    Slave *slave = fixture().release();
    slave->setResetBusyToken(reset);
    int payloads = 0;
    QObject receiver;
    connect(slave, &Slave::sigCleanConfig, &receiver, [&payloads] { ++payloads; });
    QVERIFY(slave->cleanSlaveID());
    QCOMPARE(reset->loadAcquire(), 1);
    delete slave;
    QCoreApplication::processEvents();
    QCOMPARE(payloads, 0);
    QCOMPARE(reset->loadAcquire(), 0);
}

// UUID at 0..11, the station at 12, no station to set and no areas, the default parameters
// (whatever the current values), zeros after.
void tst_SlaveReset::payloadBytes()
{
    const Slave::Token reset(new QAtomicInt(0));
    auto slave = fixture(9);
    slave->setResetBusyToken(reset);
    // The configured station 12, the input area and the current parameters ff7f are all set to
    // values that must not show up in the payload.
    slave->setConfiguredStation(12);
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 9, ModuleRecords::areaWord(40, 8), 0,
                                                          QByteArray::fromHex("ff7f"))));
    QSignalSpy sent(slave.get(), &Slave::sigCleanConfig);
    QVERIFY(slave->cleanSlaveID());
    runPosted(slave.get());
    QCOMPARE(sent.count(), 1);
    const QByteArray payload = sent.first().at(0).toByteArray();
    QCOMPARE(payload.size(), 64);
    QCOMPARE(payload.left(12), uuid);
    // Station 9 at byte 12, then zeros at 13 to 17 where the configured station and the two area
    // words would stand. The parameters take 18 to 33 and zeros fill 34 to 63.
    QCOMPARE(payload.mid(12, 6), QByteArray::fromHex("090000000000"));
    QCOMPARE(payload.mid(18, 16), defaultField);
    QCOMPARE(payload.mid(34), QByteArray(30, '\0'));
}

void tst_SlaveReset::payloadWithoutGroups()
{
    const Slave::Token reset(new QAtomicInt(0));
    undefindSlave bare(9);
    bare.setUuid(uuid);
    bare.setResetBusyToken(reset);
    QSignalSpy sent(&bare, &Slave::sigCleanConfig);
    QVERIFY(bare.cleanSlaveID());
    runPosted(&bare);
    QCOMPARE(sent.count(), 1);
    // Without a model there are no parameter defaults to add, yet the payload keeps its full size:
    // 12 + 1 + 51 = 64 bytes.
    QCOMPARE(sent.first().at(0).toByteArray(), uuid + QByteArray::fromHex("09") + QByteArray(51, '\0'));
}

void tst_SlaveReset::patchCachedRecord()
{
    RIDURURA record;
    std::memcpy(record.parameterField(), defaultField.constData(), 16);
    auto slave = fixture();

    // With a 20-byte record instead of a 64-byte one, the call still returns true and the cache
    // must end up empty.
    slave->setConfigRecord(QByteArray(20, char(0x11)));
    QVERIFY(slave->patchCachedConfigAfterReset(record));
    QCOMPARE(slave->configRecord(), QByteArray());

    // The 0xEE filler differs from the defaults, so the replaced field is visible. Bytes 1 to 5
    // become zero and 16 to 31 take the record's parameters; everything else must stay as cached.
    const QByteArray cached = infoRecord(0x01, 9, ModuleRecords::areaWord(40, 8), ModuleRecords::areaWord(8, 2),
                                         QByteArray(16, char(0xEE)), uuid)
                                  .left(64);
    slave->setConfigRecord(cached);
    QVERIFY(slave->patchCachedConfigAfterReset(record));
    QByteArray expected = cached;
    expected.replace(1, 5, QByteArray(5, '\0'));
    expected.replace(16, 16, defaultField);
    QCOMPARE(slave->configRecord(), expected);
}

// Creates a QCoreApplication without a GUI, which the posted events need.
QTEST_GUILESS_MAIN(tst_SlaveReset)
#include "tst_slavereset.moc"
