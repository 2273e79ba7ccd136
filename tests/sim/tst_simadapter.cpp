/*
 * Feeds frames built by ZBProtocol to a simulated adapter and compares the reply bytes at fixed
 * offsets, then reads the resulting state through the adapter's getters. The tests hand frames
 * straight to answer(), apart from the history test, which goes through send() and so exercises
 * the report path as well. A fresh adapter is made in each test, so nothing carries over between
 * them. Within a test the order of frames matters, because the scan position, configuration mode,
 * force mode and saved values persist from one frame to the next.
 */
#include "comm/FirmwareConstants.h"
#include "comm/ZBProtocol.h"
#include "sim/SimAdapter.h"

#include <QtTest>

// The simulated firmware is the reference the engine tests lean on: its reply layouts are pinned here.
class tst_SimAdapter : public QObject
{
    Q_OBJECT
private slots:
    void statusBitmapAndCounts();
    void moduleInfoByStation();
    void uuidScanWithEndMarker();
    void endlessScans();
    void writeByUuid();
    void guardedFrames();
    void busyProgress();
    void lampForceAndProcessData();
    void moduleImagesAtTheirAreas();
    void resetPayloadClearsModule();
    void recordRoundTrip();
    void historiesKeepTheRecentPart();

private:
    static SimModule module(int station, quint16 code, char tag);
    // Writes a frame as the engine does: the two output reports of the HID exchange.
    static void send(SimAdapter &a, const QByteArray &frame);
};

// The frame must be 72 bytes long: 62 go into the first report and the remaining 10 into the
// second. A shorter frame would make replace() shrink the report below 65 bytes, since it removes
// the full range but inserts less.
void tst_SimAdapter::send(SimAdapter &a, const QByteArray &frame)
{
    // Byte 0 is the HID report number, bytes 1 and 2 hold the head and the payload length, so the
    // payload starts at 3 and 3 + 62 fills the report exactly.
    QByteArray first(65, '\0');
    first[1] = char(0xEC);
    first[2] = char(62);
    first.replace(3, 62, frame.left(62));
    QByteArray second(65, '\0');
    second[1] = char(0xEE);
    second[2] = char(10);
    second.replace(3, 10, frame.mid(62, 10));
    for (const QByteArray &report : {first, second})
        a.hostWrite(1, reinterpret_cast<const unsigned char *>(report.constData()), size_t(report.size()));
}

// The tag fills eleven UUID bytes and the station is the twelfth, so two modules may share a
// station and still differ by tag. Tests recognise a module in a reply by these bytes.
SimModule tst_SimAdapter::module(int station, quint16 code, char tag)
{
    SimModule m;
    m.station = quint8(station);
    m.productCode = code;
    m.uuid = QByteArray(11, tag) + char(station);
    m.model = QStringLiteral("M-%1").arg(station);
    return m;
}

// Station s sets bit (s - 1) % 8 of byte 7 + (s - 1) / 8. Station 9 gives bit 0 of byte 8, and
// station 128 gives 127 / 8 = 15, so bit 7 of byte 22. Station 0 has no bit and is counted apart
// in byte 23.
void tst_SimAdapter::statusBitmapAndCounts()
{
    SimAdapter a;
    a.setModules({module(1, 0x1001, 'a'), module(9, 0x1002, 'b'), module(128, 0x1003, 'c'), module(0, 0x1004, 'd'),
                  module(9, 0x1005, 'e')});
    const QByteArray r = a.answer(ZBProtocol::buildReadAdapterStatus());
    QCOMPARE(quint8(r[1]), quint8(0x17));
    QCOMPARE(quint8(r[3]), quint8(0x25));
    QCOMPARE(int(r[6]), 4); // duplicated stations count twice
    QCOMPARE(quint8(r[7]), quint8(0x01));
    QCOMPARE(quint8(r[8]), quint8(0x01)); // station 9
    QCOMPARE(quint8(r[22]), quint8(0x80)); // station 128
    QCOMPARE(int(r[23]), 1);
}

// The 64-byte record starts at byte 6 of the reply, so the offsets are written as 6 plus the place
// within the record: input word at 2, product code at 8, UUID at 32, model text at 44. Both words
// are stored low byte first, so 0x3112 reads 12 31.
void tst_SimAdapter::moduleInfoByStation()
{
    SimAdapter a;
    SimModule m = module(5, 0x3112, 'x');
    m.inputWord = 0x0189;
    m.params[0] = '\x42';
    a.setModules({m, module(0, 0x2000, 'z')});
    QByteArray r = a.answer(ZBProtocol::buildReadSlaveInfo(5));
    QCOMPARE(int(r[4]), 5);
    QCOMPARE(r.mid(6, 64), m.record());
    QCOMPARE(quint8(r[6 + 2]), quint8(0x89));
    QCOMPARE(quint8(r[6 + 3]), quint8(0x01));
    QCOMPARE(quint8(r[6 + 8]), quint8(0x12));
    QCOMPARE(quint8(r[6 + 9]), quint8(0x31));
    QCOMPARE(r.mid(6 + 32, 12), m.uuid);
    // The explicit length keeps the zero in the expected value, so this also checks that the model
    // text is followed by a zero byte.
    QCOMPARE(r.mid(6 + 44, 4), QByteArray("M-5\0", 4));
    // A station nobody holds still gets a reply, with an all-zero record, whereas asking for
    // station 0 returns the module that has no station.
    QCOMPARE(a.answer(ZBProtocol::buildReadSlaveInfo(6)).mid(6, 64), QByteArray(64, '\0'));
    QCOMPARE(a.answer(ZBProtocol::buildReadSlaveInfo(0)).mid(6 + 32, 12), QByteArray(11, 'z') + '\0');
}

// Modules come back in the order they were set, one per read. Offset 38 is the record start 6 plus
// the UUID offset 32, and the last UUID byte is the station given to module().
void tst_SimAdapter::uuidScanWithEndMarker()
{
    SimAdapter a;
    a.setModules({module(2, 1, 'a'), module(0, 2, 'b')});
    a.answer(ZBProtocol::buildStartUuidScan());
    QVERIFY(a.inConfigurationMode());
    QCOMPARE(a.answer(ZBProtocol::buildReadNextUuid()).mid(38, 12), QByteArray(11, 'a') + '\2');
    QCOMPARE(a.answer(ZBProtocol::buildReadNextUuid()).mid(38, 12), QByteArray(11, 'b') + '\0');
    // The zero record is not a one-time marker: reads past the end keep returning it until a new
    // scan starts.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(a.answer(ZBProtocol::buildReadNextUuid()).mid(6, 64), QByteArray(64, '\0'));
    // Starting again without leaving configuration mode rewinds to the first module.
    a.answer(ZBProtocol::buildStartUuidScan());
    QCOMPARE(a.answer(ZBProtocol::buildReadNextUuid()).mid(38, 1), QByteArray("a"));
    a.answer(ZBProtocol::buildExitConfigMode());
    QVERIFY(!a.inConfigurationMode());
}

// Neither mode ever yields the zero record here, so a reader that waits for the end marker alone
// would not stop.
void tst_SimAdapter::endlessScans()
{
    SimAdapter a;
    a.setModules({module(1, 1, 'a')});
    a.setEndlessScan(SimAdapter::EndlessScan::NewUuids);
    a.answer(ZBProtocol::buildStartUuidScan());
    QSet<QByteArray> seen;
    // 300 reads go past 256, so UUIDs told apart by a single counting byte would repeat and leave
    // the set smaller than 300.
    for (int i = 0; i < 300; ++i)
        seen.insert(a.answer(ZBProtocol::buildReadNextUuid()).mid(38, 12));
    QCOMPARE(seen.size(), 300);
    QVERIFY(!seen.contains(QByteArray(12, '\0')));
    // The mode is switched in the middle of the scan, without a new start frame, and takes effect
    // on the next read.
    a.setEndlessScan(SimAdapter::EndlessScan::RepeatLast);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(a.answer(ZBProtocol::buildReadNextUuid()).mid(38, 1), QByteArray("a"));
}

// The payload is the 12-byte UUID followed by 22 bytes: current station, new station, input word,
// output word and 16 parameter bytes. The module is found by UUID, which is how one without a
// station can be given one.
void tst_SimAdapter::writeByUuid()
{
    SimAdapter a;
    const SimModule m = module(0, 0x10, 'q');
    a.setModules({m});
    QByteArray record(22, '\0');
    record[0] = 0;
    record[1] = 17;
    // Low byte first: 88 01 becomes the word 0x0188.
    record[2] = char(0x88);
    record[3] = 0x01;
    record[6] = '\x0F';
    record[21] = '\x80';
    a.answer(ZBProtocol::buildWriteUuidConfig(m.uuid + record));
    const SimModule after = a.modules().first();
    QCOMPARE(int(after.station), 17);
    QCOMPARE(after.inputWord, quint16(0x0188));
    QCOMPARE(after.params, record.mid(6));
    // No scan was started, so the write by itself has put the adapter into configuration mode.
    QVERIFY(a.inConfigurationMode());

    // Unknown UUID: echoed without effect, or not answered when told so.
    QVERIFY(!a.answer(ZBProtocol::buildWriteUuidConfig(QByteArray(12, 'n') + record)).isEmpty());
    a.setSilentOnUnknownUuid(true);
    QVERIFY(a.answer(ZBProtocol::buildWriteUuidConfig(QByteArray(12, 'n') + record)).isEmpty());
    QCOMPARE(int(a.modules().first().station), 17);
}

// Current and saved values are kept apart: setting parameters changes the current ones, and the
// saved copy and its counter move only with the save frame.
void tst_SimAdapter::guardedFrames()
{
    SimAdapter a;
    a.setModules({module(3, 1, 'a')});
    // The threshold is taken only with the set-guard.
    a.answer(ZBProtocol::buildSetParameter(0x05, 300, 0));
    QCOMPARE(a.parameterFlags(), quint8(0x05));
    QCOMPARE(a.threshold(), quint16(0));
    a.answer(ZBProtocol::buildSetParameter(0x07, 300, FirmwareConstants::GuardSetParameter));
    QCOMPARE(a.threshold(), quint16(300));
    QCOMPARE(a.parameterSaves(), 0);
    a.answer(ZBProtocol::buildSaveParameters());
    QCOMPARE(a.parameterSaves(), 1);
    QCOMPARE(a.savedParameterFlags(), quint8(0x07));
    QCOMPARE(a.savedThreshold(), quint16(300));
    const QByteArray read = a.answer(ZBProtocol::buildReadParameters());
    QCOMPARE(quint8(read[4]), quint8(0x07));
    // 300 is 0x012C, sent low byte first as 2c 01.
    QCOMPARE(read.mid(6, 2), QByteArray::fromHex("2c01"));

    a.answer(ZBProtocol::buildSaveConfig());
    QCOMPARE(a.configurationSaves(), 1);
    QCOMPARE(a.savedModules().size(), 1);
    // A 0x46 frame with another guard saves nothing.
    QByteArray wrong = ZBProtocol::buildSaveConfig();
    // The guard is changed in byte 4, then the frame is packed again without its last two bytes,
    // so it does not carry the tail of the unaltered frame.
    wrong[4] = char(wrong[4] ^ 0x01);
    a.answer(ZBProtocol::packFrame(wrong.left(70), wrong.mid(6, 64)));
    QCOMPARE(a.configurationSaves(), 1);
}

// Busy is bit 0x20 of byte 1, and the progress is twelve bits: byte 4 plus the low half of byte 5.
// 0xF234 therefore reads as 0x234. With three busy replies and two values, the last value repeats,
// and the fourth reply is no longer busy, so three entries are collected.
void tst_SimAdapter::busyProgress()
{
    SimAdapter a;
    a.setBusy(3, {0xF234, 0x0100});
    QList<int> progress;
    for (int i = 0; i < 4; ++i) {
        const QByteArray r = a.answer(ZBProtocol::buildReadAdapterStatus());
        if (quint8(r[1]) & 0x20)
            progress.append(quint8(r[4]) | ((quint8(r[5]) & 0x0F) << 8));
    }
    QCOMPARE(progress, (QList<int>{0x234, 0x100, 0x100}));
    // This busy period is armed in advance and begins with the parameter save, not at once.
    a.setBusyAfterParameterSave(2);
    a.answer(ZBProtocol::buildSaveParameters());
    QVERIFY(quint8(a.answer(ZBProtocol::buildReadAdapterStatus())[1]) & 0x20);
}

void tst_SimAdapter::lampForceAndProcessData()
{
    SimAdapter a;
    SimModule one = module(1, 1, 'a');
    one.status2 = 0x04;
    SimModule two = module(2, 2, 'b');
    two.hasProcessData = false;
    // The module without a station sits between the two others so that the rotation has something
    // to skip.
    a.setModules({one, module(0, 3, 'c'), two});
    a.answer(ZBProtocol::buildLighting(two.uuid));
    QCOMPARE(a.lampUuid(), two.uuid);

    a.answer(ZBProtocol::buildEnterForceMode());
    QVERIFY(a.isForced());
    QByteArray inputs(64, '\0');
    inputs[0] = '\x0F';
    a.setInputImage(inputs);
    QByteArray outputs(64, '\0');
    outputs[63] = '\x80';
    // One exchange does two things: it stores the 64 output bytes and returns the input image from
    // byte 6. Bytes 2, 3 and 5 describe one module per exchange, here station 1 with its status2
    // value.
    QByteArray r = a.answer(ZBProtocol::buildExchangeProcessData(outputs));
    QCOMPARE(a.outputImage(), outputs);
    QCOMPARE(int(r[2]), 1);
    QCOMPARE(quint8(r[3]), quint8(0x49));
    QCOMPARE(quint8(r[5]), quint8(0x04));
    QCOMPARE(r.mid(6, 64), inputs);
    // Rotation over the stationed modules; one without process data answers 0x2B.
    r = a.answer(ZBProtocol::buildExchangeProcessData(QByteArray(64, '\0')));
    QCOMPARE(int(r[2]), 2);
    QCOMPARE(quint8(r[3]), quint8(0x2B));
    QCOMPARE(a.outputImage(), QByteArray(64, '\0'));
    a.answer(ZBProtocol::buildLeaveForceMode());
    QVERIFY(!a.isForced());
}

// A word holds the start bit above its low seven bits and the number of channels in them. The
// width of a channel is bitSize: (16 << 7) | 2 with 16 bits covers 2 * 16 = 32 bits, 16 to 47. The
// first module keeps the default width, and its six channels take six bits.
void tst_SimAdapter::moduleImagesAtTheirAreas()
{
    SimAdapter a;
    SimModule di = module(1, 0x3101, 'd');
    di.inputWord = quint16((3 << 7) | 6); // bits 3..8
    SimModule ai = module(2, 0x3201, 'a');
    ai.bitSize = 16;
    ai.inputWord = quint16((16 << 7) | 2); // bits 16..47
    ai.outputWord = quint16((40 << 7) | 1);
    SimModule unstationed = module(0, 0x3101, 'u');
    // This area would cover byte 0 with 0xFF. The expected 0xF8 there shows that a module without
    // a station adds nothing to the image.
    unstationed.inputWord = quint16(0 << 7 | 8);
    unstationed.inputData = QByteArray(1, char(0xFF));
    a.setModules({di, ai, unstationed});
    QByteArray base(64, '\0');
    base[63] = '\x11';
    a.setInputImage(base);
    // Sixteen set bits are offered to a six-bit area starting at bit 3: five land in byte 0 as
    // 0xF8, one in byte 1 as 0x01, and the rest are dropped.
    QVERIFY(a.setModuleInputs(di.uuid, QByteArray::fromHex("ffff")));
    // Channel values LSB first: 0x1234 and 0xBEEF, a third value beyond the area is cut.
    QVERIFY(a.setModuleInputs(ai.uuid, QByteArray::fromHex("3412efbe7777")));
    QVERIFY(!a.setModuleInputs(QByteArray(12, 'n'), QByteArray(1, '\1')));

    QByteArray outputs(64, '\0');
    outputs[5] = '\xA5'; // bits 40..47
    outputs[6] = '\x3C';
    const QByteArray r = a.answer(ZBProtocol::buildExchangeProcessData(outputs));
    QByteArray expected(64, '\0');
    expected[0] = char(0xF8); // bits 3..7
    expected[1] = char(0x01); // bit 8
    expected[2] = char(0x34);
    expected[3] = char(0x12);
    expected[4] = char(0xEF);
    expected[5] = char(0xBE);
    // Byte 63 belongs to no module area, so the value from the base image shows through.
    expected[63] = '\x11';
    QCOMPARE(r.mid(6, 64).toHex(), expected.toHex());
    QCOMPARE(a.moduleOutputs(ai.uuid).toHex(), QByteArray("a53c"));
    // A module whose output word was left unset has no output area and returns an empty array.
    QCOMPARE(a.moduleOutputs(di.uuid), QByteArray());
}

void tst_SimAdapter::resetPayloadClearsModule()
{
    SimAdapter a;
    SimModule m = module(9, 0x3101, 'r');
    m.inputWord = quint16((64 << 7) | 16);
    m.params = QByteArray(16, '\x55');
    a.setModules({m});
    // UUID, current station, station to set 0, both words 0, the default parameters, zeros to 64.
    QByteArray payload = m.uuid;
    // The five zeros are the new station and the two words, giving 12 + 1 + 5 + 16 + 30 = 64
    // bytes.
    payload.append(char(9)).append(QByteArray(5, '\0'));
    payload.append(QByteArray::fromHex("0300000000000000000000000000000a"));
    payload.append(QByteArray(30, '\0'));
    QCOMPARE(payload.size(), 64);
    a.answer(ZBProtocol::buildWriteUuidConfig(payload));
    const SimModule after = a.modules().first();
    QCOMPARE(int(after.station), 0);
    QCOMPARE(after.inputWord, quint16(0));
    QCOMPARE(after.outputWord, quint16(0));
    QCOMPARE(after.params.toHex(), QByteArray("0300000000000000000000000000000a"));
    QVERIFY(a.inConfigurationMode());
    a.answer(ZBProtocol::buildExitConfigMode());
    QVERIFY(!a.inConfigurationMode());
}

// The model field takes the last 20 bytes of the record. In UTF-8 the name needs 21, and cutting
// at 20 would split the last character, so 18 bytes remain. The records are compared rather than
// the structures, because the name is shortened on the way.
void tst_SimAdapter::recordRoundTrip()
{
    SimModule m = module(77, 0xBEEF, 'r');
    m.status1 = 0x33;
    m.status2 = 0x21;
    m.inputWord = 0xFFFF;
    m.outputWord = 0x0102;
    m.params = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    m.model = QStringLiteral("模块-20字节以内");
    const SimModule back = SimModule::fromRecord(m.record());
    QCOMPARE(back.record(), m.record());
    QCOMPARE(back.model, QStringLiteral("模块-20字节以")); // cut at a character, within 20 bytes
    QCOMPARE(m.record().size(), 64);
}

// A simulator that runs for days keeps the recent frames and reports, not all of them, and still
// counts every one; a test that needs more asks for a larger history.
void tst_SimAdapter::historiesKeepTheRecentPart()
{
    SimAdapter a;
    const int limit = SimAdapter::DefaultRequestHistory;
    QCOMPARE(a.requestHistoryLimit(), limit);
    // Stations run from 1 to 100 and then repeat, so frames whose numbers differ by a multiple of
    // 100 are identical.
    auto frame = [](int i) { return ZBProtocol::buildReadSlaveInfo(quint8(1 + i % 100)); };
    QCOMPARE(frame(0).size(), 72);
    // Ten frames more than the limit push out the ten oldest, which makes frame(10) the first one
    // kept.
    const int sent = limit + 10;
    for (int i = 0; i < sent; ++i)
        send(a, frame(i));
    QCOMPARE(a.requestCount(), qint64(sent));
    QList<QByteArray> frames = a.framesReceived();
    QCOMPARE(frames.size(), limit);
    QCOMPARE(frames.first(), frame(10));
    QCOMPARE(frames.last(), frame(sent - 1));
    QCOMPARE(a.requests().size(), limit);
    // Two reports a frame, all still within the device's own, larger history.
    QCOMPARE(a.reportCount(), qint64(2 * sent));
    QCOMPARE(a.reports().size(), 2 * sent);
    QVERIFY(a.protocolViolations().isEmpty());

    // Lowering a limit trims at once from the old end. The last report is the second half of the
    // last frame, so its payload equals frame bytes 62 to 71.
    a.setReportHistoryLimit(100);
    QCOMPARE(a.reports().size(), 100);
    QCOMPARE(a.reports().last().data.mid(3, 10), frame(sent - 1).mid(62, 10));

    // A larger history keeps what arrives from then on; a clear starts the count again.
    a.clearFramesReceived();
    QCOMPARE(a.requestCount(), qint64(0));
    a.setRequestHistoryLimit(2 * limit);
    for (int i = 0; i < 2 * limit + 1; ++i)
        send(a, frame(i));
    QCOMPARE(a.framesReceived().size(), 2 * limit);
    QCOMPARE(a.framesReceived().first(), frame(1));
    QCOMPARE(a.requestCount(), qint64(2 * limit + 1));
    // The final loop sent frames 0 to 2 * limit, so the three newest end at that number.
    a.setRequestHistoryLimit(3);
    QCOMPARE(a.framesReceived(), (QList<QByteArray>{frame(2 * limit - 2), frame(2 * limit - 1), frame(2 * limit)}));
}

QTEST_GUILESS_MAIN(tst_SimAdapter)
#include "tst_simadapter.moc"
