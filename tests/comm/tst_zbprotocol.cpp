/*
 * Checks the bytes that ZBProtocol, CheckCrc and ModbusRtu produce and accept, without a device.
 * Adapter frames have 72 bytes: a 6-byte header, 64 payload bytes padded with zeros, and a CRC
 * stored high byte first. Plain Modbus RTU frames vary in length and store the same kind of CRC
 * low byte first. One table checks the layout of the builders, and a second compares CRC bytes
 * with fixed literals.
 */
#include "comm/FirmwareConstants.h"
#include "comm/ZBProtocol.h"

#include <QtTest>

class tst_ZBProtocol : public QObject
{
    Q_OBJECT
private slots:
    void crcCheckValue();
    void builders_data();
    void builders();
    void fixedVectors_data();
    void fixedVectors();
    void setParameterLayout();
    void longPayloadIsCut();
    void rtuCrc();
    void modbusReadResponseBounds();
    void swapBytePairs();
};

namespace {
// Plain char may be signed, in which case a byte such as 0xFE would compare as negative; the cast
// avoids that.
quint8 at(const QByteArray &f, int i) { return quint8(f[i]); }
} // namespace

// calcCrc16 takes the data, the number of bytes and the index of the first one. Its result has the
// two bytes exchanged, 0x374B for 0x4B37, and callers that store it must allow for that. Empty
// input returns the initial value 0xFFFF.
void tst_ZBProtocol::crcCheckValue()
{
    const QByteArray digits("123456789");
    const auto *p = reinterpret_cast<const quint8 *>(digits.constData());
    // CRC-16/MODBUS check value 0x4B37, returned byte-swapped.
    QCOMPARE(calcCrc16(p, 9, 0), quint16(0x374B));
    QCOMPARE(calcCrc16(p, 0, 0), quint16(0xFFFF));
    // The start index skips leading bytes.
    const QByteArray padded = QByteArray("xx") + digits;
    QCOMPARE(calcCrc16(reinterpret_cast<const quint8 *>(padded.constData()), 9, 2), quint16(0x374B));
}

// Each row gives a built frame with its expected command, bytes 4 and 5, and the payload before
// padding. A new builder needs a row here to have its layout checked.
void tst_ZBProtocol::builders_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("b4");
    QTest::addColumn<int>("b5");
    QTest::addColumn<QByteArray>("payload");

    const QByteArray uuid = QByteArray::fromHex("0102030405060708090a0b0c");
    // A record has 2 + 32 = 34 bytes, so the row that puts a 12-byte uuid before it uses 46 of the
    // 64 payload bytes.
    const QByteArray record = QByteArray::fromHex("0102") + QByteArray(32, '\x33');
    const QByteArray outputs = QByteArray(64, '\x5a');
    const quint16 g42 = FirmwareConstants::GuardSaveParameters;
    const quint16 g46 = FirmwareConstants::GuardSaveConfig;
    const quint16 g47 = FirmwareConstants::GuardStartUuidScan;

    QTest::newRow("device info") << ZBProtocol::buildReadDeviceInfo() << 0x20 << 0 << 0 << QByteArray();
    QTest::newRow("power") << ZBProtocol::buildReadPower() << 0x21 << 0 << 0 << QByteArray();
    QTest::newRow("read params") << ZBProtocol::buildReadParameters() << 0x22 << 0 << 0 << QByteArray();
    QTest::newRow("leave force") << ZBProtocol::buildLeaveForceMode() << 0x23 << 0 << 0 << QByteArray();
    QTest::newRow("status") << ZBProtocol::buildReadAdapterStatus() << 0x25 << 0 << 0x80 << QByteArray();
    QTest::newRow("slave 5") << ZBProtocol::buildReadSlaveInfo(5) << 0x25 << 5 << 2 << QByteArray();
    // The slave number has a single byte: 300 is 0x12C, so 0x2C is sent and the high part is
    // dropped without touching byte 5.
    QTest::newRow("slave 300") << ZBProtocol::buildReadSlaveInfo(300) << 0x25 << 0x2C << 2 << QByteArray();
    QTest::newRow("next uuid") << ZBProtocol::buildReadNextUuid() << 0x27 << 6 << 0 << QByteArray();
    QTest::newRow("lighting") << ZBProtocol::buildLighting(uuid) << 0x27 << 0x10 << 0 << uuid;
    // The 16-bit guard is split over the header, low byte in byte 4 and high byte in byte 5.
    QTest::newRow("save params") << ZBProtocol::buildSaveParameters() << 0x42 << (g42 & 0xFF) << (g42 >> 8)
                                 << QByteArray();
    QTest::newRow("save config") << ZBProtocol::buildSaveConfig() << 0x46 << (g46 & 0xFF) << (g46 >> 8)
                                 << QByteArray();
    QTest::newRow("slave config") << ZBProtocol::buildWriteSlaveConfig(record) << 0x46 << 1 << 0 << record;
    QTest::newRow("config data") << ZBProtocol::buildWriteConfigData(record) << 0x46 << 0 << 2 << record;
    QTest::newRow("uuid scan") << ZBProtocol::buildStartUuidScan() << 0x47 << (g47 & 0xFF) << (g47 >> 8)
                               << QByteArray();
    QTest::newRow("uuid config") << ZBProtocol::buildWriteUuidConfig(uuid + record) << 0x47 << 0 << 2
                                 << uuid + record;
    QTest::newRow("enter force") << ZBProtocol::buildEnterForceMode() << 0x48 << 5 << 0 << QByteArray();
    QTest::newRow("exit config") << ZBProtocol::buildExitConfigMode() << 0x48 << 0 << 0xEC << QByteArray();
    QTest::newRow("process data") << ZBProtocol::buildExchangeProcessData(outputs) << 0x49 << 0xFE << 0
                                  << outputs;
    QTest::newRow("48 plain") << ZBProtocol::buildCmd48Plain() << 0x48 << 0 << 0 << QByteArray();
    QTest::newRow("28 sub 05") << ZBProtocol::buildCmd28Sub05() << 0x28 << 5 << 0 << QByteArray();
    QTest::newRow("28 mode EC") << ZBProtocol::buildCmd28ModeEC() << 0x28 << 0 << 0xEC << QByteArray();
}

// Rebuilds the complete expected frame for each row, so a stray byte in the header, padding or CRC
// makes the row fail.
void tst_ZBProtocol::builders()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, cmd);
    QFETCH(int, b4);
    QFETCH(int, b5);
    QFETCH(QByteArray, payload);

    QCOMPARE(frame.size(), 72);
    QCOMPARE(at(frame, 0), quint8(0x01));
    QCOMPARE(at(frame, 1), quint8(0x00));
    QCOMPARE(at(frame, 2), quint8(0xFE));
    QCOMPARE(int(at(frame, 3)), cmd);
    QCOMPARE(int(at(frame, 4)), b4);
    QCOMPARE(int(at(frame, 5)), b5);
    QByteArray expectedPayload = payload;
    // A full 64-byte payload, as in the process data row, adds no padding.
    expectedPayload.append(QByteArray(64 - payload.size(), '\0'));
    QCOMPARE(frame.mid(6, 64), expectedPayload);
    QVERIFY(frameCrcValid(frame));
    const quint16 swapped = calcCrc16(reinterpret_cast<const quint8 *>(frame.constData()), 70, 0);
    // Storing the swapped value low byte first puts the ordinary CRC on the wire high byte first.
    // A CRC of 0x4B37 is returned as 0x374B and stored as 4B 37.
    QCOMPARE(int(at(frame, 70)), swapped & 0xFF);
    QCOMPARE(int(at(frame, 71)), swapped >> 8);
}

// builders() computes its expectation with calcCrc16 itself, so an error in that function could
// cancel out there. The literals here do not depend on it.
void tst_ZBProtocol::fixedVectors_data()
{
    // CRC bytes computed by hand with an independent bit-wise CRC-16/MODBUS, high byte first.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("crc");
    // Rising values from 0 to 63 make every payload byte different, so a shifted or reordered
    // payload changes the CRC.
    QByteArray counting;
    for (int i = 0; i < 64; ++i)
        counting.append(char(i));
    QTest::newRow("status") << ZBProtocol::buildReadAdapterStatus() << QByteArray::fromHex("ca00");
    QTest::newRow("device info") << ZBProtocol::buildReadDeviceInfo() << QByteArray::fromHex("de25");
    QTest::newRow("exit config") << ZBProtocol::buildExitConfigMode() << QByteArray::fromHex("6a15");
    QTest::newRow("slave 300") << ZBProtocol::buildReadSlaveInfo(300) << QByteArray::fromHex("4bc7");
    QTest::newRow("set param") << ZBProtocol::buildSetParameter(3, 0x0102, 0) << QByteArray::fromHex("3ca3");
    QTest::newRow("enter force") << ZBProtocol::buildEnterForceMode() << QByteArray::fromHex("fc09");
    QTest::newRow("next uuid") << ZBProtocol::buildReadNextUuid() << QByteArray::fromHex("d3a8");
    QTest::newRow("process data") << ZBProtocol::buildExchangeProcessData(counting) << QByteArray::fromHex("4ae5");
}

void tst_ZBProtocol::fixedVectors()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, crc);
    QCOMPARE(frame.mid(70, 2), crc);
    const QByteArray statusHead = QByteArray::fromHex("0100fe250080");
    // One row also has its header and payload spelled out, which ties the CRC literal to known
    // frame content.
    if (QByteArray(QTest::currentDataTag()) == "status") {
        QCOMPARE(frame.left(6), statusHead);
        QCOMPARE(frame.mid(6, 64), QByteArray(64, '\0'));
    }
}

// The parameter number goes into byte 4. The value and the guard follow at the start of the
// payload, each low byte first: 0x0102 becomes 02 01, and a guard of 0 becomes 00 00.
void tst_ZBProtocol::setParameterLayout()
{
    const QByteArray f = ZBProtocol::buildSetParameter(3, 0x0102, 0);
    QCOMPARE(at(f, 4), quint8(0x03));
    QCOMPARE(f.mid(6, 4), QByteArray::fromHex("02010000"));
    const QByteArray g = ZBProtocol::buildSetParameter(0x0B, 0xBEEF, FirmwareConstants::GuardSetParameter);
    QCOMPARE(at(g, 4), quint8(0x0B));
    QCOMPARE(at(g, 6), quint8(0xEF));
    QCOMPARE(at(g, 7), quint8(0xBE));
    QCOMPARE(int(at(g, 8)), FirmwareConstants::GuardSetParameter & 0xFF);
    QCOMPARE(int(at(g, 9)), FirmwareConstants::GuardSetParameter >> 8);
}

// Of 80 payload bytes the first 64 are kept and a warning is logged. Index 63 holds a marker: it
// is the last byte that fits and lands at 6 + 63 = 69, right before the CRC.
void tst_ZBProtocol::longPayloadIsCut()
{
    QByteArray payload(80, '\x11');
    payload[63] = '\x22';
    // This also makes the warning mandatory, as QtTest fails the test if an announced message does
    // not arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("payload too long"));
    const QByteArray f = ZBProtocol::buildWriteUuidConfig(payload);
    QCOMPARE(f.size(), 72);
    QCOMPARE(at(f, 69), quint8(0x22));
    // The CRC bytes are the CRC, not payload bytes 64 and 65.
    QVERIFY(frameCrcValid(f));
}

// The RTU helpers return the CRC unswapped and append it low byte first, so 0x4B37 ends the data
// as 37 4B. That is the opposite of the order in adapter frames.
void tst_ZBProtocol::rtuCrc()
{
    QCOMPARE(CheckCrc::crc16(QByteArray("123456789")), quint16(0x4B37));
    QCOMPARE(CheckCrc::appendCrc("123456789").right(2), QByteArray::fromHex("374b"));
    const QByteArray read = ModbusRtu::buildReadRequest(0x01, 0x03, 0x0000, 0x000A);
    // Standard Modbus read of ten holding registers from slave 1.
    QCOMPARE(read, QByteArray::fromHex("01030000000ac5cd"));
    // Without the CRC only address, function, start and count remain: 1 + 1 + 2 + 2 = 6 bytes.
    QCOMPARE(ModbusRtu::buildReadRequest(0x01, 0x03, 0, 10, false).size(), 6);
    const QByteArray write = ModbusRtu::buildWriteMultipleRequest(0x11, 0x10, 0x0001, QByteArray::fromHex("000a0102"));
    // The register count and the byte count are derived from the data: 4 bytes give 2 registers,
    // hence 0002 and then 04.
    QCOMPARE(write.left(7), QByteArray::fromHex("11100001000204"));
    QCOMPARE(write.mid(7, 4), QByteArray::fromHex("000a0102"));
    // The CRC covers the 7 header bytes and the 4 data bytes, 11 in all.
    QCOMPARE(write.right(2), CheckCrc::appendCrc(write.left(11)).right(2));
}

// The parser must check the length, the function code and the CRC before it exposes data. The good
// response has a 3-byte head, 4 data bytes and 2 CRC bytes.
void tst_ZBProtocol::modbusReadResponseBounds()
{
    const QByteArray good = CheckCrc::appendCrc(QByteArray::fromHex("010304000a0102"));
    ModbusRtu::ReadResponse r = ModbusRtu::parseReadResponse(good);
    QVERIFY(r.valid);
    QCOMPARE(r.data, QByteArray::fromHex("000a0102"));
    // A byte count larger than what arrived is refused without reading past the buffer.
    QTest::ignoreMessage(QtDebugMsg, "read cmd crc error len<4");
    // The count byte claims 255 data bytes but only two bytes follow it.
    r = ModbusRtu::parseReadResponse(QByteArray::fromHex("0103ff0001"));
    QVERIFY(!r.valid);
    QTest::ignoreMessage(QtDebugMsg, "read cmd crc error len<4");
    QVERIFY(!ModbusRtu::parseReadResponse(QByteArray::fromHex("0103")).valid);
    // This is the good response with function 0x83, which is 0x03 with the Modbus exception bit
    // set. Its CRC is correct, so it is the function code that gets it refused.
    QByteArray exception = CheckCrc::appendCrc(QByteArray::fromHex("018304000a0102"));
    QVERIFY(!ModbusRtu::parseReadResponse(exception).valid);

    // A write answer repeats the start address and register count, 0001 and 0002, and the parser
    // returns both.
    const QByteArray writeOk = CheckCrc::appendCrc(QByteArray::fromHex("111000010002"));
    const ModbusRtu::WriteResponse w = ModbusRtu::parseWriteResponse(writeOk);
    QVERIFY(w.valid);
    QCOMPARE(w.start, quint16(1));
    QCOMPARE(w.count, quint16(2));
    QByteArray broken = writeOk;
    // Byte 7 is the last CRC byte; a single flipped bit there is enough to have the answer
    // refused.
    broken[7] = char(broken[7] ^ 1);
    QTest::ignoreMessage(QtDebugMsg, "read cmd error");
    QVERIFY(!ModbusRtu::parseWriteResponse(broken).valid);
}

// Bytes change places in pairs, and with an odd length the last one stays where it is: 05 has no
// partner.
void tst_ZBProtocol::swapBytePairs()
{
    QCOMPARE(ZBProtocol::swapBytePairs(QByteArray::fromHex("0102030405")), QByteArray::fromHex("0201040305"));
    QCOMPARE(ZBProtocol::instance(), ZBProtocol::instance());
}

QTEST_GUILESS_MAIN(tst_ZBProtocol)
#include "tst_zbprotocol.moc"
