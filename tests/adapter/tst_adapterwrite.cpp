/*
 * Runs an Adapter against a simulated device carrying four modules and checks both the frames that
 * reach the device and the messages that come back. A test calls start(), which loads the bus,
 * hooks the finished signals and notes how many frames have arrived so far. It then edits a copy
 * of a module's record, passes it to requestParamChange() and waits for the finished signal.
 * Adapter messages and finished signals share one list in the recorder, so their order can be
 * compared. The older path is the exception: it emits sigSetConfig with raw bytes and is judged by
 * messages and frames.
 */
#include "BusFixture.h"

// Writing one module's configuration on its module's request: refusals, the write by UUID and its
// commit, and the reports to the controller and to the issuer, in their order.
class WriteAdapter : public Adapter
{
public:
    // Changes the flag through setStatus(). The refusal test calls it inside inThread(), ahead of
    // the request, so that the adapter is already forced when the request is handled.
    void setForce(bool on)
    {
        setStatus([on](AdapterStatus &s) { s.force = on ? 1 : 0; });
    }
};

namespace {
// The finished signal of a module, recorded in the controller's message list so that its place
// among the adapter's messages can be asserted.
constexpr int Finished = 1000;

// One emission of sigParamChangeFinished. The byte array that the signal also carries is dropped,
// because no test here looks at it.
struct FinishedCall
{
    qulonglong id;
    bool success;
    bool uncertain;
    QString message;
};

// Holds just the type and the error byte of a message. Its status and sid are left out, so a test
// that cares about them reads the recorder's message itself.
struct Expected
{
    int type;
    int err;
};

// Travels through the data table as an int. Plain prepares nothing, AdapterForced acts before the
// request, UuidChanged, OffBus and ModuleForced act after it, and NoToken replaces the request
// altogether.
enum Setup { Plain, UuidChanged, OffBus, AdapterForced, ModuleForced, NoToken };

// The address plan behind the overlap cases, in bits: di has inputs 150 to 165, ai inputs 0 to 63,
// dout outputs 0 to 15 and ao outputs 16 to 79. An analog channel takes 16 bits, a digital one
// takes 1. Moving a module here changes which rows collide.
const SimModule di = busModule(1, CodeDI16, 1, area(150, 16));
const SimModule ai = busModule(2, CodeAI4, 2, area(0, 4));
const SimModule dout = busModule(3, CodeDO16, 3, 0, area(0, 16));
const SimModule ao = busModule(4, CodeAO4, 4, 0, area(16, 4));

// Messages of the kinds a write reports, with the finished signal in its place.
QList<Expected> reported(const AdapterRecorder &r)
{
    QList<Expected> out;
    for (const AdapterMessage &m : r.messages) {
        // The loading flag is tested together with the type: a result or data-loss message counts
        // only with the flag clear, a list change only with it set. Anything else the adapter
        // sends is skipped, so unrelated messages don't disturb the comparison.
        const bool errorKind = !m.loading && (m.type == MSG_SLAVE_CONFIG_RESULT || m.type == MSG_DATA_LOST);
        if (errorKind || (m.loading && m.type == MSG_SLAVE_LIST_CHANGED) || m.type == Finished)
            out.append({m.type, m.type == Finished ? 0 : m.err});
    }
    return out;
}

// Turns the list into words such as "1000/0" for the finished signal, with the type in decimal and
// the error byte in hex. Expected has no operator==, and comparing strings also makes a failed
// QCOMPARE print both sequences.
QString text(const QList<Expected> &list)
{
    QStringList parts;
    for (const Expected &e : list)
        parts << QStringLiteral("%1/%2").arg(e.type).arg(e.err, 0, 16);
    return parts.join(QLatin1Char(' '));
}
} // namespace

// Lets a QList<Expected> be stored as a test column. The macro has to stand at global scope, hence
// its place after the unnamed namespace.
Q_DECLARE_METATYPE(QList<Expected>)

class tst_AdapterWrite : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusals_data();
    void refusals();
    void success_data();
    void success();
    void uncertainOutcomes_data();
    void uncertainOutcomes();
    void exitFailureMarksModuleUnlinked();
    void olderRecordPath();
    void writeQueuedBehindReread();

private:
    // The lambdas connected by watch() keep a pointer to finished, so a Run must not be copied or
    // moved once start() has been called on it.
    struct Run
    {
        std::unique_ptr<AdapterFixture<WriteAdapter>> f;
        QList<FinishedCall> finished;
        // Frame count at the end of the bus load, and therefore the index of the first frame that
        // the tested request causes.
        int framesBefore = 0;
    };
    bool start(Run &run);
    void watch(Run &run, Slave *s);
};

void tst_AdapterWrite::initTestCase()
{
    loadShippedLibrary();
}

// Reports failure by its return value, since a failed QVERIFY inside a helper would leave just the
// helper and let the test go on. Callers wrap the call in QVERIFY.
bool tst_AdapterWrite::start(Run &run)
{
    run.f = std::make_unique<AdapterFixture<WriteAdapter>>();
    // The order counts: later checks read sim->modules()[1] and expect the analog input module
    // there.
    if (!loadBus(*run.f, {di, ai, dout, ao}))
        return false;
    // Connects the module objects that exist now. Objects created by a later re-read are not
    // watched.
    for (Slave *s : run.f->adapter->slaveList())
        watch(run, s);
    run.framesBefore = run.f->sim->framesReceived().size();
    // Cleared after the load so that the lists and counts asserted later cover the request alone.
    run.f->recorder->messages.clear();
    return true;
}

void tst_AdapterWrite::watch(Run &run, Slave *s)
{
    AdapterRecorder *recorder = run.f->recorder.get();
    QList<FinishedCall> *log = &run.finished;
    // With the recorder as context object, the lambda runs in the recorder's thread and the
    // connection ends when the recorder is destroyed. The marker message is appended at the moment
    // the signal is delivered, which gives it its place in the sequence.
    connect(s, &Slave::sigParamChangeFinished, recorder,
            [recorder, log](qulonglong id, QByteArray, bool success, bool uncertain, QString message) {
                log->append({id, success, uncertain, message});
                AdapterMessage m;
                m.type = Finished;
                recorder->messages.append(m);
            });
}

// The first rows break one rule each. The last five break two at once, and the code they expect
// fixes the order of the checks: force, station, input range, output range, input overlap, output
// overlap.
void tst_AdapterWrite::refusals_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("stationToSet");
    QTest::addColumn<int>("inWord");
    QTest::addColumn<int>("outWord");
    QTest::addColumn<QList<Expected>>("expected");
    QTest::addColumn<QString>("message");
    // Leaves the field of the module's own record as it is. Zero could not serve for this, because
    // 0 is a station number that a request may set.
    const int keep = -1;
    // These refusals send no result message; the issuer learns the reason from the text of the
    // finished signal.
    const QList<Expected> none{{Finished, 0}};
    // The other refusals work the opposite way round: the error byte tells the reason and the
    // finished signal has an empty text.
    auto refused = [](int err) { return QList<Expected>{{MSG_SLAVE_CONFIG_RESULT, err}, {Finished, 0}}; };
    QTest::newRow("no pending change") << int(NoToken) << ai.uuid << keep << keep << keep << none
                                       << QStringLiteral("参数修改请求状态无效，请重新操作。");
    QTest::newRow("UUID changed since the request") << int(UuidChanged) << ai.uuid << keep << keep << keep << none
                                                    << QStringLiteral("目标设备 UUID 已变化，未执行参数修改。");
    QTest::newRow("module left the bus") << int(OffBus) << ai.uuid << keep << keep << keep << refused(0x00) << "";
    QTest::newRow("adapter forced") << int(AdapterForced) << ai.uuid << keep << keep << keep << refused(0x03) << "";
    QTest::newRow("module forced") << int(ModuleForced) << ai.uuid << keep << keep << keep << refused(0x03) << "";
    QTest::newRow("station held by another") << int(Plain) << ai.uuid << 3 << keep << keep << refused(0x01) << "";
    // 4 channels of 16 bits from 500 end at bit 564, not 504.
    QTest::newRow("input past bit 512 in bits") << int(Plain) << ai.uuid << keep << int(area(500, 4)) << keep
                                                << refused(0x31) << "";
    // Four analog channels from 100 cover bits 100 to 163 and meet di at 150. Counted in channels
    // the area would end at 103 and pass.
    QTest::newRow("input overlaps in bits") << int(Plain) << ai.uuid << keep << int(area(100, 4)) << keep
                                            << refused(0x31) << "";
    // 460 + 4 x 16 = 524, which is past 512.
    QTest::newRow("output past bit 512") << int(Plain) << ao.uuid << keep << keep << int(area(460, 4))
                                         << refused(0x32) << "";
    // Covers bits 8 to 71 and so meets the outputs of dout, 0 to 15.
    QTest::newRow("output overlaps") << int(Plain) << ao.uuid << keep << keep << int(area(8, 4)) << refused(0x32)
                                     << "";
    QTest::newRow("force before station") << int(AdapterForced) << ai.uuid << 3 << keep << keep << refused(0x03)
                                          << "";
    QTest::newRow("station before areas") << int(Plain) << ai.uuid << 3 << int(area(500, 4)) << keep
                                          << refused(0x01) << "";
    // Both areas are out of range: the input ends at 516 and the output at 564. The input's code
    // is the one reported.
    QTest::newRow("input range before output range") << int(Plain) << ao.uuid << keep << int(area(500, 1))
                                                     << int(area(500, 4)) << refused(0x31) << "";
    // The input at 150 overlaps di, while the output ends at 564. The output code wins, so both
    // ranges are checked before either overlap.
    QTest::newRow("ranges before overlaps") << int(Plain) << ao.uuid << keep << int(area(150, 1))
                                            << int(area(500, 4)) << refused(0x32) << "";
    QTest::newRow("input overlap before output overlap") << int(Plain) << ao.uuid << keep << int(area(150, 1))
                                                         << int(area(8, 4)) << refused(0x31) << "";
}

void tst_AdapterWrite::refusals()
{
    QFETCH(int, setup);
    QFETCH(QByteArray, target);
    QFETCH(int, stationToSet);
    QFETCH(int, inWord);
    QFETCH(int, outWord);
    QFETCH(QList<Expected>, expected);
    QFETCH(QString, message);
    Run run;
    QVERIFY(start(run));
    auto &f = *run.f;
    Slave *s = slaveByUuid(f.adapter, target);
    QVERIFY(s);
    // Starts from the module's present configuration, so the record differs from it only in the
    // fields the row overrides.
    RIDURURA record = RIDURURA::fromBytes(s->configImage(false));
    if (stationToSet >= 0)
        record.setStationToSet(quint8(stationToSet));
    if (inWord >= 0)
        record.setInputWord(quint16(inWord));
    if (outWord >= 0)
        record.setOutputWord(quint16(outWord));
    const quint64 written = f.adapter->configWriteCounter();

    // Runs as one block in the adapter's thread. The changes made after requestParamChange() are
    // thus in place before the adapter gets to handle the request, which is the gap these cases
    // need.
    f.inThread([&] {
        if (setup == NoToken) {
            // Emits the signal directly and bypasses requestParamChange(), so the adapter receives
            // a write for which no change is pending.
            emit s->sigSetUUIDConfig(record, 11, s->uuid());
            return;
        }
        if (setup == AdapterForced)
            f.adapter->setForce(true);
        // The request itself is accepted even while the adapter is forced. The refusal comes
        // later, when the adapter handles it.
        QVERIFY(s->requestParamChange(record, 11));
        if (setup == UuidChanged)
            s->setUuid(QByteArray(12, '\x33'));
        if (setup == OffBus)
            s->setOnBus(false);
        if (setup == ModuleForced)
            s->setStatusWord(6, 1);
    });
    // The finished signal is the last entry of each expected list, so once it has arrived the
    // messages before it are there too.
    QTRY_COMPARE(run.finished.size(), 1);
    QCOMPARE(text(reported(*f.recorder)), text(expected));
    QCOMPARE(run.finished[0].id, 11ULL);
    QVERIFY(!run.finished[0].success);
    QVERIFY(!run.finished[0].uncertain);
    QCOMPARE(run.finished[0].message, message);
    // Nothing reached the module; the bus and the token are free again.
    QVERIFY(framesWith(*f.sim, CmdUuidConfig, run.framesBefore).isEmpty());
    QCOMPARE(f.adapter->configWriteCounter(), written);
    QCOMPARE(f.adapter->paramBusyToken()->loadAcquire(), 0);
    QVERIFY(!s->paramChangeActive());
    // Outside force mode the refresh comes back; in force mode it stays off.
    QTRY_COMPARE(timers(f).poll, setup != AdapterForced);
}

void tst_AdapterWrite::success_data()
{
    QTest::addColumn<qulonglong>("requestId");
    QTest::addColumn<int>("stationToSet");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QList<Expected>>("expected");
    const QList<Expected> withResult{{MSG_SLAVE_LIST_CHANGED, 0}, {MSG_SLAVE_CONFIG_RESULT, 0xFF}, {Finished, 0}};
    QTest::newRow("view request") << qulonglong(7) << 2 << true << withResult;
    // An id with bit 62 set suppresses the result message after a successful write. The list
    // change and the finished signal still come.
    QTest::newRow("batch dialog, no result box") << ((1ULL << 62) | 5) << 2 << true
                                                 << QList<Expected>{{MSG_SLAVE_LIST_CHANGED, 0}, {Finished, 0}};
    // Station 0 is a valid write that succeeds, but it leaves the module unconfigured: link state
    // 1, offline, and status word 4 set to 1.
    QTest::newRow("station cleared") << qulonglong(8) << 0 << false << withResult;
}

void tst_AdapterWrite::success()
{
    QFETCH(qulonglong, requestId);
    QFETCH(int, stationToSet);
    QFETCH(bool, configured);
    QFETCH(QList<Expected>, expected);
    Run run;
    QVERIFY(start(run));
    auto &f = *run.f;
    Slave *s = slaveByUuid(f.adapter, ai.uuid);
    RIDURURA record = RIDURURA::fromBytes(s->configImage(false));
    record.setStationToSet(quint8(stationToSet));
    // Ends exactly at bit 512: allowed.
    record.setInputWord(area(448, 4));
    // Marks both ends of the 16 parameter bytes, so a copy that is shifted or cut short fails the
    // comparisons below.
    record.parameterField()[0] = 0x5A;
    record.parameterField()[15] = 0x81;
    const quint64 written = f.adapter->configWriteCounter();
    QVERIFY(s->requestParamChange(record, requestId));
    QTRY_COMPARE(run.finished.size(), 1);
    QCOMPARE(text(reported(*f.recorder)), text(expected));
    QVERIFY(run.finished[0].success);
    QVERIFY(!run.finished[0].uncertain);
    QCOMPARE(run.finished[0].message, QString());

    // The write by UUID, counted, then the commit.
    QCOMPARE(framesSince(*f.sim, run.framesBefore), (QStringList{"47/00/02", "48/00/ec"}));
    const QByteArray frame = f.sim->framesReceived()[run.framesBefore];
    // After the 6-byte head come the 12-byte UUID and the 22-byte record, together 34 bytes. The
    // 30 bytes that follow must be zero.
    QCOMPARE(frame.mid(6, 34).toHex(), (ai.uuid + record.toByteArray()).toHex());
    QCOMPARE(frame.mid(40, 30), QByteArray(30, '\0'));
    // Two frames went out but the counter rose by one: the commit is not counted.
    QCOMPARE(f.adapter->configWriteCounter(), written + 1);
    const SimModule onBus = f.sim->modules()[1];
    QCOMPARE(int(onBus.station), stationToSet);
    QCOMPARE(onBus.inputWord, area(448, 4));
    // The parameters begin at byte 6 of the record, after the station and area fields.
    QCOMPARE(onBus.params, record.toByteArray().mid(6));
    QVERIFY(!f.sim->inConfigurationMode());

    QCOMPARE(int(s->stationNumber()), stationToSet);
    QCOMPARE(s->linkState(), configured ? 2 : 1);
    QCOMPARE(s->online(), configured);
    QCOMPARE(s->statusWord(4), configured ? 0 : 1);
    // The low 16 bits hold the first input bit and the next 16 the length in bits: 4 channels x 16
    // = 64.
    QCOMPARE(quint16(s->ioAreas() & 0xFFFF), quint16(448));
    QCOMPARE(quint16((s->ioAreas() >> 16) & 0xFFFF), quint16(64));
    QCOMPARE(f.adapter->paramBusyToken()->loadAcquire(), 0);
    const TimerState t = timers(f);
    QVERIFY(t.poll);
    QVERIFY(!t.io);
}

// In these cases the write may or may not have taken effect, so success is false and uncertain is
// true. The columns tell whether the adapter stays online and whether polling resumes.
void tst_AdapterWrite::uncertainOutcomes_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<QString>("message");
    const QString unconfirmed = QStringLiteral("未收到有效的参数设置回执，执行结果未确认，请重新读取设备参数核对。");
    QTest::newRow("answer with a bad CRC (20)") << 20 << true << true << unconfirmed;
    QTest::newRow("link gone (28)") << 28 << false << false << unconfirmed;
    // The suspension has a message of its own.
    QTest::newRow("no answer, link suspended (30)") << 30 << false << false << QString();
}

void tst_AdapterWrite::uncertainOutcomes()
{
    QFETCH(int, fault);
    QFETCH(bool, online);
    QFETCH(bool, polling);
    QFETCH(QString, message);
    Run run;
    QVERIFY(start(run));
    auto &f = *run.f;
    // Fault 28 is raised by the link when the command is sent. The other two are faults in the
    // simulator's answer to it.
    if (fault == 28) {
        failCommand(f.link, CmdUuidConfig, USB_DisConnection);
    } else {
        SimAdapter::Hook h;
        h.command = CmdUuidConfig;
        h.faults.corruptCrc = fault == 20;
        h.faults.noAnswer = fault == 30;
        f.sim->addHook(h);
    }
    Slave *s = slaveByUuid(f.adapter, di.uuid);
    RIDURURA record = RIDURURA::fromBytes(s->configImage(false));
    record.parameterField()[0] = 0x07;
    QVERIFY(s->requestParamChange(record, 21));
    QTRY_COMPARE_WITH_TIMEOUT(run.finished.size(), 1, 5000);
    // No result or data-loss message accompanies these outcomes; the finished signal has to carry
    // the uncertainty by itself.
    QCOMPARE(text(reported(*f.recorder)), text(QList<Expected>{{Finished, 0}}));
    QVERIFY(!run.finished[0].success);
    QVERIFY(run.finished[0].uncertain);
    QCOMPARE(run.finished[0].message, message);
    // No commit after an unconfirmed write.
    QVERIFY(!framesSince(*f.sim, run.framesBefore).contains("48/00/ec"));
    QCOMPARE(f.adapter->isOnline(), online);
    if (fault == USB_CrcError)
        QCOMPARE(s->linkState(), 2); // the module keeps its record
    QCOMPARE(f.adapter->paramBusyToken()->loadAcquire(), 0);
    // Two rows expect polling to stay off, and a retrying check would accept that at once. The
    // fixed wait gives a wrongly restarted timer time to show up.
    QTest::qWait(50);
    QCOMPARE(timers(f).poll, polling);
}

// The write itself is answered properly and the answer to leaving configuration mode is corrupted.
// The parameters may therefore be in the module without being in force, which is why the outcome
// is uncertain.
void tst_AdapterWrite::exitFailureMarksModuleUnlinked()
{
    Run run;
    QVERIFY(start(run));
    auto &f = *run.f;
    corruptNextExitFrame(*f.sim);
    Slave *s = slaveByUuid(f.adapter, dout.uuid);
    RIDURURA record = RIDURURA::fromBytes(s->configImage(false));
    QVERIFY(s->requestParamChange(record, 31));
    QTRY_COMPARE(run.finished.size(), 1);
    // The error comes before the list change here, the reverse of the order after a successful
    // write.
    QCOMPARE(text(reported(*f.recorder)),
             text(QList<Expected>{{MSG_SLAVE_CONFIG_RESULT, 0x41}, {MSG_SLAVE_LIST_CHANGED, 0}, {Finished, 0}}));
    const AdapterMessage *m = f.recorder->last(MSG_SLAVE_CONFIG_RESULT);
    QCOMPARE(m->sid, -1);
    QCOMPARE(m->status, int(USB_CrcError));
    QVERIFY(!run.finished[0].success);
    QVERIFY(run.finished[0].uncertain);
    QCOMPARE(run.finished[0].message, QString());
    // Link state 0 differs from the 1 of a module whose station was cleared, though both are
    // offline with status word 4 at 1.
    QCOMPARE(s->linkState(), 0);
    QVERIFY(!s->online());
    QCOMPARE(s->statusWord(4), 1);
    QTRY_VERIFY(timers(f).poll);
}

void tst_AdapterWrite::olderRecordPath()
{
    Run run;
    QVERIFY(start(run));
    auto &f = *run.f;
    Slave *analog = slaveByUuid(f.adapter, ai.uuid);
    Slave *digital = slaveByUuid(f.adapter, di.uuid);
    // An empty record is answered with error 0x40. The later frame comparison starts at
    // framesBefore and has no entry for it, so nothing was sent.
    f.inThread([&] { emit analog->sigSetConfig(QByteArray()); });
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_CONFIG_RESULT), 1);
    QCOMPARE(f.recorder->last(MSG_SLAVE_CONFIG_RESULT)->err, 0x40);

    // By UUID, and for station 1 by station once the bus master reports idle.
    const QByteArray byUuid = analog->configImage(false);
    const QByteArray byStation = digital->configImage(false);
    QCOMPARE(int(byStation[0]), 1);
    // Both writes are issued in one block, so the second has to wait for the first. The frame list
    // shows the first one committed before the second begins.
    f.inThread([&] {
        emit analog->sigSetConfig(byUuid);
        emit digital->sigSetConfig(byStation);
    });
    QTRY_COMPARE(f.recorder->count(MSG_SLAVE_LIST_CHANGED), 2);
    QCOMPARE(f.recorder->last(MSG_SLAVE_CONFIG_RESULT)->err, 0xFF);
    QCOMPARE(framesSince(*f.sim, run.framesBefore),
             (QStringList{"47/00/02", "48/00/ec", "25/00/80", "46/01/00", "48/00/ec"}));
    const QList<QByteArray> frames = f.sim->framesReceived();
    QCOMPARE(frames[run.framesBefore].mid(6, 34), ai.uuid + byUuid);
    // The fourth frame is the write by station. Its 22-byte record starts right after the head,
    // with no UUID in front.
    QCOMPARE(frames[run.framesBefore + 3].mid(6, 22), byStation);
}

// A re-read replaces every module object; a write queued behind it is measured against the bus
// without the module it writes, whichever object of that module asked.
void tst_AdapterWrite::writeQueuedBehindReread()
{
    Run run;
    QVERIFY(start(run));
    auto &f = *run.f;
    Slave *s = slaveByUuid(f.adapter, ai.uuid);
    RIDURURA record = RIDURURA::fromBytes(s->configImage(false));
    record.parameterField()[0] = 0x5A;
    // Queues the re-read and then the write without giving the adapter a chance to run in between,
    // so the module objects are replaced while the write is waiting.
    f.inThread([&] {
        f.adapter->requestUpdateSlave(0);
        QVERIFY(s->requestParamChange(record, 41));
    });
    // Objects made by the re-read are not watched, so this signal comes from one that existed
    // before it: the issuer is answered even though its object has been replaced.
    QTRY_COMPARE_WITH_TIMEOUT(run.finished.size(), 1, 3000);
    QCOMPARE(f.recorder->count(MSG_SLAVE_LIST_RELOADED), 1);
    QVERIFY(run.finished[0].success);
    // A result message is optional at this point, but if there is one it must report success.
    QVERIFY(!f.recorder->last(MSG_SLAVE_CONFIG_RESULT) || f.recorder->last(MSG_SLAVE_CONFIG_RESULT)->err == 0xFF);
    QCOMPARE(framesSince(*f.sim, run.framesBefore).count(QStringLiteral("47/00/02")), 1);
    QCOMPARE(f.sim->modules()[1].params, record.toByteArray().mid(6));
    // The module as it now is took the record.
    Slave *current = slaveByUuid(f.adapter, ai.uuid);
    QVERIFY(current && current != s);
    QCOMPARE(RIDURURA::fromBytes(current->configImage(false)).toByteArray().mid(6, 1).toHex(), QByteArray("5a"));
    QCOMPARE(f.adapter->paramBusyToken()->loadAcquire(), 0);
}

// Supplies a QCoreApplication, whose event loop the queued signals and timers need, without
// requiring a display.
QTEST_GUILESS_MAIN(tst_AdapterWrite)
#include "tst_adapterwrite.moc"
