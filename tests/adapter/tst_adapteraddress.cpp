/*
 * Runs address assignment and address clear on an adapter in a worker thread against simulated
 * firmware, and judges each run by the reports the recorder received, the frames that reached the
 * firmware and the words its modules hold afterwards. Bus tests load the modules first, note how
 * many frames have arrived, start the request inside the adapter thread and wait for a closing
 * report before comparing. Manual-adapter tests never open a link, so they read the results from
 * the slaves themselves. The module constants are shared by the tests, which change only copies of
 * them. The device library must be loaded before the first test.
 */
#include "BusFixture.h"

// Automatic address assignment on a bus and on a manual adapter, and the address clear: the words
// the firmware received, the run's stops, and the round trip through the configuration image.
class AddressAdapter : public Adapter
{
};

namespace {
using Fixture = AdapterFixture<AddressAdapter>;

// Gives a module 16 parameter bytes that differ from its neighbours' in both the fill and the last
// byte, which is its station. Parameters written to the wrong module therefore show up in a
// comparison.
SimModule withParams(SimModule m, char fill)
{
    m.params = QByteArray(16, fill);
    m.params[15] = char(m.station);
    return m;
}

// The mixed bus: analog modules get their areas first, then digital ones, each in station order.
const SimModule ai = withParams(busModule(1, CodeAI4, 1, area(200, 4)), '\x11');
// The starting areas differ from those a run assigns, so a module left untouched cannot pass. This
// one moves from bit 300 to 64 for its inputs and from 300 to 0 for its outputs.
const SimModule aiao = withParams(busModule(2, CodeAIAO, 2, area(300, 4), area(300, 4)), '\x22');
const SimModule di = withParams(busModule(3, CodeDI16, 3, area(0, 16)), '\x33');
const SimModule dio = withParams(busModule(4, CodeDIO8, 4, area(20, 4), area(20, 4)), '\x44'); // 4 + 4
const SimModule dout = withParams(busModule(5, CodeDO16, 5, 0, area(100, 16)), '\x55');
const SimModule unnumbered = busModule(0, CodeDI16, 6);
SimModule offlineModule()
{
    // Has a station number and an area of its own, so only status1 sets it apart from the modules
    // that take part.
    SimModule m = busModule(6, CodeDI16, 7, area(400, 16));
    m.status1 = 0x10;
    return m;
}

QList<SimModule> mixedModules()
{
    return {ai, aiao, di, dio, dout, unnumbered, offlineModule()};
}

// Reduces the recorded messages to short strings in order of arrival. Loading messages become the
// decimal type, such as "6"; error messages become the decimal type and hexadecimal code, such as
// "19/30". Kinds outside the two lists are dropped, so unrelated messages cannot disturb an exact
// comparison.
QStringList reports(const AdapterRecorder &r)
{
    static const QList<int> errorKinds{MSG_DEVICE_LIST_EMPTY, MSG_ADDRESS_RESULT, MSG_COMM_FAULT, MSG_DATA_LOST};
    static const QList<int> loadingKinds{MSG_SLAVE_LIST_CHANGED, MSG_ADDRESSES_CLEARED, MSG_CONFIG_PROGRESS,
                                         MSG_REQUEST_REFUSED};
    QStringList out;
    for (const AdapterMessage &m : r.messages) {
        if (m.loading && loadingKinds.contains(m.type))
            out << QString::number(m.type);
        else if (!m.loading && errorKinds.contains(m.type))
            out << QStringLiteral("%1/%2").arg(m.type).arg(m.err, 0, 16);
    }
    return out;
}

QStringList repeated(const QString &item, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << item;
    return out;
}

// Looks the module up by UUID in the firmware's present state. QList::value returns a default
// module for an index outside the list, so a bad index shows as a failed comparison and not as a
// crash.
SimModule onBus(const SimAdapter &sim, const QByteArray &uuid)
{
    return sim.modules().value(sim.indexOf(uuid));
}

struct Words
{
    quint16 in, out;
};
} // namespace

// QTest::addColumn and QFETCH handle a column through Qt's meta-type system, which must know its
// type.
Q_DECLARE_METATYPE(QList<quint16>)

class tst_AdapterAddress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mixedBus_data();
    void mixedBus();
    void noModuleTakesPart();
    void rangeEndsTheRun_data();
    void rangeEndsTheRun();
    void channelFieldOverflow_data();
    void channelFieldOverflow();
    void changedUuidStopsTheRun();
    void refusedWhileForced();
    void byteModeRoundTrip();
    void clearKeepsParameters();
    void manualAdapter();
    void hugeBitSizeDoesNotWrap();

private:
    // Runs the assignment and waits for its last message.
    static bool assign(Fixture &f, int *mark = nullptr);
};

void tst_AdapterAddress::initTestCase()
{
    loadShippedLibrary();
}

// Returns true for any closing report, including a refusal and an empty list, so callers must
// still compare the reports. The optional mark receives the number of frames the firmware had
// before the request.
bool tst_AdapterAddress::assign(Fixture &f, int *mark)
{
    // Reports from loading would otherwise satisfy the wait below at once.
    f.recorder->messages.clear();
    // Mark and request share one call in the adapter thread, so no other work of that thread can
    // send a frame between them.
    f.inThread([&] {
        if (mark)
            *mark = f.sim->framesReceived().size();
        f.adapter->requestAutoSetSlaveAddr();
    });
    QElapsedTimer t;
    t.start();
    auto done = [&] {
        const QStringList r = reports(*f.recorder);
        // "6" closes a run that started, "34" a refused request, and the third form a run in which
        // no module takes part.
        return r.contains("6") || r.contains("34") || r.contains(QStringLiteral("%1/0").arg(MSG_DEVICE_LIST_EMPTY));
    };
    while (t.elapsed() < 5000 && !done())
        QTest::qWait(5);
    // The blocking empty call returns only once the adapter thread is back in its event loop, so
    // the code that sent the closing report has finished before the test looks at shared state.
    f.inThread([] {});
    return done();
}

void tst_AdapterAddress::mixedBus_data()
{
    QTest::addColumn<bool>("byteMode");
    QTest::addColumn<QList<quint16>>("words"); // in, out per module ai, aiao, di, dio, dout
    // Inputs and outputs are counted separately. Four 16-bit channels fill 64 bits, so inputs
    // start at ai 0, aiao 64, di 128 and dio 144, and outputs at aiao 0, dio 64 and dout 68. With
    // byte addresses only dout moves, from 68 to 72.
    QTest::newRow("bit addresses") << false
                                   << QList<quint16>{area(0, 4),   0, area(64, 4),  area(0, 4),  area(128, 16), 0,
                                                     area(144, 4), area(64, 4), 0, area(68, 16)};
    // The 4-bit areas of the DIO take a whole byte each; the addresses stay bit addresses.
    QTest::newRow("byte addresses") << true
                                    << QList<quint16>{area(0, 4),   0, area(64, 4),  area(0, 4),  area(128, 16), 0,
                                                      area(144, 4), area(64, 4), 0, area(72, 16)};
}

void tst_AdapterAddress::mixedBus()
{
    QFETCH(bool, byteMode);
    QFETCH(QList<quint16>, words);
    Fixture f;
    QVERIFY(loadBus(f, mixedModules(), byteMode));
    // What the modules report now, not what the program read earlier, goes back with the addresses.
    QList<SimModule> changed = f.sim->modules();
    // Station 3, for example, now starts its parameters with 0xA3, a value the program has not
    // seen while loading.
    for (SimModule &m : changed)
        m.params[0] = char(0xA0 + m.station);
    f.sim->setModules(changed);
    const quint64 written = f.adapter->configWriteCounter();
    int mark = 0;
    QVERIFY(assign(f, &mark));

    QCOMPARE(reports(*f.recorder), repeated("21", 5) << "6");
    // The middle byte of a 25 frame is the station. Each module is read immediately before its own
    // write, and nothing else may reach the firmware in between.
    QCOMPARE(framesSince(*f.sim, mark), (QStringList{"25/01/02", "47/00/02", "25/02/02", "47/00/02", "25/03/02",
                                                     "47/00/02", "25/04/02", "47/00/02", "25/05/02", "47/00/02"}));
    // One for the request, one per write; reads and no exit frame are not counted.
    QCOMPARE(f.adapter->configWriteCounter(), written + 6);
    const QList<SimModule> order{ai, aiao, di, dio, dout};
    // The five modules lead the mixed bus in this same order, so one index serves order, writes,
    // changed and the word pairs.
    const QList<QByteArray> writes = framesWith(*f.sim, CmdUuidConfig, mark);
    for (int i = 0; i < order.size(); ++i) {
        const SimModule now = onBus(*f.sim, order[i].uuid);
        QCOMPARE(now.inputWord, words[2 * i]);
        QCOMPARE(now.outputWord, words[2 * i + 1]);
        QCOMPARE(int(now.station), int(order[i].station));
        const QByteArray &frame = writes[i];
        // In the write frame the UUID starts at byte 6, the station stands at both 18 and 19, the
        // parameters fill 24 to 39, and the 30 bytes from 40 must be zero.
        QCOMPARE(frame.mid(6, 12), order[i].uuid);
        QCOMPARE(int(frame[18]), int(order[i].station));
        QCOMPARE(int(frame[19]), int(order[i].station));
        QCOMPARE(frame.mid(24, 16), changed[i].params);
        QCOMPARE(frame.mid(40, 30), QByteArray(30, '\0'));
        Slave *s = slaveByUuid(f.adapter, order[i].uuid);
        QCOMPARE(s->linkState(), 2);
        QVERIFY(s->online());
    }
    // Station 0 and offline modules take no part.
    QCOMPARE(onBus(*f.sim, unnumbered.uuid).inputWord, unnumbered.inputWord);
    QCOMPARE(onBus(*f.sim, offlineModule().uuid).inputWord, offlineModule().inputWord);
    // Assignment sends no exit frame, so the firmware stays in configuration mode. The clear
    // differs: it follows every write with 48/00/ec.
    QVERIFY(f.sim->inConfigurationMode());
    QTRY_VERIFY(timers(f).poll);
}

void tst_AdapterAddress::noModuleTakesPart()
{
    Fixture f;
    QVERIFY(loadBus(f, {unnumbered, offlineModule()}));
    int mark = 0;
    QVERIFY(assign(f, &mark));
    // With no candidates the run ends on this report alone, without a "6" and without any frame.
    QCOMPARE(reports(*f.recorder), QStringList{"17/0"});
    QVERIFY(framesSince(*f.sim, mark).isEmpty());
    QTRY_VERIFY(timers(f).poll);
}

void tst_AdapterAddress::rangeEndsTheRun_data()
{
    QTest::addColumn<bool>("outputs");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("inputs") << false << "19/30";
    QTest::newRow("outputs") << true << "19/31";
}

void tst_AdapterAddress::rangeEndsTheRun()
{
    QFETCH(bool, outputs);
    QFETCH(QString, refusal);
    // 7 analog areas of 64 bits and 4 digital ones of 16 end exactly at bit 512; the next one does not fit.
    QList<SimModule> bus;
    // Seven areas of 64 bits reach bit 448, and four of 16 reach 512, so the module at station 12
    // is the first without room.
    for (int i = 1; i <= 7; ++i)
        bus << busModule(i, outputs ? CodeAO4 : CodeAI4, i);
    for (int i = 8; i <= 12; ++i)
        bus << busModule(i, outputs ? CodeDO16 : CodeDI16, i);
    Fixture f;
    QVERIFY(loadBus(f, bus));
    int mark = 0;
    QVERIFY(assign(f, &mark));
    // Each completed write reports "21". The refusal does not replace the closing "6", which still
    // follows it.
    QCOMPARE(reports(*f.recorder), repeated("21", 11) << refusal << "6");
    QCOMPARE(framesWith(*f.sim, CmdUuidConfig, mark).size(), 11);
    const SimModule last = onBus(*f.sim, bus[10].uuid);
    // Index 10 is station 11, whose area is 448 + 3 * 16 = 496 and ends exactly at the limit.
    QCOMPARE(outputs ? last.outputWord : last.inputWord, area(496, 16));
    const SimModule refused = onBus(*f.sim, bus[11].uuid);
    QCOMPARE(refused.inputWord, quint16(0));
    QCOMPARE(refused.outputWord, quint16(0));
}

void tst_AdapterAddress::channelFieldOverflow_data()
{
    QTest::addColumn<bool>("outputs");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("refusal");
    // The inputs of this module start at bit 64, so even 128 channels end at 192, far below 512.
    // It is the channel count in the area word that is refused here, with the same codes as a full
    // range.
    QTest::newRow("127 input channels fit the field") << false << 127 << "";
    QTest::newRow("128 input channels") << false << 128 << "19/30";
    QTest::newRow("130 output channels") << true << 130 << "19/31";
}

void tst_AdapterAddress::channelFieldOverflow()
{
    QFETCH(bool, outputs);
    QFETCH(int, count);
    QFETCH(QString, refusal);
    Fixture f;
    QVERIFY(loadBus(f, {ai, dio, dout}));
    Slave *changeable = slaveByUuid(f.adapter, dio.uuid);
    f.recorder->messages.clear();
    int mark = 0;
    f.inThread([&] {
        // Set and asked for in one go, so no refresh of the module comes in between.
        if (outputs)
            changeable->setOutputChannelCount(count);
        else
            changeable->setInputChannelCount(count);
        mark = f.sim->framesReceived().size();
        f.adapter->requestAutoSetSlaveAddr();
    });
    QTRY_VERIFY(reports(*f.recorder).contains("6"));
    const QList<QByteArray> writes = framesWith(*f.sim, CmdUuidConfig, mark);
    if (refusal.isEmpty()) {
        QCOMPARE(reports(*f.recorder), repeated("21", 3) << "6");
        // The analog inputs end at 64. The outputs of this module still have four channels from
        // bit 0, which puts the next output module at 4.
        QCOMPARE(onBus(*f.sim, dio.uuid).inputWord, area(64, 127));
        QCOMPARE(onBus(*f.sim, dout.uuid).outputWord, area(4, 16));
        return;
    }
    // The analog module before it keeps its new area; the run stops at the refused one.
    QCOMPARE(reports(*f.recorder), QStringList{"21"} << refusal << "6");
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes[0].mid(6, 12), ai.uuid);
    // A refusal on one side leaves both words of the module as they were, and the module after it
    // is not reached.
    QCOMPARE(onBus(*f.sim, dio.uuid).inputWord, dio.inputWord);
    QCOMPARE(onBus(*f.sim, dio.uuid).outputWord, dio.outputWord);
    QCOMPARE(onBus(*f.sim, dout.uuid).outputWord, dout.outputWord);
}

void tst_AdapterAddress::changedUuidStopsTheRun()
{
    Fixture f;
    QVERIFY(loadBus(f, {ai, aiao, di}));
    // Added after loading, so the slave list holds the true UUIDs. The hook flips one bit in the
    // answer to the read of station 2, and the run then takes it for a different module.
    SimAdapter::Hook h;
    h.command = CmdStatus;
    h.sub = 2;
    h.mode = 0x02;
    h.edit = [](QByteArray &r) { r[6 + 32] = char(r[6 + 32] ^ 0x01); };
    f.sim->addHook(h);
    int mark = 0;
    QVERIFY(assign(f, &mark));
    QCOMPARE(reports(*f.recorder), (QStringList{"21", "29/0", "6"}));
    // Station 2 is read but not written, and station 3 is not even read. A mismatch ends the
    // assignment, whereas the clear carries on with the other modules.
    QCOMPARE(framesSince(*f.sim, mark), (QStringList{"25/01/02", "47/00/02", "25/02/02"}));
}

void tst_AdapterAddress::refusedWhileForced()
{
    Fixture f;
    QVERIFY(loadBus(f, {ai, di}));
    f.adapter->requestForceMode(true);
    // Force mode is requested asynchronously, so the assignment must wait until the status shows
    // it.
    QTRY_COMPARE(f.adapter->status().force, 1);
    int mark = 0;
    QVERIFY(assign(f, &mark));
    QCOMPARE(reports(*f.recorder), QStringList{"34"});
    // Only configuration writes and status reads are looked for, so other traffic does not matter.
    QVERIFY(framesWith(*f.sim, CmdUuidConfig, mark).isEmpty());
    QVERIFY(framesWith(*f.sim, CmdStatus, mark).isEmpty());
}

void tst_AdapterAddress::byteModeRoundTrip()
{
    Fixture f;
    QVERIFY(loadBus(f, mixedModules(), true));
    QVERIFY(assign(f));
    QCOMPARE(reports(*f.recorder).last(), QStringLiteral("6"));
    for (const SimModule &m : {ai, aiao, di, dio, dout}) {
        Slave *s = slaveByUuid(f.adapter, m.uuid);
        const quint64 areas = s->ioAreas();
        const SimModule assigned = onBus(*f.sim, m.uuid);
        // The configuration image carries the words the firmware was given.
        const RIDURURA image = RIDURURA::fromBytes(s->configImage(false));
        QCOMPARE(image.inputWord(), assigned.inputWord);
        QCOMPARE(image.outputWord(), assigned.outputWord);
        // Written back as a parameter change, nothing moves.
        QList<bool> finished;
        // The recorder is the receiver because it lives in the test thread, where the queued
        // result can safely change the local list. The connection is dropped in each round since
        // the lambda refers to a list that ends with it.
        const QMetaObject::Connection c =
            connect(s, &Slave::sigParamChangeFinished, f.recorder.get(),
                    [&finished](qulonglong, QByteArray, bool success, bool, QString) { finished << success; });
        QVERIFY(s->requestParamChange(image, 40 + m.station));
        // The list must hold exactly one entry, so a failed or repeated finish also fails the
        // test.
        QTRY_COMPARE(finished, QList<bool>{true});
        disconnect(c);
        const SimModule after = onBus(*f.sim, m.uuid);
        QCOMPARE(after.inputWord, assigned.inputWord);
        QCOMPARE(after.outputWord, assigned.outputWord);
        QCOMPARE(s->ioAreas(), areas);
    }
    Slave *changeable = slaveByUuid(f.adapter, dio.uuid);
    // The low 16 bits of ioAreas are the input start and bits 32 to 47 the output start. They
    // match the byte-address row of the mixed bus, 144 and 64.
    QCOMPARE(quint16(changeable->ioAreas() & 0xFFFF), quint16(144));
    QCOMPARE(quint16((changeable->ioAreas() >> 32) & 0xFFFF), quint16(64));
}

void tst_AdapterAddress::clearKeepsParameters()
{
    Fixture f;
    // Two unnumbered modules: a read at station 0 can name only one of them.
    const SimModule second = withParams(busModule(0, CodeDI16, 8, area(300, 16)), '\x77');
    QVERIFY(loadBus(f, {ai, dio, dout, withParams(unnumbered, '\x66'), second}));
    const QList<SimModule> before = f.sim->modules();
    const quint64 written = f.adapter->configWriteCounter();
    f.recorder->messages.clear();
    int mark = 0;
    // As in assign, the mark and the request run together in the adapter thread.
    f.inThread([&] {
        mark = f.sim->framesReceived().size();
        f.adapter->requestCleanSlaveAddr();
    });
    QTRY_VERIFY(reports(*f.recorder).contains("7"));
    // Both reads at station 0 get the same module's answer, so the other one reports "29/0" and is
    // left out. All reads come first, which is why this precedes the four "21" reports.
    QCOMPARE(reports(*f.recorder), QStringList{"29/0"} << repeated("21", 4) << "7");
    QCOMPARE(f.recorder->last(MSG_ADDRESSES_CLEARED)->listSize, 0);
    // Analog first; every module read before any is written; each write committed.
    QCOMPARE(framesSince(*f.sim, mark),
             (QStringList{"25/01/02", "25/00/02", "25/00/02", "25/04/02", "25/05/02", "47/00/02", "48/00/ec",
                          "47/00/02", "48/00/ec", "47/00/02", "48/00/ec", "47/00/02", "48/00/ec"}));
    // One for the request and one for each of the four writes; the exit frames add nothing.
    QCOMPARE(f.adapter->configWriteCounter(), written + 5);
    // A cleared area starts at bit 0 but keeps its channel count, so areas of different modules
    // overlap. The module that could not be read keeps its old word at bit 300.
    const QMap<QByteArray, Words> cleared{{ai.uuid, {area(0, 4), 0}},
                                          {dio.uuid, {area(0, 4), area(0, 4)}},
                                          {dout.uuid, {0, area(0, 16)}},
                                          {unnumbered.uuid, {area(0, 16), 0}},
                                          {second.uuid, {second.inputWord, 0}}};
    for (const SimModule &m : before) {
        const SimModule now = onBus(*f.sim, m.uuid);
        QCOMPARE(int(now.station), 0);
        QCOMPARE(now.inputWord, cleared[m.uuid].in);
        QCOMPARE(now.outputWord, cleared[m.uuid].out);
        QCOMPARE(now.params, m.params);
        // It was never written, so nothing is expected of its slave; its station was 0 from the
        // start.
        if (m.uuid == second.uuid)
            continue;
        Slave *s = slaveByUuid(f.adapter, m.uuid);
        QCOMPARE(int(s->stationNumber()), 0);
        QCOMPARE(s->linkState(), 1);
        QVERIFY(!s->online());
    }
    QVERIFY(!f.sim->inConfigurationMode());
}

void tst_AdapterAddress::manualAdapter()
{
    Fixture f;
    f.adapter->setStaticAdapter(true);
    // Builds a 64-byte module record with the station in byte 1 and the product code low byte
    // first, so 0x3201 is stored as 01 32.
    auto record = [](int station, quint16 code) {
        QByteArray r(64, '\0');
        r[0] = 0x01;
        r[1] = char(station);
        r[8] = char(code & 0xFF);
        r[9] = char(code >> 8);
        return r;
    };
    QList<Slave *> modules;
    for (int i = 1; i <= 8; ++i)
        modules << f.adapter->createStaticSlave(i, record(i, CodeAI4));
    modules << f.adapter->createStaticSlave(9, record(9, CodeDI16)) << f.adapter->createStaticSlave(10, record(10, CodeDO16))
            << f.adapter->createStaticSlave(0, record(0, CodeDI16));
    // Taken before the run, as the reference for the two modules that must not change.
    const quint64 areasOfDi = modules[8]->ioAreas();
    const quint64 areasOfUnnumbered = modules[10]->ioAreas();
    f.adapter->requestAutoSetSlaveAddr();
    // Unlike a run on a bus, a full range is neither reported nor ends the run here: the only
    // report is "6".
    QTRY_COMPARE(reports(*f.recorder), QStringList{"6"});
    for (int i = 0; i < 8; ++i) {
        // Eight areas of 64 bits start at 0, 64 and so on up to 448, and fill the 512 input bits
        // completely.
        QCOMPARE(quint16(modules[i]->ioAreas() & 0xFFFF), quint16(64 * i));
        QCOMPARE(modules[i]->linkState(), 2);
    }
    // The inputs are full: the DI is skipped and keeps its areas; the DO still gets the outputs.
    QCOMPARE(modules[8]->ioAreas(), areasOfDi);
    QCOMPARE(quint16((modules[9]->ioAreas() >> 32) & 0xFFFF), quint16(0));
    // Bits 48 to 63 of ioAreas hold the length of the output area.
    QCOMPARE(quint16((modules[9]->ioAreas() >> 48) & 0xFFFF), quint16(16));
    QCOMPARE(modules[9]->linkState(), 2);
    QCOMPARE(modules[10]->ioAreas(), areasOfUnnumbered);
    QVERIFY(f.sim->framesReceived().isEmpty());
}

// A description may come from anywhere: an area of 16 channels of 2^30 bits each must be refused,
// not wrap around to an empty area at bit 0 under the next module.
void tst_AdapterAddress::hugeBitSizeDoesNotWrap()
{
    Fixture f;
    f.adapter->setStaticAdapter(true);
    VUDOREDO record;
    record.bytes[0] = 0x01;
    record.setProductCode(CodeDI16);
    const QString ident = record.moduleIdent();
    ZarnBaseXML::ModulePtr description;
    // Keeps the first match; later libraries are passed over once a description is found.
    for (const ZarnBaseXML::DeviceLibrary &library : DeviceXmlLodaing::instance()->librariesSnapshot())
        if (!description)
            description = library.findModule(ident);
    QVERIFY(description);
    // A copy, so the huge bit size does not reach the library that other slaves use.
    ZarnBaseXML::Module crafted = *description;
    // 16 * 2^30 is 2^34, which is 0 in 32-bit arithmetic and would pass for an area without
    // length.
    crafted.bitSize = 1 << 30;

    record.setStation(1);
    Slave *huge = f.adapter->createStaticSlave(1, record.toByteArray());
    // The slave is created from the library's description first, then that model is replaced by
    // the crafted one.
    huge->unloadModel();
    QVERIFY(huge->loadModel(&crafted));
    record.setStation(2);
    Slave *normal = f.adapter->createStaticSlave(2, record.toByteArray());
    // Taken after the model change, so any later difference comes from the assignment.
    const QByteArray hugeImage = huge->configImage(false);
    f.adapter->requestAutoSetSlaveAddr();
    QTRY_COMPARE(reports(*f.recorder), QStringList{"6"});
    QCOMPARE(huge->configImage(false).toHex(), hugeImage.toHex());
    // The refused module used up no space, so the next one starts at bit 0 with its full 16 bits.
    QCOMPARE(quint16(normal->ioAreas() & 0xFFFF), quint16(0));
    QCOMPARE(quint16((normal->ioAreas() >> 16) & 0xFFFF), quint16(16));
}

// The tests need an event loop for the queued signals but no GUI. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_AdapterAddress)
#include "tst_adapteraddress.moc"
