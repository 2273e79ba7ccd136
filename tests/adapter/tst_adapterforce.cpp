#include "BusFixture.h"

// Force mode: entering it, the cyclic exchange with the exact output bytes on the wire and the inputs
// reaching the modules, leaving it, and what a failure on the way does.
class ForceAdapter : public Adapter
{
};

namespace {
const SimModule di = busModule(1, CodeDI16, 1, area(0, 16));
const SimModule dout = busModule(2, CodeDO16, 2, 0, area(0, 16));
const SimModule ai = busModule(3, CodeAI4, 3, area(16, 4));
const SimModule ao = busModule(4, CodeAO4, 4, 0, area(16, 4));

using Fixture = AdapterFixture<ForceAdapter>;

QByteArray lastOutputs(const SimAdapter &sim, int from = 0)
{
    const QList<QByteArray> frames = framesWith(sim, CmdProcessData, from);
    return frames.isEmpty() ? QByteArray() : frames.last().mid(6, 64);
}

int forceStates(const Fixture &f, int force)
{
    int n = 0;
    for (const AdapterMessage &m : f.recorder->messages)
        if (m.loading && m.type == MSG_FORCE_STATE && m.adapterStatus.force == force)
            ++n;
    return n;
}

bool enter(Fixture &f)
{
    f.adapter->requestForceMode(true);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000 && forceStates(f, 1) == 0)
        QTest::qWait(5);
    return forceStates(f, 1) == 1 && f.adapter->status().force == 1;
}

// Asks for the leave inside the adapter thread, so no exchange is in flight; returns the frame count
// at that moment.
int leave(Fixture &f)
{
    int mark = 0;
    f.inThread([&] {
        mark = f.sim->framesReceived().size();
        f.adapter->requestForceMode(false);
    });
    return mark;
}

QByteArray packed(const Slave *s)
{
    QByteArray image(64, '\0');
    s->packOutputData(reinterpret_cast<uchar *>(image.data()), image.size());
    return image;
}
} // namespace

class tst_AdapterForce : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void enterExchangeLeave();
    void enterFailureStaysNormal();
    void noProcessDataKeepsCycling();
    void failedLeaveCyclesZeros();
    void linkLostWhileForced_data();
    void linkLostWhileForced();
    void outputPackingWithAllOutputsOn();
    void rereadWhileForcedKeepsCycling_data();
    void rereadWhileForcedKeepsCycling();
    void requestAskedWhileAnotherIsUnderWay();
    void requestForTheStateAlreadyReached();
};

void tst_AdapterForce::initTestCase()
{
    loadShippedLibrary();
}

void tst_AdapterForce::enterExchangeLeave()
{
    Fixture f;
    QVERIFY(loadBus(f, {di, dout, ai, ao}));
    const int before = f.sim->framesReceived().size();
    QVERIFY(enter(f));
    QCOMPARE(framesSince(*f.sim, before).first(), QStringLiteral("48/05/00"));
    QVERIFY(f.sim->isForced());
    for (Slave *s : f.adapter->slaveList())
        QCOMPARE(s->statusWord(6), 1);
    QTRY_VERIFY(timers(f).io);
    QVERIFY(!timers(f).poll);

    // Outputs: bits 0, 3 and 15 of the DO, channels 0 and 3 of the AO (16 bits each from bit 16; a
    // 16-bit channel travels high byte first, the order of the item codecs).
    Slave *digitalOut = slaveByUuid(f.adapter, dout.uuid);
    Slave *analogOut = slaveByUuid(f.adapter, ao.uuid);
    for (int i : {0, 3, 15})
        digitalOut->setOutputValue(i, 1);
    analogOut->setOutputValue(0, 0x1234);
    analogOut->setOutputValue(3, 0xBEEF);
    emit digitalOut->sigSetWriteIO();
    emit analogOut->sigSetWriteIO();
    const QByteArray expected = QByteArray::fromHex("0980123400000000beef").leftJustified(64, '\0');
    QTRY_COMPARE(lastOutputs(*f.sim).toHex(), expected.toHex());
    QCOMPARE(f.sim->moduleOutputs(dout.uuid).toHex(), QByteArray("0980"));
    QCOMPARE(f.sim->moduleOutputs(ao.uuid).toHex(), QByteArray("123400000000beef"));

    // Inputs laid at each module's area by the firmware reach the module's items.
    f.sim->setModuleInputs(di.uuid, QByteArray::fromHex("a50f"));
    f.sim->setModuleInputs(ai.uuid, QByteArray::fromHex("123401027fff0000"));
    Slave *digitalIn = slaveByUuid(f.adapter, di.uuid);
    Slave *analogIn = slaveByUuid(f.adapter, ai.uuid);
    QTRY_COMPARE(analogIn->inputValueText(0), QStringLiteral("4660"));
    QCOMPARE(analogIn->inputValueText(1), QStringLiteral("258"));
    QCOMPARE(analogIn->inputValueText(2), QStringLiteral("32767"));
    QCOMPARE(analogIn->inputValueText(3), QStringLiteral("0"));
    QTRY_COMPARE(digitalIn->inputValueText(0), QStringLiteral("TRUE"));
    QStringList bits;
    for (int i = 0; i < 16; ++i)
        bits << digitalIn->inputValueText(i);
    QCOMPARE(bits.join(','), QStringLiteral("TRUE,FALSE,TRUE,FALSE,FALSE,TRUE,FALSE,TRUE,"
                                            "TRUE,TRUE,TRUE,TRUE,FALSE,FALSE,FALSE,FALSE"));
    QVERIFY(f.recorder->count(MSG_STATUS_UPDATE) > 0);
    QCOMPARE(f.recorder->count(MSG_COMM_FAULT), 0);

    // Leaving: zero outputs, exit from configuration mode, leave; then the refresh comes back.
    f.recorder->messages.clear();
    const int mark = leave(f);
    QTRY_COMPARE(forceStates(f, 0), 1);
    QCOMPARE(framesSince(*f.sim, mark), (QStringList{"49/fe/00", "48/00/ec", "23/00/00"}));
    QCOMPARE(lastOutputs(*f.sim, mark), QByteArray(64, '\0'));
    QList<int> loading;
    for (const AdapterMessage &m : f.recorder->messages)
        if (m.loading && m.type != MSG_STATUS_UPDATE)
            loading << m.type;
    QCOMPARE(loading, (QList<int>{MSG_CONFIG_PROGRESS, MSG_FORCE_STATE}));
    QCOMPARE(f.recorder->last(MSG_CONFIG_PROGRESS)->adapterStatus, AdapterStatus());
    QVERIFY(!f.sim->isForced());
    QVERIFY(!f.sim->inConfigurationMode());
    QCOMPARE(f.sim->outputImage(), QByteArray(64, '\0'));
    QCOMPARE(f.adapter->outputImage(), QByteArray(64, '\0'));
    for (Slave *s : f.adapter->slaveList()) {
        QCOMPARE(s->statusWord(6), 0);
        QCOMPARE(packed(s), QByteArray(64, '\0'));
    }
    QTRY_VERIFY(timers(f).poll);
    QVERIFY(!timers(f).io);
}

void tst_AdapterForce::enterFailureStaysNormal()
{
    Fixture f;
    QVERIFY(loadBus(f, {di, dout}));
    SimAdapter::Hook h;
    h.command = CmdMode;
    h.sub = 0x05;
    h.faults.corruptCrc = true;
    f.sim->addHook(h);
    f.adapter->requestForceMode(true);
    QTRY_COMPARE(f.recorder->count(MSG_COMM_FAULT), 1);
    const AdapterMessage *m = f.recorder->last(MSG_COMM_FAULT);
    QCOMPARE(m->err, 0);
    QCOMPARE(m->status, int(USB_CrcError));
    QCOMPARE(f.adapter->status().force, 0);
    QCOMPARE(forceStates(f, 1), 0);
    QTRY_VERIFY(timers(f).poll);
    QVERIFY(!timers(f).io);
}

void tst_AdapterForce::noProcessDataKeepsCycling()
{
    Fixture f;
    SimModule silent = di;
    silent.hasProcessData = false;
    QVERIFY(loadBus(f, {silent, dout}));
    QVERIFY(enter(f));
    QTRY_COMPARE(f.recorder->count(MSG_PROCESS_DATA_MISMATCH), 1);
    const AdapterMessage *m = f.recorder->last(MSG_PROCESS_DATA_MISMATCH);
    QCOMPARE(m->err, 0x2B);
    QCOMPARE(m->sid, 1);
    QCOMPARE(m->status, int(USB_CmdMismatch));
    // Every other answer is the silent module's: the exchange goes on regardless.
    QTRY_VERIFY(f.recorder->count(MSG_PROCESS_DATA_MISMATCH) >= 3);
    QVERIFY(timers(f).io);
    QVERIFY(f.adapter->isOnline());
}

void tst_AdapterForce::failedLeaveCyclesZeros()
{
    Fixture f;
    QVERIFY(loadBus(f, {di, dout}));
    QVERIFY(enter(f));
    Slave *s = slaveByUuid(f.adapter, dout.uuid);
    s->setOutputValue(1, 1);
    emit s->sigSetWriteIO();
    QTRY_COMPARE(lastOutputs(*f.sim).left(1).toHex(), QByteArray("02"));

    corruptNextExitFrame(*f.sim);
    const int mark = leave(f);
    QTRY_COMPARE(forceStates(f, 1), 2);
    const AdapterMessage *m = f.recorder->last(MSG_COMM_FAULT);
    QVERIFY(m);
    QCOMPARE(m->err, int(USB_CrcError));
    QCOMPARE(m->status, int(USB_Success));
    QCOMPARE(f.adapter->status().force, 1);
    QCOMPARE(s->statusWord(6), 1);
    // Still forced and cycling again, with the released outputs at zero.
    QCOMPARE(framesSince(*f.sim, mark).mid(0, 2), (QStringList{"49/fe/00", "48/00/ec"}));
    QTRY_VERIFY(framesWith(*f.sim, CmdProcessData, mark).size() >= 4);
    for (const QByteArray &frame : framesWith(*f.sim, CmdProcessData, mark))
        QCOMPARE(frame.mid(6, 64), QByteArray(64, '\0'));
    QCOMPARE(packed(s), QByteArray(64, '\0'));
    QVERIFY(timers(f).io);
    QVERIFY(!timers(f).poll);
}

void tst_AdapterForce::linkLostWhileForced_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("forceAfter");
    QTest::newRow("disconnected (28)") << int(USB_DisConnection) << 1;
    QTest::newRow("no answer, suspended (30)") << int(USB_Suspended) << 0;
}

void tst_AdapterForce::linkLostWhileForced()
{
    QFETCH(int, status);
    QFETCH(int, forceAfter);
    Fixture f;
    QVERIFY(loadBus(f, {di, dout}));
    QVERIFY(enter(f));
    QTRY_VERIFY(framesWith(*f.sim, CmdProcessData).size() >= 2);
    if (status == USB_DisConnection) {
        failCommand(f.link, CmdProcessData, USB_DisConnection);
    } else {
        SimAdapter::Faults silent;
        silent.noAnswer = true;
        f.sim->setFaults(silent);
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.recorder->count(MSG_DATA_LOST), 1, 3000);
    QCOMPARE(f.recorder->last(MSG_DATA_LOST)->err, status);
    QVERIFY(!f.adapter->isOnline());
    QCOMPARE(f.adapter->status().force, forceAfter);
    QCOMPARE(f.recorder->count(MSG_BUS_FAILURE), status == USB_Suspended ? 1 : 0);
    // The cyclic exchange stops for good.
    const int frames = f.sim->framesReceived().size();
    QTest::qWait(400);
    QCOMPARE(f.sim->framesReceived().size(), frames);
    QCOMPARE(f.recorder->count(MSG_DATA_LOST), 1);
    const TimerState t = timers(f);
    QVERIFY(!t.io);
    QVERIFY(!t.poll);
}

void tst_AdapterForce::outputPackingWithAllOutputsOn()
{
    Fixture f;
    QVERIFY(loadBus(f, {di, dout}));
    Slave *s = slaveByUuid(f.adapter, dout.uuid);
    s->setOutputValue(0, 1);
    QByteArray image;
    f.inThread([&] {
        f.adapter->onOpenAllOut(true);
        f.adapter->onWriteOutputData(99); // no such station: the fill alone
        image = f.adapter->outputImage();
    });
    QCOMPARE(image, QByteArray(64, char(0xFF)));
    f.inThread([&] {
        f.adapter->onWriteOutputData(dout.station);
        image = f.adapter->outputImage();
    });
    QByteArray expected(64, char(0xFF));
    expected[0] = char(0x01);
    expected[1] = char(0x00);
    QCOMPARE(image.toHex(), expected.toHex());
    f.inThread([&] { f.adapter->onOpenAllOut(false); });
    QCOMPARE(f.adapter->outputImage(), QByteArray(64, '\0'));
}

void tst_AdapterForce::rereadWhileForcedKeepsCycling_data()
{
    QTest::addColumn<bool>("queuedBehindForceOn");
    QTest::newRow("asked while forced") << false;
    QTest::newRow("queued behind the force-on") << true;
}

// A full re-read is a command like any other: once it is done the timer of the adapter's mode runs
// again, the process-data cycle while forced.
void tst_AdapterForce::rereadWhileForcedKeepsCycling()
{
    QFETCH(bool, queuedBehindForceOn);
    Fixture f;
    QVERIFY(loadBus(f, {di, dout}));
    if (queuedBehindForceOn) {
        f.inThread([&] {
            f.adapter->requestForceMode(true);
            f.adapter->requestUpdateSlave(0);
        });
        QTRY_COMPARE(forceStates(f, 1), 1);
    } else {
        QVERIFY(enter(f));
        QTRY_VERIFY(framesWith(*f.sim, CmdProcessData).size() >= 2);
        f.adapter->requestUpdateSlave(0);
    }
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_RELOADED), 1);
    QCOMPARE(f.adapter->status().force, 1);
    const int mark = f.sim->framesReceived().size();
    // Three periods of the cycle and some slack for a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(framesWith(*f.sim, CmdProcessData, mark).size() >= 3, 2000);
    QVERIFY(timers(f).io);
    QVERIFY(!timers(f).poll);
}

// Three times in a row, while the refresh runs: force on, and force off as soon as the force frame
// is on the wire (its answer still on the way). Each request is carried out, none is lost.
void tst_AdapterForce::requestAskedWhileAnotherIsUnderWay()
{
    Fixture f;
    Timings t = fastAdapterTimings();
    t.pollPeriodMs = 40;
    f.adapter->setTimings(t);
    QVERIFY(loadBus(f, {di, dout, ai, ao}));
    SimAdapter::Hook slowAnswer;
    slowAnswer.command = CmdMode;
    slowAnswer.sub = 0x05;
    slowAnswer.faults.delayMs = 150;
    f.sim->addHook(slowAnswer);
    const int startUpStates = forceStates(f, 0);
    for (int trial = 1; trial <= 3; ++trial) {
        const int mark = f.sim->framesReceived().size();
        QTRY_VERIFY(framesSince(*f.sim, mark).contains(QStringLiteral("25/00/80")));
        f.adapter->requestForceMode(true);
        QTRY_VERIFY(framesSince(*f.sim, mark).contains(QStringLiteral("48/05/00")));
        f.adapter->requestForceMode(false);
        QTRY_COMPARE(forceStates(f, 0), startUpStates + trial);
        QCOMPARE(forceStates(f, 1), trial);
        QCOMPARE(f.adapter->status().force, 0);
        const QStringList frames = framesSince(*f.sim, mark);
        const int on = frames.indexOf(QStringLiteral("48/05/00"));
        QCOMPARE(frames.mid(on + 1, 3), (QStringList{"49/fe/00", "48/00/ec", "23/00/00"}));
        QVERIFY(!f.sim->isForced());
    }
}

// A request for the state the adapter is already in sends nothing, and says which state that is.
void tst_AdapterForce::requestForTheStateAlreadyReached()
{
    Fixture f;
    QVERIFY(loadBus(f, {di, dout}));
    const int startUpStates = forceStates(f, 0);
    int mark = f.sim->framesReceived().size();
    f.inThread([&] { f.adapter->requestForceMode(false); });
    QTRY_COMPARE(forceStates(f, 0), startUpStates + 1);
    QCOMPARE(framesWith(*f.sim, CmdMode, mark).size() + framesWith(*f.sim, CmdLeaveForce, mark).size(), 0);

    // Asked twice while normal: entered once, the second request finds it forced.
    mark = f.sim->framesReceived().size();
    f.inThread([&] {
        f.adapter->requestForceMode(true);
        f.adapter->requestForceMode(true);
    });
    QTRY_COMPARE(forceStates(f, 1), 2);
    QCOMPARE(framesSince(*f.sim, mark).count(QStringLiteral("48/05/00")), 1);
    QCOMPARE(f.adapter->status().force, 1);
}

QTEST_GUILESS_MAIN(tst_AdapterForce)
#include "tst_adapterforce.moc"
