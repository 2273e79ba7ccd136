/*
 * Checks how the raw bytes of a bus answer become station lists, totals, ident texts and module
 * records. The table tests build small inputs and compare the decoded values, while recordFields()
 * fills one payload and reads each field back through VUDOREDO. It all works on byte arrays in
 * memory, with no adapter or simulator involved.
 */
#include "adapter/BusRecords.h"
#include "model/ModuleRecords.h"

#include <QtTest>

class tst_BusRecords : public QObject
{
    Q_OBJECT
private slots:
    void stations_data();
    void stations();
    void identText_data();
    void identText();
    void uuids();
    void recordFields();
};

void tst_BusRecords::stations_data()
{
    QTest::addColumn<QByteArray>("bytes6to23"); // bytes 6..23 of the status answer
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<int>("total");
    // Byte 0 lands at byte 6 of the answer, the 16 bitmap bytes at 7 to 22 and the last one at 23.
    // The pairs give a bitmap index and its value.
    auto status = [](int b6, const QList<QPair<int, int>> &bitmap, int b23) {
        QByteArray r(18, '\0');
        r[0] = char(b6);
        for (const auto &p : bitmap)
            r[1 + p.first] = char(p.second);
        r[17] = char(b23);
        return r;
    };
    // Bit b of bitmap byte i stands for station 8 x i + b + 1. So 0x05 in byte 0 gives 1 and 3,
    // and 0x80 in byte 1 gives 8 + 7 + 1 = 16.
    QTest::newRow("1 3 16") << status(3, {{0, 0x05}, {1, 0x80}}, 0) << QList<int>{1, 3, 16} << 3;
    QTest::newRow("1 9 10") << status(3, {{0, 0x01}, {1, 0x03}}, 0) << QList<int>{1, 9, 10} << 3;
    // A byte 23 other than zero puts station 0 at the head of the list, and its value is added to
    // the total: 1 + 2 = 3.
    QTest::newRow("station 0 first") << status(1, {{0, 0x02}}, 2) << QList<int>{0, 2} << 3;
    QTest::newRow("station 128") << status(1, {{15, 0x80}}, 0) << QList<int>{128} << 1;
    // The sum is kept in 8 bits: 200 + 100 = 300, and 300 - 256 = 44.
    QTest::newRow("total wraps") << status(200, {}, 100) << QList<int>{0} << 44;
    QTest::newRow("empty") << status(0, {}, 0) << QList<int>{} << 0;
}

void tst_BusRecords::stations()
{
    QFETCH(QByteArray, bytes6to23);
    QFETCH(QList<int>, stations);
    QFETCH(int, total);
    QByteArray response(72, '\0');
    response.replace(6, 18, bytes6to23);
    QCOMPARE(BusRecords::stationList(response), stations);
    QCOMPARE(BusRecords::moduleTotal(response), total);
}

void tst_BusRecords::identText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("control mode") << 0x3112 << "#00003112";
    QTest::newRow("letters upper case") << 0x1ABC << "#00001ABC";
    QTest::newRow("small code zero-padded") << 0x0042 << "#00000042";
    // Catches sign extension, which would turn the text into "#FFFFF001".
    QTest::newRow("high code stays four digits") << 0xF001 << "#0000F001";
}

void tst_BusRecords::identText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(ModuleRecords::identText(quint16(code)), text);
    VUDOREDO record;
    record.setProductCode(quint16(code));
    QCOMPARE(record.moduleIdent(), text);
}

void tst_BusRecords::uuids()
{
    QVERIFY(ModuleRecords::isEndMarker(QByteArray(12, '\0')));
    QVERIFY(ModuleRecords::isInvalidUuid(QByteArray(12, '\0')));
    QVERIFY(ModuleRecords::isInvalidUuid(QByteArray(12, char(0xFF))));
    // A single differing byte, here the last, is enough to make the UUID valid, so all 12 must be
    // examined.
    QVERIFY(!ModuleRecords::isInvalidUuid(QByteArray(11, char(0xFF)) + '\x01'));
    QVERIFY(!ModuleRecords::isEndMarker(QByteArray(11, '\0') + '\x01'));
}

void tst_BusRecords::recordFields()
{
    QByteArray payload(64, '\0');
    payload[8] = '\x05';
    payload[9] = '\x33';
    payload.replace(32, 12, QByteArray("UUID-0000001"));
    // The explicit length keeps the embedded zero and the letters after it. The model text has to
    // stop at that zero.
    payload.replace(44, 9, QByteArray("DI-16\0xyz", 9));
    const VUDOREDO r = VUDOREDO::fromPayload(payload);
    QCOMPARE(r.toByteArray().size(), 66);
    QCOMPARE(r.toByteArray().right(2), QByteArray(2, '\0'));
    QCOMPARE(r.payload(), payload);
    // The code is stored low byte first: 0x05 at byte 8 and 0x33 at byte 9 give 0x3305.
    QCOMPARE(r.productCode(), quint16(0x3305));
    QCOMPARE(r.uuid(), QByteArray("UUID-0000001"));
    QCOMPARE(r.modelText(), QStringLiteral("DI-16"));
    // Bytes past the payload are not the record's: the reserved bytes stay 0.
    QCOMPARE(VUDOREDO::fromPayload(payload + "XY").toByteArray().right(2), QByteArray(2, '\0'));
    // A full 20-byte model text without a terminating zero.
    payload.replace(44, 20, QByteArray(20, 'M'));
    QCOMPARE(VUDOREDO::fromPayload(payload).modelText(), QString(20, 'M'));
}

QTEST_GUILESS_MAIN(tst_BusRecords)
#include "tst_busrecords.moc"
