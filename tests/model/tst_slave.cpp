/*
 * Drives Slave objects without hardware and compares what comes out with literal bytes, texts and
 * signals. Modules come from a small generated description or, for the control mode, from the
 * shipped library through SlaveFactory. Records, status bytes and input images are fed in;
 * configuration images, output images, item rows and signals are read back. A parameter change on
 * the bus needs the module marked as on the bus, a status byte with bit 0 set and a free parameter
 * token, so those tests set these up in that order. Objects without a model are tried as well,
 * since the operations have to cope with them.
 */
#include "SlaveTestUtil.h"
#include "model/DeviceXmlLodaing.h"
#include "model/SlaveFactory.h"

#include <QtTest>

using namespace SlaveTest;

namespace {

// The input offset of 1 is counted in the channel field of the input word, so 8 input channels are
// stored there as 9. Outputs have offset 0 and are stored as they are.
const QByteArray attributes = "ModuleIdent=\"#00001001\" BitSize=\"1\" ChannelCount=\"8\" InputChannelCount=\"8\" "
                              "OutputChannelCount=\"8\" InputOffs=\"1\" OutputOffs=\"0\" SuportChangeableChannel=\"1\"";

// The sample parameters and C: 32 bits at 64.
QList<ConfigEntry> parameters()
{
    return sampleParameters() + QList<ConfigEntry>{{"C", "UDINT", 32, 64, "other", "78563412"}};
}

// The description has eight inputs and eight outputs whatever kind is asked for, so tests can use
// both directions. Fewer basic rows than the usual twelve show how row updates deal with a short
// group.
std::unique_ptr<Slave> fixture(const QByteArray &kind = "DI", uchar station = 3, int basicRows = 12)
{
    return makeSlave(QString::fromLatin1(kind), station,
                     describe(kind, attributes, parameters(), bits("DI", 8), bits("DO", 8), basicRows));
}

// The last arguments of a finished signal.
QString finishedText(const QSignalSpy &spy)
{
    // A finished signal carries the request number, the UUID, the success flag, a second flag and
    // the message. The placeholder keeps a signal that was not sent apart from one with an empty
    // message.
    return spy.isEmpty() ? QStringLiteral("<none>") : spy.last().at(4).toString();
}

const QString controlIdent = QString::fromLatin1(ControlModeModuleIdent);

} // namespace

class tst_Slave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void configImageOfFixture();
    void configImageRoundTrip_data();
    void configImageRoundTrip();
    void configImageRefusals();

    void statusByte_data();
    void statusByte();
    void statusByteRepeatedIsQuiet();
    void extendedStatusRows_data();
    void extendedStatusRows();

    void uuidWithAndWithoutModel();

    void refusalOrderWithSharedTokens();
    void localParameterChange();

    void controlModeTable_data();
    void controlModeTable();
    void controlModeRecordFixup();
    void controlModeLimitsProcessData();
    void speedParameters();

    void inputPlacement();
    void inputsNeverReadTheCrc();
    void outputPlacement();
    void outputsStayInOwnAreaAndImage();
    void sixteenBitOutputByteOrder();
    void indexAccessorsCheckBounds();

    void deletionFreesParameterToken();
    void csvRow();
    void areas();
    void slotsAndRarelyUsedOperations();
};

void tst_Slave::initTestCase()
{
    // Switched on before the library is loaded, so that nothing here reads or writes the user's
    // own data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(DeviceXmlLodaing::instance()->loadFile(QStringLiteral(VOZAVUD_SOURCE_DIR "/Xml/VozaVud-Digital.xml")));
}

// Station 3 configured as 7, input area at bit 16 with 8 channels (+1 offset), no output area,
// parameters at their XML defaults.
void tst_Slave::configImageOfFixture()
{
    auto slave = fixture();
    slave->setConfiguredStation(7);
    slave->setConfigItemAddress(1, 16, 8);
    slave->setConfigItemAddress(2, 0, 0);
    // Byte by byte: current station 3, station to set 7, then the input word 16 * 128 + 9, which
    // is 0809 and stored as 09 08, and an empty output word. In the field, the 32-bit default sits
    // at bit 64, so its bytes 78 56 34 12 appear unchanged from byte 8 on.
    QCOMPARE(slave->configImage(false), hex("0307" "0908" "0000" "058001000000000078563412000000" "80"));
}

void tst_Slave::configImageRoundTrip_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("alignment");
    // The kinds cover one direction, both directions and the analogue case. Unit 1 counts
    // addresses in bits, unit 8 in bytes.
    for (const char *kind : {"DI", "DIO", "AIAO"}) {
        QTest::addRow("%s, bit unit", kind) << QByteArray(kind) << 1;
        QTest::addRow("%s, byte unit", kind) << QByteArray(kind) << 8;
    }
}

// Read a record, build the image and write it back: the words and the parameter field come out as
// they went in, whatever the address unit, and repeated writes do not grow the areas.
void tst_Slave::configImageRoundTrip()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, alignment);

    auto slave = fixture(kind);
    slave->setAlignment(alignment);
    const quint16 inputWord = ModuleRecords::areaWord(40, 9); // 8 channels + offset 1
    // Address 300 is not a multiple of 8, so with the byte unit a conversion to address units and
    // back would lose the remainder and change this word.
    const quint16 outputWord = ModuleRecords::areaWord(300, 5);
    const QByteArray field = hex("ab400100000000 00bebafeca00000000");
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 3, inputWord, outputWord, field)));

    QByteArray image = slave->configImage(false);
    QCOMPARE(image.size(), 22);
    const RIDURURA first = RIDURURA::fromBytes(image);
    QCOMPARE(first.inputWord(), inputWord);
    QCOMPARE(first.outputWord(), outputWord);
    QCOMPARE(image.mid(6), field);
    // The input field of 9 contains the offset. If reading did not take it off again, each write
    // would add another 1 and the field would run 9, 10, 11.
    for (int i = 0; i < 3; ++i) {
        slave->applyWriteRecord(RIDURURA::fromBytes(image));
        QCOMPARE(slave->configImage(false), image);
    }
    // The low half of ioAreas describes the input area: its start in bits 0 to 15 and its length,
    // offset included, in bits 16 to 31.
    QCOMPARE(slave->ioAreas() & 0xFFFFFFFF, quint64(40) | (quint64(9) << 16));
}

void tst_Slave::configImageRefusals()
{
    // No model, no image.
    undefindSlave bare(3);
    QCOMPARE(bare.configImage(false), QByteArray());

    // A parameter of 32 bits may end at bit 127 but not beyond.
    for (int offset : {96, 97}) {
        QList<ConfigEntry> config = areaEntries() + QList<ConfigEntry>{{"A", "CHAR", 8, 0, "other", "05"},
                                                                       {"W", "UDINT", 32, offset, "other", "01000000"}};
        auto slave = makeSlave("DI", 1, describe("DI", attributes, config, bits("DI", 1), {}));
        // 96 + 32 is 128, so the last bit is 127 and the image has its full 22 bytes; 97 + 32 is
        // one bit too many and the whole image is empty, not just that parameter.
        QCOMPARE(slave->configImage(false).size(), offset == 96 ? 22 : 0);
    }
    // A parameter without bits makes every image empty.
    QList<ConfigEntry> config = areaEntries() + QList<ConfigEntry>{{"Z", "CHAR", 0, 0, "other", "05"}};
    auto slave = makeSlave("DI", 1, describe("DI", attributes, config, bits("DI", 1), {}));
    QCOMPARE(slave->configImage(false), QByteArray());
}

void tst_Slave::statusByte_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("linkBefore");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QList<int>>("words"); // words 1..5
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("linkAfter");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<quint32>("colour");

    // The caption shows the configured station 7, not the current station 3, followed by the kind
    // of module in brackets.
    const QString captionOf7 = QStringLiteral("站号：7 (DIO)");
    // Words 1, 2, 3, 4 and 5 come from bits 0, 1, 2, 4 and 5; bit 3 has no word. 0x21 has bits 0
    // and 5, hence words 1 and 5. Being online takes bit 0 together with a link state of 2; the
    // next row has the bit but stays at state 1.
    QTest::newRow("0x21, configured") << 3 << 2 << 0x21 << QList<int>{1, 0, 0, 0, 1} << true << 2 << captionOf7
                                      << 0xFF000000u;
    QTest::newRow("0x01, linked but not configured") << 3 << 1 << 0x01 << QList<int>{1, 0, 0, 0, 0} << false << 1
                                                     << captionOf7 << 0xFF000000u;
    // A current station of 0 overrides the rest: state 2 drops to 1, and the caption reads as not
    // set, in red, although a station is configured.
    QTest::newRow("0x01, no station") << 0 << 2 << 0x01 << QList<int>{1, 0, 0, 0, 0} << false << 1
                                      << QStringLiteral("未设定") << 0xFFDD2222u;
    // 0x16 has bits 1, 2 and 4, which are words 2, 3 and 4. Without bit 0 the link state falls to
    // 0 even though it was 2.
    QTest::newRow("0x16, bit 0 clear") << 3 << 2 << 0x16 << QList<int>{0, 1, 1, 1, 0} << false << 0 << captionOf7
                                       << 0xFF000000u;
    QTest::newRow("0xC8, unused bits only") << 3 << 2 << 0xC8 << QList<int>{0, 0, 0, 0, 0} << false << 0 << captionOf7
                                            << 0xFF000000u;
}

void tst_Slave::statusByte()
{
    QFETCH(int, station);
    QFETCH(int, linkBefore);
    QFETCH(int, byte);
    QFETCH(QList<int>, words);
    QFETCH(bool, online);
    QFETCH(int, linkAfter);
    QFETCH(QString, caption);
    QFETCH(quint32, colour);

    auto slave = fixture("DIO", uchar(station));
    slave->setConfiguredStation(7);
    slave->setModelName(QStringLiteral("TK-DIO-8"));
    slave->setLinkState(linkBefore);
    // The spies are attached after the setup, so signals sent by the setters above are not
    // counted.
    QSignalSpy faults(slave.get(), &Slave::sigFaultChange);
    QSignalSpy captions(slave.get(), &Slave::sigCaptionChanged);

    slave->updateStatus(uchar(byte));
    QList<int> got;
    // Status words are numbered from 1, not from 0.
    for (int n = 1; n <= 5; ++n)
        got.append(slave->statusWord(n));
    QCOMPARE(got, words);
    QCOMPARE(slave->online(), online);
    QCOMPARE(slave->linkState(), linkAfter);
    QCOMPARE(faults.count(), 1);
    QCOMPARE(captions.count(), 1);
    QCOMPARE(captions.first().at(0).toString(), caption);
    QCOMPARE(captions.first().at(1).value<quint32>(), colour);
}

void tst_Slave::statusByteRepeatedIsQuiet()
{
    auto slave = fixture();
    QSignalSpy faults(slave.get(), &Slave::sigFaultChange);
    slave->updateStatus(0); // the stored byte starts at 0
    QCOMPARE(faults.count(), 0);
    slave->updateStatus(0x21);
    slave->updateStatus(0x21);
    QCOMPARE(faults.count(), 1);
    // Bit 5 is taken over only with a change of the byte.
    slave->applyStatusByte(0x01);
    // applyStatusByte takes over the words like updateStatus but sends no fault signal, so the
    // count stays at 1.
    QCOMPARE(slave->statusWord(5), 0);
    QCOMPARE(faults.count(), 1);
}

// Rows 4 and 5 follow words 2 and 3 of the first status byte; rows 6 to 11 follow words 7 to 12,
// taken from bits 0 to 5 of the second. With 0x21 as the second byte, words 7 and 12 are set,
// which turns rows 6 and 11 abnormal.
void tst_Slave::extendedStatusRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("expected"); // rows 4 and up

    QTest::newRow("six rows: only 4 and 5, from words 2 and 3")
        << 6 << QStringList{"abnormal", "normal"};
    QTest::newRow("twelve rows") << 12
                                 << QStringList{"abnormal", "normal", "abnormal", "normal", "normal", "normal",
                                                "normal", "abnormal"};
    QTest::newRow("fourteen rows: those after the eighth read normal")
        << 14 << QStringList{"abnormal", "normal", "abnormal", "normal", "normal", "normal", "normal", "abnormal",
                             "normal", "normal"};
}

void tst_Slave::extendedStatusRows()
{
    QFETCH(int, rows);
    QFETCH(QStringList, expected);

    auto slave = fixture("DI", 3, rows);
    slave->updateStatus(0x03);         // word 2 set, word 3 clear
    // The second byte comes last because its change is what refreshes the rows, including the two
    // that show words of the first byte.
    slave->updateExtendedStatus(0x21); // words 7 and 12
    QCOMPARE(slave->statusWord(7), 1);
    QCOMPARE(slave->statusWord(12), 1);
    QStringList got;
    const QList<ItemView> basic = items(*slave, QStringLiteral("BASIC INFO"));
    for (int i = 4; i < basic.size(); ++i)
        got.append(QString::fromLatin1(basic.at(i).bytes));
    QCOMPARE(got, expected);

    // The rows follow status byte 2 only: a change of byte 1 alone leaves them.
    slave->updateStatus(0x05);
    slave->updateExtendedStatus(0x21);
    // 0x05 has cleared word 2, so a refresh would have turned row 4 normal. The repeated 0x21 is
    // no change and leaves the old text standing.
    QCOMPARE(QString::fromLatin1(items(*slave, QStringLiteral("BASIC INFO")).at(4).bytes), QStringLiteral("abnormal"));
}

void tst_Slave::uuidWithAndWithoutModel()
{
    const QByteArray uuid = hex("0102030405060708090a0b0c");
    auto slave = fixture();
    slave->setUuid(uuid);
    QCOMPARE(slave->uuid(), uuid);
    // The row holds the UUID as upper-case hexadecimal text, two characters per byte, while uuid()
    // returns the raw bytes.
    QCOMPARE(items(*slave, QStringLiteral("BASIC INFO")).at(1).bytes, QByteArray("0102030405060708090A0B0C"));

    // Without a model the UUID is still kept, so that the adapter finds the module again.
    undefindSlave bare(3);
    bare.setUuid(uuid);
    QCOMPARE(bare.uuid(), uuid);
    // A BASIC INFO group too short for the UUID row is left alone.
    auto shortBasic = fixture("DI", 3, 1);
    shortBasic->setUuid(uuid);
    QCOMPARE(shortBasic->uuid(), uuid);
}

// Two control-mode modules of one adapter share the reset and parameter tokens. Each refusal
// names the first check that fails, in the order: model, control mode, on the bus, reset, change.
void tst_Slave::refusalOrderWithSharedTokens()
{
    // A token is a shared counter, 0 for free and 1 for taken. Both modules hold the same two
    // objects, so an operation of one blocks the other without the modules knowing each other.
    const Slave::Token resetToken(new QAtomicInt(0));
    const Slave::Token paramToken(new QAtomicInt(0));
    std::unique_ptr<Slave> a(SlaveFactory::createSlave(controlIdent, 3));
    std::unique_ptr<Slave> b(SlaveFactory::createSlave(controlIdent, 4));
    for (Slave *s : {a.get(), b.get()}) {
        s->setResetBusyToken(resetToken);
        s->setParamBusyToken(paramToken);
    }
    // Different UUIDs make it possible to check below that a finished signal names the module that
    // was asked.
    a->setUuid(hex("0a0a0a0a0a0a0a0a0a0a0a0a"));
    b->setUuid(hex("0b0b0b0b0b0b0b0b0b0b0b0b"));
    b->setOnBus(true);
    b->updateStatus(0x01);
    // The reset takes the shared reset token. It stays taken until finishCleanSlaveID, so A meets
    // it in the fourth refusal below.
    QVERIFY(b->cleanSlaveID()); // B resets

    QSignalSpy finished(a.get(), &Slave::sigParamChangeFinished);
    QSignalSpy requested(a.get(), &Slave::sigSetUUIDConfig);
    RIDURURA invalid;
    invalid.parameterField()[0] = 0x02; // mode 2
    RIDURURA valid;
    valid.setStation(3);
    valid.setStationToSet(3);
    // 17 * 128 + 127 is 08ff, stored as ff 08. The odd address puts a 1 next to the channel bits,
    // which shows whether correcting the channel count spares it.
    valid.setInputWord(ModuleRecords::areaWord(17, 0x7F)); // address bit 0 sits in bit 7 of byte 2

    undefindSlave bare(9);
    QSignalSpy bareFinished(&bare, &Slave::sigParamChangeFinished);
    QVERIFY(!bare.requestParamChange(valid, 1));
    QCOMPARE(finishedText(bareFinished), QStringLiteral("设备参数模型无效，未执行修改。"));

    // A is not on the bus yet, so the mode message proves that the mode is looked at before the
    // bus.
    QVERIFY(!a->requestParamChange(invalid, 2));
    QCOMPARE(finishedText(finished), QStringLiteral("控制模式无效，未执行参数修改。"));
    QVERIFY(!a->requestParamChange(valid, 3));
    QCOMPARE(finishedText(finished), QStringLiteral("从站不在线，未执行参数修改。"));
    a->setOnBus(true);
    // Being on the bus is not enough: until a status byte with bit 0 has arrived, the module still
    // counts as not online.
    QVERIFY(!a->requestParamChange(valid, 4));
    QCOMPARE(finishedText(finished), QStringLiteral("从站不在线，未执行参数修改。"));
    a->updateStatus(0x01);
    QVERIFY(!a->requestParamChange(valid, 5));
    QCOMPARE(finishedText(finished), QStringLiteral("从站复位正在进行，请稍后重试。"));

    // The reset token is freed first, otherwise B's own change would be refused as well.
    b->finishCleanSlaveID(true);
    QVERIFY(b->requestParamChange(valid, 6)); // B's change pending
    QCOMPARE(paramToken->loadAcquire(), 1);
    QVERIFY(!a->requestParamChange(valid, 7));
    QCOMPARE(finishedText(finished), QStringLiteral("已有从站参数正在修改，请稍后重试。"));
    // While a change is pending, a reset of any module of the adapter is ignored without a signal.
    QSignalSpy aReset(a.get(), &Slave::sigResetStateChanged);
    // B holds the parameter token, which also blocks resets. Unlike a refused parameter change,
    // this refusal is silent, so the caller has the return value alone to go by.
    QVERIFY(!a->cleanSlaveID());
    QCOMPARE(aReset.count(), 0);

    // Finishing A, whose change was never active, reports but leaves B's token alone.
    a->finishParamChange(7, a->uuid(), false, false, QString());
    // Had A released a token it did not hold, a third module could have started a change while B's
    // was still running.
    QCOMPARE(paramToken->loadAcquire(), 1);
    b->finishParamChange(6, b->uuid(), true, false, QString());
    QCOMPARE(paramToken->loadAcquire(), 0);

    QCOMPARE(requested.count(), 0);
    // Five refused requests of A, numbers 2, 3, 4, 5 and 7, plus the explicit finish for 7.
    QCOMPARE(finished.count(), 6);
    // qAsConst keeps the loop from detaching, and so copying, the list inside the spy.
    for (const QList<QVariant> &args : qAsConst(finished)) {
        QCOMPARE(args.at(1).toByteArray(), a->uuid());
        QCOMPARE(args.at(2).toBool(), false);
        QCOMPARE(args.at(3).toBool(), false);
    }
    QCOMPARE(finished.at(0).at(0).toULongLong(), 2ull);

    QVERIFY(a->requestParamChange(valid, 8));
    QCOMPARE(requested.count(), 1);
    const RIDURURA sent = requested.first().at(0).value<RIDURURA>();
    // The sent record is already corrected for mode 0: 17 * 128 + 8 is 0888, stored as 88 08, and
    // output address 0 with 8 channels gives 08 00.
    QCOMPARE(sent.toByteArray().mid(2, 4), hex("88080800")); // mode 0: 8 and 8 channels, bit 7 kept
    QCOMPARE(requested.first().at(1).toULongLong(), 8ull);
    QCOMPARE(requested.first().at(2).toByteArray(), a->uuid());
    QVERIFY(a->paramChangeActive());
    // B has no change of its own running; it reports busy because the token is shared.
    QVERIFY(b->isParamChangeBusy());

    // Without a parameter token no bus change can start.
    std::unique_ptr<Slave> c(SlaveFactory::createSlave(controlIdent, 5));
    // The module is brought online first, so the missing token is the one reason left for the
    // refusal.
    c->setOnBus(true);
    c->updateStatus(0x01);
    QSignalSpy cFinished(c.get(), &Slave::sigParamChangeFinished);
    QVERIFY(!c->requestParamChange(valid, 9));
    QCOMPARE(finishedText(cFinished), QStringLiteral("已有从站参数正在修改，请稍后重试。"));
}

// A local module takes the record over itself and reports success at once. It has no token and is
// not put on the bus here, yet the request goes through, so the bus checks do not apply to it.
void tst_Slave::localParameterChange()
{
    auto slave = fixture();
    slave->setIsLocal(true);
    QSignalSpy staticConfig(slave.get(), &Slave::sigUpdateStaticConfig);
    QSignalSpy finished(slave.get(), &Slave::sigParamChangeFinished);

    RIDURURA record;
    record.setStationToSet(6);
    record.setInputWord(ModuleRecords::areaWord(8, 9));
    record.parameterField()[0] = 0x2A;
    QVERIFY(slave->requestParamChange(record, 11));
    QCOMPARE(slave->stationNumber(), uchar(6));
    QCOMPARE(slave->configuredStation(), uchar(6));
    QCOMPARE(slave->linkState(), 2);
    QVERIFY(slave->online());
    QCOMPARE(slave->statusWord(4), 0);
    // Items 0 to 2 are the station and the two areas, so index 3 is the first parameter, which
    // occupies byte 0 of the field.
    QCOMPARE(items(*slave, QStringLiteral("CONFIG-DATA")).at(3).value, 0x2A);
    QCOMPARE(RIDURURA::fromBytes(slave->configImage(false)).inputWord(), record.inputWord());
    QCOMPARE(staticConfig.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(2).toBool(), true);

    // Station 0 is accepted but means not configured: the link state falls back to 1, the module
    // goes offline and status word 4 is set.
    record.setStationToSet(0);
    QVERIFY(slave->requestParamChange(record, 12));
    QCOMPARE(slave->linkState(), 1);
    QVERIFY(!slave->online());
    QCOMPARE(slave->statusWord(4), 1);
}

// Two of the modes are valid. The values 1, 2, 4 and -1 cover the gap between them and both ends.
void tst_Slave::controlModeTable_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("outputs");

    QTest::newRow("mode 0") << 0 << true << 8 << 8;
    QTest::newRow("mode 1") << 1 << false << -1 << -1;
    QTest::newRow("mode 2") << 2 << false << -1 << -1;
    QTest::newRow("mode 3") << 3 << true << 6 << 4;
    QTest::newRow("mode 4") << 4 << false << -1 << -1;
    QTest::newRow("mode -1") << -1 << false << -1 << -1;
}

void tst_Slave::controlModeTable()
{
    QFETCH(int, mode);
    QFETCH(bool, valid);
    QFETCH(int, inputs);
    QFETCH(int, outputs);

    std::unique_ptr<Slave> control(SlaveFactory::createSlave(controlIdent, 1));
    QVERIFY(control->isControlModeModule());
    QVERIFY(control->controlModeItem());
    // Starting at -1 shows that an invalid mode leaves both output arguments as they were.
    int in = -1;
    int out = -1;
    QCOMPARE(control->controlModeChannels(mode, in, out), valid);
    QCOMPARE(in, inputs);
    QCOMPARE(out, outputs);

    std::unique_ptr<Slave> other(SlaveFactory::createSlave(QStringLiteral("#00003103"), 1));
    QVERIFY(!other->isControlModeModule());
    QVERIFY(!other->controlModeItem());
    QVERIFY(!other->controlModeChannels(mode, in, out));
    RIDURURA record;
    // The cast turns mode -1 into 255. For a module without control mode even that passes, because
    // the byte is an ordinary parameter there.
    record.parameterField()[0] = quint8(mode);
    const RIDURURA before = record;
    QVERIFY(other->applyControlModeToRecord(record));
    QCOMPARE(record, before);
}

void tst_Slave::controlModeRecordFixup()
{
    std::unique_ptr<Slave> control(SlaveFactory::createSlave(controlIdent, 1));
    RIDURURA record;
    // The word 0185 is address 3 with 5 channels. Mode 3 replaces the low seven bits by 6 and
    // gives 0186; the output field of 127 becomes 4 in the same way.
    record.bytes[2] = 0x85; // bit 7: address bit 0
    record.bytes[3] = 0x01;
    record.bytes[4] = 0x7F;
    // The byte is 0f. Read as a whole it would be mode 15 and invalid; its two low bits alone give
    // mode 3.
    record.parameterField()[0] = 0x03 | 0x0C; // mode 3, other bits of the byte belong to nobody
    record.parameterField()[1] = 0x09;
    QVERIFY(control->applyControlModeToRecord(record));
    QCOMPARE(record.toByteArray().mid(2, 4), hex("86010400"));
    QCOMPARE(record.parameterField()[1], quint8(0x09));

    record.parameterField()[0] = 0x01;
    const RIDURURA before = record;
    QVERIFY(!control->applyControlModeToRecord(record));
    QCOMPARE(record, before);
    // An invalid mode in the current values also empties the image.
    control->setConfigItemAddress(1, 0, 8);
    // The image is shown to be complete first, so that the mode is the one cause left when it
    // comes out empty below.
    QVERIFY(!control->configImage(false).isEmpty());
    ItemInfo *mode = control->controlModeItem();
    // The value is put straight into the item's bytes, which is how a mode outside the two offered
    // choices gets in here.
    mode->value.bytes = QByteArray(1, char(2));
    QCOMPARE(control->configImage(false), QByteArray());
}

// Mode 3 gives 6 inputs and 4 outputs: the later items read 0, and process data only moves the
// first 6 inputs and the first 4 outputs.
void tst_Slave::controlModeLimitsProcessData()
{
    std::unique_ptr<Slave> control(SlaveFactory::createSlave(controlIdent, 2));
    // Index 3 is the control mode item, and the text is that of mode 3. applyControlMode then
    // carries the choice over into the channel counts.
    control->setConfigItemByText(3, QStringLiteral("同控"));
    control->applyControlMode();
    QCOMPARE(control->inputChannelCount(), 6);
    QCOMPARE(control->outputChannelCount(), 4);
    QCOMPARE(control->nominalInputChannelCount(), 6);
    QCOMPARE(control->nominalOutputChannelCount(), 4);
    QCOMPARE(items(*control, QStringLiteral("CONFIG-DATA")).at(1).channels, 6);
    QCOMPARE(items(*control, QStringLiteral("CONFIG-DATA")).at(2).channels, 4);
    // The group keeps its eight items; each of them reports the 4 channels that may be used.
    QCOMPARE(channels(*control, QStringLiteral("TXPDO")), QVector<int>(8, 4).toList());

    // The module reports mode 3 on the bus: inputs from bit 0, outputs from bit 0.
    control->applyInfoRecord(VUDOREDO::fromBytes(
        infoRecord(0x01, 2, ModuleRecords::areaWord(0, 6), ModuleRecords::areaWord(0, 4), hex("03"))));
    QCOMPARE(control->linkState(), 2);
    QCOMPARE(control->inputChannelCount(), 6);
    QSignalSpy shared(control.get(), &Slave::sigShareChannel);
    // The image is all ones, so a 0 among the values can come only from the limit of six inputs.
    control->updateInputData(2, AdapterStatus(), hex("0100"), QByteArray(64, char(0xFF)));
    QCOMPARE(shared.count(), 1);
    QCOMPARE(shared.first().at(0).toByteArray(), QByteArray(6, char(1)));
    QList<int> values;
    for (const ItemView &v : items(*control, QStringLiteral("RXPDO")))
        values.append(v.value);
    // All eight items are still there. The last two read 0 and are missing from the six shared
    // bytes above.
    QCOMPARE(values, (QList<int>{1, 1, 1, 1, 1, 1, 0, 0}));

    // All eight outputs are switched on to show that packing stops after four: bits 0 to 3 give
    // 0f.
    for (int i = 0; i < 8; ++i)
        control->setOutputValue(i, 1);
    QByteArray image(64, '\0');
    control->packOutputData(reinterpret_cast<uchar *>(image.data()));
    QCOMPARE(image.at(0), char(0x0F));

    // The same record with mode 0 allows all eight outputs.
    control->applyInfoRecord(VUDOREDO::fromBytes(
        infoRecord(0x01, 2, ModuleRecords::areaWord(0, 8), ModuleRecords::areaWord(0, 8), hex("00"))));
    // The outputs are set again after the new record, and the same image is packed over, going
    // from 0f to ff.
    for (int i = 0; i < 8; ++i)
        control->setOutputValue(i, 1);
    control->packOutputData(reinterpret_cast<uchar *>(image.data()));
    QCOMPARE(image.at(0), char(0xFF));
}

void tst_Slave::speedParameters()
{
    std::unique_ptr<Slave> control(SlaveFactory::createSlave(controlIdent, 1));
    QVERIFY(!control->isSpeedParameter(QStringLiteral("速度0")));
    undefindSlave speed(1);
    // An identifier is all the description needs here: a speed parameter is recognised by the
    // module identifier together with the item name, not by its data type.
    ZarnBaseXML::Module description;
    description.moduleIdent = QString::fromLatin1(SpeedModuleIdent);
    QVERIFY(speed.loadModel(&description));
    QVERIFY(!speed.loadModel(&description)); // once only
    QVERIFY(speed.isSpeedParameter(QStringLiteral("速度0")));
    QVERIFY(speed.isSpeedParameter(QStringLiteral("速度1")));
    QVERIFY(!speed.isSpeedParameter(QStringLiteral("速度2")));
}

// Inputs lie one after another from the input word's address, value bit i at address + i.
void tst_Slave::inputPlacement()
{
    const QList<PdoEntry> inputs{{"I0", "BOOL", 1}, {"I1", "Bits", 3}, {"I2", "UINT", 16}, {"I3", "UDINT", 32}};
    auto slave = makeSlave("AI", 5, describe("AI", attributes, areaEntries(), inputs, {}));
    // The start is bit 4. The lengths 1, 3, 16 and 32 then give the addresses 4, 5, 8 and 24, with
    // no gaps in between.
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 5, ModuleRecords::areaWord(4, 4), 0)));
    QCOMPARE(addresses(*slave, QStringLiteral("RXPDO")), (QList<int>{4, 5, 8, 24}));

    QByteArray image(64, '\0');
    // b0 is 1011 0000: bit 4 is 1, and bits 5 to 7 are 101, which is 5. Bytes 1 and 2 hold the
    // 16-bit value, and bytes 3 to 6 hold 12345678 with the low byte first.
    image.replace(0, 7, hex("b0010278563412"));
    QSignalSpy shared(slave.get(), &Slave::sigShareChannel);
    slave->updateInputData(7, AdapterStatus(), hex("21"), image); // another station: values only
    QCOMPARE(slave->inputValueText(0), QStringLiteral("TRUE"));
    QCOMPARE(slave->inputValueText(1), QStringLiteral("5"));
    QCOMPARE(slave->inputValueText(2), QStringLiteral("258")); // bytes 01 02: 16-bit values are high byte first
    QCOMPARE(slave->inputValueText(3), QStringLiteral("305419896")); // all 32 bits
    // The status byte 21 belongs to station 7, so it is not taken over, whereas the values are.
    QCOMPARE(slave->statusWord(5), 0);
    QCOMPARE(shared.count(), 1); // the share flag starts at -1
    // One byte per input is shared, the first that the item has in the image: 01 for the 16-bit
    // value 0102 and 78 for the 32-bit one. The station sent along is the module's own 5, not the
    // 7 of the call.
    QCOMPARE(shared.first().at(0).toByteArray(), hex("01050178"));
    QCOMPARE(shared.first().at(1).toInt(), 5);

    AdapterStatus forced;
    forced.force = 1;
    // The request names this module's station, so it sets the share flag to 0. That ends the
    // sharing, and the count below stays at 1.
    slave->onReadChannel(5, 0, 2);
    slave->updateInputData(5, forced, hex("2103"), image);
    // Word 6 comes from the adapter's force flag, not from a status byte. Word 5 is bit 5 of 21,
    // and word 8 is bit 1 of the second byte 03.
    QCOMPARE(slave->statusWord(6), 1);
    QCOMPARE(slave->statusWord(5), 1);
    QCOMPARE(slave->statusWord(8), 1);
    QCOMPARE(slave->readChannel(), 2);
    QCOMPARE(shared.count(), 1);
}

// The adapter hands over the image with its CRC bytes behind it; bits past 511 read 0.
void tst_Slave::inputsNeverReadTheCrc()
{
    const QList<PdoEntry> inputs{{"I0", "BOOL", 1}, {"I1", "UINT", 16}};
    auto slave = makeSlave("AI", 5, describe("AI", attributes, areaEntries(), inputs, {}));
    // The first input takes bit 511, the top bit of byte 63. The second would start at bit 512,
    // right in the two bytes behind the image.
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 5, ModuleRecords::areaWord(511, 2), 0)));
    QByteArray image(64, '\0');
    image[63] = char(0x80);
    // The appended bytes are all ones, so reading them would give 65535 instead of 0.
    slave->updateInputData(5, AdapterStatus(), hex("01"), image + hex("ffff"));
    QCOMPARE(slave->inputValueText(0), QStringLiteral("TRUE"));
    QCOMPARE(slave->inputValueText(1), QStringLiteral("0"));
}

void tst_Slave::outputPlacement()
{
    const QList<PdoEntry> outputs{{"O0", "BOOL", 1}, {"O1", "Bits", 3}, {"O2", "UINT", 16}, {"O3", "UDINT", 32}};
    auto slave = makeSlave("AO", 5, describe("AO", attributes, areaEntries(), {}, outputs));
    // The field of 52 is the sum of the item lengths 1, 3, 16 and 32. From bit 4 the area ends at
    // bit 55, so the eighth byte of the image lies outside it.
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 5, 0, ModuleRecords::areaWord(4, 52))));
    QCOMPARE(addresses(*slave, QStringLiteral("TXPDO")), (QList<int>{4, 5, 8, 24}));
    slave->setOutputValue(0, 1);
    slave->setOutputValue(1, 5);
    slave->setOutputValue(2, 0x0102);
    slave->setOutputValue(3, 0x12345678);
    QByteArray image(8, char(0xFF));
    // The low half byte belongs to somebody else. Output bit 4 is 1 and bits 5 to 7 are 101, which
    // adds b0 to the 0f already there and gives bf.
    image[0] = 0x0F;
    slave->packOutputData(reinterpret_cast<uchar *>(image.data()), image.size());
    // Bits 0..3 keep what was there; 16-bit values go out high byte first, 32-bit ones low byte first.
    QCOMPARE(image, hex("bf010278563412ff"));

    // Clearing sets the stored values to 0 and leaves the image alone. Packing has to follow, and
    // it writes the zeros into the module's own bits.
    slave->clearOutputData();
    slave->packOutputData(reinterpret_cast<uchar *>(image.data()), image.size());
    QCOMPARE(image, hex("0f000000000000ff"));
}

void tst_Slave::outputsStayInOwnAreaAndImage()
{
    const QList<PdoEntry> outputs{{"O0", "BOOL", 1}, {"O1", "UINT", 16}};
    auto slave = makeSlave("AO", 5, describe("AO", attributes, areaEntries(), {}, outputs));
    // The buffer has 66 bytes but 64 are announced, so a write past the end lands in the two spare
    // bytes and can be seen. Both values are set anew on each call, since the record may have
    // changed in between.
    auto pack = [&slave]() {
        QByteArray image(66, '\0');
        slave->setOutputValue(0, 1);
        slave->setOutputValue(1, 0xFFFF);
        slave->packOutputData(reinterpret_cast<uchar *>(image.data()), 64);
        return image;
    };
    // A module near the end of the image: the 16-bit item would run past bit 511 and is left out.
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 5, 0, ModuleRecords::areaWord(511, 17))));
    // Bit 511 still takes the first item, which makes the last byte 80. The second item is dropped
    // as a whole, not cut at the edge.
    QByteArray image = pack();
    QCOMPARE(image.at(63), char(0x80));
    QCOMPARE(image.mid(64), QByteArray(2, '\0'));
    QCOMPARE(image.left(63), QByteArray(63, '\0'));

    // An area of one channel holds only the first item.
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 5, 0, ModuleRecords::areaWord(0, 1))));
    // The 16-bit item would fit the image but not the area of one bit, so the area is a limit of
    // its own.
    QCOMPARE(pack(), hex("01") + QByteArray(65, '\0'));

    // No output area (after a reset, say), no station or no configured link: nothing at all.
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 5, ModuleRecords::areaWord(0, 3), 0)));
    // The link is still complete here, so the empty output area alone keeps the image at zero.
    QCOMPARE(slave->linkState(), 2);
    QCOMPARE(pack(), QByteArray(66, '\0'));
    // A usable area is put back first. Then one condition at a time is broken: link state 1, and
    // after restoring it, station 0.
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 5, 0, ModuleRecords::areaWord(0, 17))));
    slave->setLinkState(1);
    QCOMPARE(pack(), QByteArray(66, '\0'));
    slave->setLinkState(2);
    slave->setStationNumber(0);
    QCOMPARE(pack(), QByteArray(66, '\0'));
}

// A user output of 1 on a 16-bit output item puts 00 01 on the image.
void tst_Slave::sixteenBitOutputByteOrder()
{
    auto slave = makeSlave("AO", 5, describe("AO", attributes, areaEntries(), {}, {{"O", "UINT", 16}}));
    // Address 16 is the start of byte 2, so the value fills bytes 2 and 3.
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 5, 0, ModuleRecords::areaWord(16, 16))));
    slave->setOutputValue(0, 1);
    QByteArray image(64, '\0');
    slave->packOutputData(reinterpret_cast<uchar *>(image.data()));
    QCOMPARE(image.mid(2, 2), hex("0001"));
}

void tst_Slave::indexAccessorsCheckBounds()
{
    auto slave = fixture();
    // There are eight items, so 7 is the last valid index. The three values are just below, just
    // above and far beyond the range.
    for (int index : {-1, 8, 1000}) {
        slave->setOutputValue(index, 1);
        QCOMPARE(slave->inputValueText(index), QString());
        QCOMPARE(slave->inputBitOffset(index), -1);
        QCOMPARE(slave->inputBitLength(index), -1);
    }
    // Index 100 and index -1 in the configuration group have to be ignored as well.
    slave->setConfigItemByText(100, QStringLiteral("A"));
    slave->setConfigItemAddress(-1, 1, 1);
    QCOMPARE(items(*slave, QStringLiteral("TXPDO")).size(), 8);
    QCOMPARE(slave->inputBitLength(7), 1);

    undefindSlave bare(1);
    bare.setOutputValue(0, 1);
    QCOMPARE(bare.inputValueText(0), QString());
    QCOMPARE(bare.inputBitOffset(0), -1);
    // A module without a model has no items to place, so packing and reading leave the image as it
    // is.
    QByteArray image(64, '\0');
    bare.packOutputData(reinterpret_cast<uchar *>(image.data()));
    bare.updateInputData(1, AdapterStatus(), hex("01"), image);
    QCOMPARE(image, QByteArray(64, '\0'));
}

void tst_Slave::deletionFreesParameterToken()
{
    const Slave::Token paramToken(new QAtomicInt(0));
    auto slave = fixture();
    slave->setParamBusyToken(paramToken);
    slave->setOnBus(true);
    slave->updateStatus(0x01);
    QSignalSpy deleted(slave.get(), &Slave::sigDelete);
    // An empty record is accepted, as this module has no control mode. No reset token was set, and
    // unlike a missing parameter token that does not block the change.
    QVERIFY(slave->requestParamChange(RIDURURA(), 1));
    QCOMPARE(paramToken->loadAcquire(), 1);
    slave.reset();
    QCOMPARE(deleted.count(), 1);
    // Without this release the shared token would stay at 1, and the other modules of the adapter
    // would be refused until a restart.
    QCOMPARE(paramToken->loadAcquire(), 0);
}

void tst_Slave::csvRow()
{
    auto slave = fixture();
    slave->setModelName(QStringLiteral("TK-DI-8"));
    slave->setAlignment(8);
    slave->setUuid(hex("0102030405060708090a0b0c"));
    // In units of 8 bits, address 40 becomes 5 and 300 becomes 37, with the remainder dropped,
    // while the channel fields 9 and 5 are written as they are. The parameter field is split into
    // eight words: 2a 00 gives 42, 12 34 gives 13330, 56 78 gives 30806 and 00 80 gives 32768.
    slave->applyInfoRecord(VUDOREDO::fromBytes(
        infoRecord(0x01, 3, ModuleRecords::areaWord(40, 9), ModuleRecords::areaWord(300, 5),
                   hex("2a000000000000001234567800000080"))));
    // Starts in address units; the CFG words are the parameter field, low byte first.
    QCOMPARE(slave->configText(false),
             QStringLiteral("#TK-DI-8,3,8,5,9,37,5,#00001001,42,0,0,0,13330,30806,0,32768\n"));
    // With the UUID the row loses its leading # and gains one column after the module identifier.
    QCOMPARE(slave->configText(true),
             QStringLiteral("TK-DI-8,3,8,5,9,37,5,#00001001,0102030405060708090A0B0C,42,0,0,0,13330,30806,0,32768\n"));
    undefindSlave bare(1);
    QCOMPARE(bare.configText(false), QString());
}

void tst_Slave::areas()
{
    auto slave = fixture();
    // The result packs four 16-bit numbers into one 64-bit value. From the low end these are input
    // start, input length, output start and output length.
    slave->applyInfoRecord(VUDOREDO::fromBytes(
        infoRecord(0x01, 3, ModuleRecords::areaWord(40, 4), ModuleRecords::areaWord(300, 5))));
    // Input: 3 channels + offset 1 bits; output: 5 channels.
    QCOMPARE(slave->ioAreas(), quint64(40) | (quint64(4) << 16) | (quint64(300) << 32) | (quint64(5) << 48));
    QCOMPARE(slave->swapMemoryAreas(), slave->ioAreas());
    // The mask keeps the two lengths and drops the starts. With a unit of one bit there is nothing
    // to round.
    QCOMPARE(slave->ioBitLengths(), slave->ioAreas() & 0xFFFF0000FFFF0000ull);
    slave->setAlignment(8);
    // With the byte unit the lengths 4 and 5 are both rounded up to 8.
    QCOMPARE(slave->ioBitLengths(), (quint64(8) << 16) | (quint64(8) << 48));
    // An item's channels can be set to anything: the length stops at what 16 bits hold instead of
    // wrapping round to a small area.
    slave->setConfigItemAddress(1, 40, -1);
    QCOMPARE(quint16(slave->ioAreas() >> 16), quint16(0xFFFF));
    // fff8 is the largest multiple of 8 that 16 bits hold. Rounding ffff up would pass the limit
    // and leave 0.
    QCOMPARE(quint16(slave->ioBitLengths() >> 16), quint16(0xFFF8));
    undefindSlave bare(1);
    QCOMPARE(bare.ioAreas(), quint64(0));
}

void tst_Slave::slotsAndRarelyUsedOperations()
{
    auto slave = fixture();
    QSignalSpy io(slave.get(), &Slave::sigUpdateIOData);
    // The signal is sent from outside as a caller would do it; the module answers with its own
    // station number.
    emit slave->sigSetWriteIO();
    QCOMPARE(io.count(), 1);
    QCOMPARE(io.first().at(0).toInt(), 3);

    slave->setOnBus(true);
    QSignalSpy lamp(slave.get(), &Slave::sigCloseLamp);
    slave->onStopLighting();
    QCOMPARE(lamp.count(), 1);
    // Stopping the light also takes the module off the bus.
    QVERIFY(!slave->onBus());

    slave->onReadChannel(4, 0, 1); // another station's request
    QCOMPARE(slave->shareFlag(), -1);
    slave->onReadChannel(3, 0, 1);
    QCOMPARE(slave->shareFlag(), 0);
    QCOMPARE(slave->readChannel(), 1);

    // setConfigData parses only while the module is not online, and passes the record on always.
    QSignalSpy config(slave.get(), &Slave::sigSetConfig);
    const QByteArray record = infoRecord(0, 3, ModuleRecords::areaWord(8, 2), 0, hex("2a"));
    // The module is not online yet, so this record is parsed and its first field byte reaches item
    // 3.
    slave->setConfigData(record);
    QCOMPARE(items(*slave, QStringLiteral("CONFIG-DATA")).at(3).value, 0x2A);
    slave->updateStatus(0x01);
    slave->setConfigData(infoRecord(0, 3, 0, 0, hex("11")));
    // The second record carried 11, but the module was online by then, so the item keeps its
    // value. Both records were still passed on, as the count of 2 shows.
    QCOMPARE(items(*slave, QStringLiteral("CONFIG-DATA")).at(3).value, 0x2A);
    QCOMPARE(config.count(), 2);
    QCOMPARE(config.first().at(0).toByteArray(), record);

    // After name and station come the address unit 8, input start 2 and length 1, then output
    // start 3 and length 0. Starts are multiplied by the unit, giving bits 16 and 24, and the
    // numbers 9 and 5 go to the first two parameters.
    QVERIFY(slave->applyConfigText(QStringLiteral("#TK,6,8,2,1,3,0,9,5")));
    const QList<ItemView> cfg = items(*slave, QStringLiteral("CONFIG-DATA"));
    QCOMPARE(cfg.at(1).bitAddress, 16);
    QCOMPARE(cfg.at(2).bitAddress, 24);
    QCOMPARE(cfg.at(3).value, 9);
    QCOMPARE(cfg.at(4).value, 5);
    // A row from a file may carry any numbers: their product is cut to 16 bits, never overflows.
    QVERIFY(slave->applyConfigText(QStringLiteral("#TK,6,2147483647,2147483647,1,-3,0,9,5")));
    // 2147483647 is 2^31 - 1. Its square leaves 1 in the low 16 bits, and its product with -3
    // leaves 3, so these are the two addresses.
    QCOMPARE(items(*slave, QStringLiteral("CONFIG-DATA")).at(1).bitAddress, 1);
    QCOMPARE(items(*slave, QStringLiteral("CONFIG-DATA")).at(2).bitAddress, 3);

    // The items end up with empty values here, not with the default texts of the description.
    slave->restoreDefaultConfig();
    for (const ItemView &item : items(*slave, QStringLiteral("CONFIG-DATA")))
        QVERIFY(item.bytes.isEmpty());
    undefindSlave bare(1);
    QVERIFY(!bare.applyConfigText(QStringLiteral("#TK,6,8,2,1,3,0,9,5")));
}

// A core application is enough, as no widget is created, so the tests also run on a machine
// without a display.
QTEST_GUILESS_MAIN(tst_Slave)
#include "tst_slave.moc"
