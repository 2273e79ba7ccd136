/*
 * Feeds CSV rows to adapters and checks which module a row takes, what record the plan stores and
 * which conflicts stop it. A plan runs through begin, adding rows, validation, confirmation and
 * cancellation; rows are accepted only between begin and confirmation, and a new begin needs the
 * old plan cancelled. A row is checked by itself and against the planned stations and modules when
 * it is added, while address overlaps are found only by validation. On a manual adapter rows
 * create or change modules directly, without a plan.
 */
#include "BatchHarness.h"

#include "model/Slave.h"

#include <QElapsedTimer>
#include <limits>
#include <memory>

// CSV rows matched to live modules and kept as a plan; the plan's checks, confirmation and
// cancellation; rows applied to a manual adapter; export rows read back in.
namespace {

// The bus every plan test starts from.
QList<SimModule> planBus()
{
    return {
        busModule(1, 0x3101, 1, area(0, 16)),      // DI, inputs 0..15
        busModule(0, 0x3101, 2),                   // DI without station
        busModule(2, 0x3201, 3, area(32, 4)),      // AI, 4 x 16 bits from input 32
        busModule(3, 0x3102, 4, 0, area(0, 16)),   // DO, outputs 0..15
        busModule(4, 0x3101, 5, area(16, 16)),     // DI, inputs 16..31
        busModule(5, 0x3102, 6, 0, area(32, 16)),  // DO, outputs 32..47
    };
}

QString uid(int serial)
{
    return uuidText(busUuid(serial));
}

// Builds one row: eight leading fields, the UUID if one is given, then the parameter words. With
// up to eight words that makes 16 fields in the standard form and 17 with UID. The UUID is left
// out only for a null string, which is what the default and an empty brace pair produce.
QString row(const QString &type, int station, int unit, int inStart, int inChannels, int outStart, int outChannels,
            const QString &ident, const QString &uuid = QString(), QList<int> cfg = {})
{
    while (cfg.size() < 8)
        cfg.append(0);
    QStringList fields{type,
                       QString::number(station),
                       QString::number(unit),
                       QString::number(inStart),
                       QString::number(inChannels),
                       QString::number(outStart),
                       QString::number(outChannels),
                       ident};
    if (!uuid.isNull())
        fields << uuid;
    for (int v : cfg)
        fields << QString::number(v);
    return fields.join(QLatin1Char(','));
}

// The record a planned row should give: the module's present station, the station it is to
// receive, both area words and the parameters. Parameter words are stored low byte first, so 4106,
// or 0x100A, becomes 0A 10.
QByteArray record(int station, int target, quint16 in, quint16 out, QList<int> cfg = {})
{
    RIDURURA r;
    r.setStation(quint8(station));
    r.setStationToSet(quint8(target));
    r.setInputWord(in);
    r.setOutputWord(out);
    for (int i = 0; i < cfg.size(); ++i) {
        r.parameterField()[2 * i] = quint8(cfg[i] & 0xFF);
        r.parameterField()[2 * i + 1] = quint8(cfg[i] >> 8);
    }
    return r.toByteArray();
}

// The plan bus, loaded, with polling stopped so that no refresh changes it under a test.
bool openPlanBus(AdapterFixture<BatchAdapter> &f)
{
    f.sim->setModules(planBus());
    if (!openLoaded(f))
        return false;
    f.adapter->requestStopPolling();
    return true;
}

// The defaults are values a successful row does not leave behind, so an out-argument that was not
// written shows up in a comparison.
struct LineResult
{
    bool failed = true;
    QString type;
    QString matched;
    int station = -1;
};

// Runs the call in the adapter's thread, where the plan belongs, and hands all results back by
// value.
LineResult addLine(AdapterFixture<BatchAdapter> &f, const QString &line, bool withUid)
{
    LineResult r;
    f.inThread([&] { r.failed = f.adapter->addCsvPlanLine(line, &r.type, &r.matched, &r.station, withUid); });
    return r;
}

} // namespace

class tst_AdapterCsvPlan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void planLine_data();
    void planLine();
    void oneModuleOneStationPerPlan();
    void validation_data();
    void validation();
    void confirmAndCancel();
    void byteModeRows();
    void exportRowsReadBack_data();
    void exportRowsReadBack();
    void manualAdapterRows();
    void refusedManualRowsBuildNothing_data();
    void refusedManualRowsBuildNothing();

private:
    // Shared by planLine and oneModuleOneStationPerPlan, which leave its modules alone and start
    // by cancelling any plan. Tests that change modules, modes or the online state make their own
    // fixture.
    std::unique_ptr<AdapterFixture<BatchAdapter>> m_bus;
};

void tst_AdapterCsvPlan::initTestCase()
{
    loadShippedLibrary();
    m_bus = std::make_unique<AdapterFixture<BatchAdapter>>();
    QVERIFY(openPlanBus(*m_bus));
    // The DI at station 4 has left the bus as far as the program knows.
    m_bus->inThread([this] { listedByUuid(m_bus->adapter, busUuid(5))->setStatusWord(1, 0); });
}

void tst_AdapterCsvPlan::cleanupTestCase()
{
    // The fixtures made meanwhile put their own simulated bus in place, and took it away.
    HidBackend::setCurrent(&m_bus->backend);
    m_bus.reset();
}

void tst_AdapterCsvPlan::planLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("withUid");
    QTest::addColumn<int>("serial"); // the module taken, 0 when the row is refused
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("matched");

    const QString di = QStringLiteral("#00003101"), ai = QStringLiteral("#00003201"), dout = QStringLiteral("#00003102");
    QTest::newRow("by station") << row("#VZ-DI16-P", 1, 1, 0, 16, 0, 0, di, {}, {3}) << false << 1
                                << record(1, 1, area(0, 16), 0, {3}) << "1";
    // No module has station 7, so the row falls to the unnumbered one, serial 2. Its record goes
    // from station 0 to station 7, and the matched text names the present station.
    QTest::newRow("unnumbered module of the ident") << row("#VZ-DI16-P", 7, 1, 16, 16, 0, 0, di) << false << 2
                                                    << record(0, 7, area(16, 16), 0) << "0";
    // With a UID the module is found by its UUID whatever its station; in the next row the same
    // module moves from 3 to 9.
    QTest::newRow("with UID") << row("VZ-DO16-N", 3, 1, 0, 0, 32, 16, dout, uid(4)) << true << 4
                              << record(3, 3, 0, area(32, 16)) << "3";
    QTest::newRow("with lower-case UID") << row("VZ-DO16-N", 9, 1, 0, 0, 32, 16, dout, uid(4).toLower()) << true
                                         << 4 << record(3, 9, 0, area(32, 16)) << "3";
    // Channel 0 range 4 and channel 1 range 3 (3-bit enumerations 0..4), filter 10, wire-break on.
    QTest::newRow("parameters the model allows")
        << row("#VZ-AI4-I", 2, 1, 32, 4, 0, 0, ai, {}, {4 | (3 << 3), 10 | (1 << 12)}) << false << 3
        << record(2, 2, area(32, 4), 0, {4 | (3 << 3), 10 | (1 << 12)}) << "2";

    // Adds a row expected to fail: serial 0 and no record. The standard form is the default.
    auto refused = [](const char *name, const QString &line, bool withUid = false) {
        QTest::newRow(name) << line << withUid << 0 << QByteArray() << QString();
    };
    refused("station 0", row("#A", 0, 1, 0, 16, 0, 0, di));
    refused("station 129", row("#A", 129, 1, 0, 16, 0, 0, di));
    // The pattern fits station and unit together, which occur side by side just once in this row,
    // so only the station is spoilt.
    refused("station not a number", row("#A", 1, 1, 0, 16, 0, 0, di).replace(",1,1,", ",x,1,"));
    refused("byte unit on a bit adapter", row("#A", 1, 8, 0, 16, 0, 0, di));
    refused("unit 2", row("#A", 1, 2, 0, 16, 0, 0, di));
    // Sections 0 to 14 are 15 fields, one short of the standard form.
    refused("15 fields", row("#A", 1, 1, 0, 16, 0, 0, di).section(',', 0, 14));
    refused("17 fields in the standard form", row("#A", 1, 1, 0, 16, 0, 0, di, uid(1)));
    refused("16 fields in the UID form", row("#A", 1, 1, 0, 16, 0, 0, di), true);
    // Station 1 holds a DI and both DO modules have other stations, so neither the station nor the
    // unnumbered modules offer this ident.
    refused("no module of the ident", row("#A", 1, 1, 0, 0, 0, 16, dout));
    refused("empty ident", row("#A", 1, 1, 0, 16, 0, 0, QStringLiteral(" ")));
    // The image has 512 bits, numbered 0 to 511, so 512 is the first start outside it.
    refused("input start 512", row("#A", 1, 1, 512, 16, 0, 0, di));
    refused("input channels 128", row("#A", 1, 1, 0, 128, 0, 0, di));
    refused("output start not a number", row("#A", 1, 1, 0, 16, 0, 0, di).replace(",0,0,#", ",y,0,#"));
    refused("parameter word 65536", row("#A", 1, 1, 0, 16, 0, 0, di, {}, {0, 65536}));
    refused("negative parameter word", row("#A", 1, 1, 0, 16, 0, 0, di, {}, {-1}));
    // Station 4 was set offline in initTestCase. The row is refused and does not fall back to the
    // unnumbered module of the same ident.
    refused("module offline", row("#A", 4, 1, 16, 16, 0, 0, di));
    // 5 is the first value past the range 0 to 4 for channel 0. The next row puts 7 into bits 9 to
    // 11, the fourth 3-bit value, so checking the first channel alone would miss it.
    refused("range outside the enumeration", row("#A", 2, 1, 32, 4, 0, 0, ai, {}, {5}));
    refused("later range outside the enumeration", row("#A", 2, 1, 32, 4, 0, 0, ai, {}, {7 << 9}));
    refused("UID of 23 digits", row("A", 3, 1, 0, 0, 32, 16, dout, uid(4).left(23)), true);
    refused("UID of 25 digits", row("A", 3, 1, 0, 0, 32, 16, dout, uid(4) + "0"), true);
    refused("UID with a non-hexadecimal digit", row("A", 3, 1, 0, 0, 32, 16, dout, uid(4).left(23) + "G"), true);
    refused("UID of no module", row("A", 3, 1, 0, 0, 32, 16, dout, uid(99)), true);
    refused("UID of a module of another ident", row("A", 3, 1, 0, 0, 32, 16, dout, uid(1)), true);
}

void tst_AdapterCsvPlan::planLine()
{
    QFETCH(QString, line);
    QFETCH(bool, withUid);
    QFETCH(int, serial);
    QFETCH(QByteArray, expected);
    QFETCH(QString, matched);
    AdapterFixture<BatchAdapter> &f = *m_bus;
    // The bus is shared between the data rows, and begin refuses while a plan exists, so the plan
    // of the previous row has to go first.
    f.inThread([&] {
        f.adapter->cancelCsvPlan();
        f.adapter->beginCsvPlan();
    });
    const LineResult r = addLine(f, line, withUid);
    QCOMPARE(r.failed, serial == 0);
    // A refused row must leave no trace: neither a record nor a UUID in the plan.
    if (serial == 0) {
        QCOMPARE(f.adapter->planSize(), 0);
        QVERIFY(f.adapter->csvPlanUuids().isEmpty());
        return;
    }
    QCOMPARE(f.adapter->csvPlanUuids(), QList<QByteArray>{busUuid(serial)});
    // Compared as hex text so that a mismatch prints readable bytes.
    QCOMPARE(f.adapter->planRecord(busUuid(serial)).toHex(' '), expected.toHex(' '));
    QCOMPARE(r.matched, matched);
    QCOMPARE(r.station, line.section(',', 1, 1).toInt());
    // The type text without the standard form's "#".
    QCOMPARE(f.adapter->planTypeText(busUuid(serial)), line.section(',', 0, 0).remove('#'));
}

void tst_AdapterCsvPlan::oneModuleOneStationPerPlan()
{
    AdapterFixture<BatchAdapter> &f = *m_bus;
    const QString di = QStringLiteral("#00003101");
    f.inThread([&] { f.adapter->cancelCsvPlan(); });
    LineResult r = addLine(f, row("#X", 1, 1, 0, 16, 0, 0, di), false);
    QVERIFY(r.failed); // no plan begun
    int station = 0;
    bool failed = false;
    f.inThread([&] {
        QVERIFY(f.adapter->beginCsvPlan());
        // A second begin is refused, so it cannot wipe rows already collected.
        QVERIFY(!f.adapter->beginCsvPlan());
        failed = f.adapter->addCsvPlanLine(row("#X", 1, 1, 0, 16, 0, 0, di), nullptr, nullptr, nullptr, false);
    });
    QVERIFY(failed); // no station out-argument
    QVERIFY(!addLine(f, row("#X", 1, 1, 0, 16, 0, 0, di), false).failed);
    // The same target station again, on another module.
    r = addLine(f, row("#Y", 1, 1, 16, 16, 0, 0, di, uid(2)), true);
    QVERIFY(r.failed);
    QCOMPARE(r.station, 1);
    QCOMPARE(r.type, QStringLiteral("#Y")); // the UID form keeps the text as it stands
    // The planned module by its UUID, for another station.
    QVERIFY(addLine(f, row("Y", 8, 1, 16, 16, 0, 0, di, uid(1)), true).failed);
    // Station 8 has no module: the unnumbered one is taken, once.
    r = addLine(f, row("#Y", 8, 1, 16, 16, 0, 0, di), false);
    QVERIFY(!r.failed);
    QCOMPARE(r.matched, QStringLiteral("0"));
    // Serial 2 was the only unnumbered module and is now planned, so a row for another free
    // station finds none left.
    QVERIFY(addLine(f, row("#Y", 9, 1, 32, 16, 0, 0, di), false).failed);
    QCOMPARE(f.adapter->csvPlanUuids(), (QList<QByteArray>{busUuid(1), busUuid(2)}));
    f.inThread([&] { station = f.adapter->planSize(); });
    QCOMPARE(station, 2);
    f.inThread([&] { f.adapter->cancelCsvPlan(); });
}

void tst_AdapterCsvPlan::validation_data()
{
    QTest::addColumn<QStringList>("lines"); // UID form
    QTest::addColumn<int>("change");        // 1: module 1 removed from the list, 2: module 1 offline
    QTest::addColumn<QStringList>("errors");
    const QString di = QStringLiteral("#00003101"), ai = QStringLiteral("#00003201"), dout = QStringLiteral("#00003102");
    // Both modules keep their own stations and areas; a planned module must not be seen as
    // conflicting with its own present place.
    QTest::newRow("valid") << QStringList{row("A", 1, 1, 0, 16, 0, 0, di, uid(1)),
                                          row("C", 2, 1, 32, 4, 0, 0, ai, uid(3))}
                           << 0 << QStringList();
    // Inputs 8 to 23 meet the planned 0 to 15 from address 8 and those of the unplanned serial 5
    // from 16. One message is expected, with the lowest address.
    QTest::newRow("planned inputs overlap") << QStringList{row("A", 1, 1, 0, 16, 0, 0, di, uid(1)),
                                                           row("B", 7, 1, 8, 16, 0, 0, di, uid(2))}
                                            << 0 << QStringList{"输入区地址8存在冲突。"};
    // Serial 5 is not in the plan, so its present inputs 16 to 31 stay occupied, and 20 to 23 fall
    // inside them.
    QTest::newRow("inputs of a module kept as it is") << QStringList{row("B", 7, 1, 20, 4, 0, 0, di, uid(2))} << 0
                                                      << QStringList{"输入区地址20存在冲突。"};
    // Station 2 remains with the AI. Inputs 100 to 103 are free, so the station is the only
    // conflict.
    QTest::newRow("station of a module kept as it is") << QStringList{row("B", 2, 1, 100, 4, 0, 0, di, uid(2))} << 0
                                                       << QStringList{"目标站号2存在冲突。"};
    // 16 outputs from 500 would end at 516, past the 512 bits of the image.
    QTest::newRow("outputs beyond the image") << QStringList{row("D", 3, 1, 0, 0, 500, 16, dout, uid(4))} << 0
                                              << QStringList{"UUID " + uid(4) + "：输出区地址超出范围。"};
    // 4 channels of 16 bits from bit 480 end at 544.
    QTest::newRow("analog inputs beyond the image") << QStringList{row("C", 2, 1, 480, 4, 0, 0, ai, uid(3))} << 0
                                                    << QStringList{"UUID " + uid(3) + "：输入区地址超出范围。"};
    QTest::newRow("module gone") << QStringList{row("A", 1, 1, 0, 16, 0, 0, di, uid(1))} << 1
                                 << QStringList{"UUID " + uid(1) + "：设备已不在当前列表中。"};
    QTest::newRow("module offline") << QStringList{row("A", 1, 1, 0, 16, 0, 0, di, uid(1))} << 2
                                    << QStringList{"UUID " + uid(1) + "：设备不在线或正在复位。"};
    // Serial 1 is unplanned and still holds station 1 and inputs 0 to 15. Outputs 40 to 55 meet
    // those of serial 6, 32 to 47, from address 40.
    QTest::newRow("station, input and output conflicts in order")
        << QStringList{row("B", 1, 1, 0, 16, 0, 0, di, uid(2)), row("D", 3, 1, 0, 0, 40, 16, dout, uid(4))} << 0
        << QStringList{"目标站号1存在冲突。", "输入区地址0存在冲突。", "输出区地址40存在冲突。"};
}

void tst_AdapterCsvPlan::validation()
{
    QFETCH(QStringList, lines);
    QFETCH(int, change);
    QFETCH(QStringList, errors);
    AdapterFixture<BatchAdapter> f;
    QVERIFY(openPlanBus(f));
    f.inThread([&] { f.adapter->beginCsvPlan(); });
    for (const QString &line : lines)
        QVERIFY2(!addLine(f, line, true).failed, qPrintable(line));
    QStringList found;
    // The change comes after the rows were accepted, because adding a row already refuses a
    // missing or offline module; validation must notice what happened since.
    f.inThread([&] {
        if (change == 1)
            f.adapter->removeSlaveByUuid(busUuid(1));
        else if (change == 2)
            listedByUuid(f.adapter, busUuid(1))->setStatusWord(1, 0);
        found = f.adapter->validateCsvPlan();
    });
    QCOMPARE(found, errors);
    // Validation leaves the plan as it was.
    QCOMPARE(f.adapter->planSize(), lines.size());
}

void tst_AdapterCsvPlan::confirmAndCancel()
{
    AdapterFixture<BatchAdapter> f;
    // Polling is left running here, unlike in openPlanBus, so that the test can see confirmation
    // stop it and cancellation start it again.
    f.sim->setModules(planBus());
    QVERIFY(openLoaded(f));
    const QString di = QStringLiteral("#00003101");
    QString reason;
    bool polling = false;
    f.inThread([&] { reason = f.adapter->confirmCsvPlan(); });
    QCOMPARE(reason, QStringLiteral("CSV导入计划不存在。"));
    f.inThread([&] {
        f.adapter->beginCsvPlan();
        reason = f.adapter->confirmCsvPlan();
    });
    QCOMPARE(reason, QStringLiteral("CSV中没有完整的设备配置计划。"));

    // The row is accepted although its station and inputs collide with serial 1. Confirmation runs
    // the validation, joins the messages with line breaks and keeps the plan, unconfirmed.
    QVERIFY(!addLine(f, row("B", 1, 1, 0, 16, 0, 0, di, uid(2)), true).failed);
    f.inThread([&] { reason = f.adapter->confirmCsvPlan(); });
    QCOMPARE(reason, QStringLiteral("目标站号1存在冲突。\n输入区地址0存在冲突。"));
    QVERIFY(!f.adapter->isCsvPlanConfirmed());
    QVERIFY(f.adapter->isCsvPlanPresent());

    f.inThread([&] {
        f.adapter->cancelCsvPlan();
        f.adapter->beginCsvPlan();
    });
    // Station 7 and inputs 100 to 115 are free, so this plan has nothing to stop it.
    QVERIFY(!addLine(f, row("B", 7, 1, 100, 16, 0, 0, di, uid(2)), true).failed);
    f.inThread([&] {
        reason = f.adapter->confirmCsvPlan();
        polling = f.adapter->isPollTimerActive();
    });
    QCOMPARE(reason, QString());
    // Confirming switches the adapter to synchronous transfers and stops the poll timer. From then
    // on a second confirmation and further rows are refused.
    QVERIFY(f.adapter->isCsvPlanConfirmed());
    QVERIFY(f.adapter->synchronousIo());
    QVERIFY(!polling);
    f.inThread([&] { reason = f.adapter->confirmCsvPlan(); });
    QCOMPARE(reason, QStringLiteral("CSV批量配置已经开始。"));
    QVERIFY(addLine(f, row("A", 1, 1, 0, 16, 0, 0, di, uid(1)), true).failed);

    // Cancelling works on a confirmed plan too and undoes both changes.
    f.inThread([&] {
        f.adapter->cancelCsvPlan();
        polling = f.adapter->isPollTimerActive();
    });
    QVERIFY(!f.adapter->isCsvPlanPresent());
    QVERIFY(!f.adapter->synchronousIo());
    QVERIFY(polling);
    QVERIFY(f.adapter->csvPlanUuids().isEmpty());

    // The link check comes last.
    f.inThread([&] { f.adapter->beginCsvPlan(); });
    // A plan without conflicts, so that only the missing link can be the reason for the refusal
    // that follows.
    QVERIFY(!addLine(f, row("B", 7, 1, 100, 16, 0, 0, di, uid(2)), true).failed);
    f.inThread([&] {
        f.adapter->setOnlineFlag(false);
        reason = f.adapter->confirmCsvPlan();
    });
    QCOMPARE(reason, QStringLiteral("适配器离线，CSV配置未下发。"));
    QVERIFY(!f.adapter->isCsvPlanConfirmed());
    QTRY_COMPARE(f.recorder->count(MSG_OFFLINE), 1);
}

void tst_AdapterCsvPlan::byteModeRows()
{
    AdapterFixture<BatchAdapter> f;
    QVERIFY(openPlanBus(f));
    f.inThread([&] {
        // The unit is checked when a row is added, so the alignment has to be set before the first
        // row.
        f.adapter->setByteAlignment(true);
        f.adapter->beginCsvPlan();
    });
    const QString di = QStringLiteral("#00003101");
    // Unit 1 is wrong on a byte adapter, just as unit 8 is on a bit adapter.
    QVERIFY(addLine(f, row("#A", 7, 1, 2, 16, 0, 0, di), false).failed);
    // Starts in bytes; the record carries the bit address, which must stay below 512.
    QVERIFY(addLine(f, row("#A", 7, 8, 64, 16, 0, 0, di), false).failed);
    // Byte 63 is bit 504, and 8 channels reach bit 511, the last of the image; byte 64 would be
    // bit 512.
    QVERIFY(!addLine(f, row("#A", 7, 8, 63, 8, 0, 0, di), false).failed);
    QCOMPARE(f.adapter->planRecord(busUuid(2)).toHex(' '), record(0, 7, area(504, 8), 0).toHex(' '));
    QStringList errors;
    f.inThread([&] { errors = f.adapter->validateCsvPlan(); });
    QCOMPARE(errors, QStringList());
}

void tst_AdapterCsvPlan::exportRowsReadBack_data()
{
    QTest::addColumn<bool>("byteMode");
    QTest::addColumn<bool>("withUid");
    QTest::newRow("bits, standard form") << false << false;
    QTest::newRow("bits, with UID") << false << true;
    QTest::newRow("bytes, standard form") << true << false;
    QTest::newRow("bytes, with UID") << true << true;
}

void tst_AdapterCsvPlan::exportRowsReadBack()
{
    QFETCH(bool, byteMode);
    QFETCH(bool, withUid);
    AdapterFixture<BatchAdapter> f;
    QVERIFY(openPlanBus(f));
    QStringList lines;
    // Export and import use the same alignment. The area starts on this bus are 0, 16 and 32, all
    // multiples of 8, so the byte form loses nothing.
    f.inThread([&] {
        f.adapter->setByteAlignment(byteMode);
        lines = f.adapter->csvExportLines(withUid);
        f.adapter->beginCsvPlan();
    });
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.first().endsWith('\n'));
    QStringList refused;
    for (const QString &line : lines) {
        // The exported line ends in a line break, which would otherwise belong to the last
        // parameter field.
        if (addLine(f, line.trimmed(), withUid).failed)
            refused << line.section(',', 1, 1);
    }
    // Only the module without a station, whose row names station 0.
    QCOMPARE(refused, QStringList{"0"});
    QCOMPARE(f.adapter->planSize(), 5);
    // Reading back an unchanged export must plan exactly what the module already has, so its
    // current configuration image serves as the expected record.
    for (const QByteArray &uuid : f.adapter->csvPlanUuids()) {
        QByteArray image;
        f.inThread([&] { image = listedByUuid(f.adapter, uuid)->configImage(false); });
        QCOMPARE(f.adapter->planRecord(uuid).toHex(' '), image.toHex(' '));
    }
    QStringList errors;
    f.inThread([&] { errors = f.adapter->validateCsvPlan(); });
    QCOMPARE(errors, QStringList());
}

void tst_AdapterCsvPlan::manualAdapterRows()
{
    AdapterFixture<BatchAdapter> f;
    // No link is opened: a manual adapter builds its module list from the rows alone.
    f.adapter->setStaticAdapter(true);
    const QString di = QStringLiteral("#00003101");
    // Returns true when the row is refused, as the adapter's call does, and passes the matched
    // text on if asked.
    auto add = [&](const QString &line, bool withUid, QString *matched = nullptr) {
        bool failed = true;
        QString type, station;
        int st = -1;
        f.inThread([&] { failed = f.adapter->addCsvStaticSlave(line, &type, &station, &st, withUid); });
        if (matched)
            *matched = station;
        return failed;
    };
    QString matched;
    QVERIFY(!add(row("#VZ-DI16-P", 4, 1, 0, 16, 0, 0, di, {}, {7}), false, &matched));
    QVERIFY(!add(row("#VZ-DI16-P", 5, 1, 16, 16, 0, 0, di), false));
    QCOMPARE(matched, QStringLiteral("4"));
    QList<Slave *> list = f.adapter->slaveList();
    QCOMPARE(list.size(), 2);
    // The rows follow each other closely, so the time-based UUIDs must differ even when two
    // modules are made within the same millisecond.
    QVERIFY(list[0]->uuid() != list[1]->uuid());
    QCOMPARE(list[0]->uuid().size(), 13); // the creation time in milliseconds
    for (Slave *s : list) {
        // The rows are handled through inThread, but the new modules must belong to the
        // application's main thread.
        QCOMPARE(s->thread(), QCoreApplication::instance()->thread());
        QVERIFY(s->isLocal());
        QCOMPARE(s->linkState(), 2);
        QVERIFY(s->online());
    }
    QCOMPARE(list[0]->modelName(), QStringLiteral("VZ-DI16-P"));
    QCOMPARE(list[0]->configImage(false).toHex(' '), record(4, 4, area(0, 16), 0, {7}).toHex(' '));
    // Two modules with 16 inputs each mark 32 entries.
    QCOMPARE(f.adapter->ioOccupancyMap().count('\x01'), 32);

    // The station's module takes a second row.
    QVERIFY(!add(row("#Again", 4, 1, 32, 16, 0, 0, di), false));
    QCOMPARE(f.adapter->slaveList().size(), 2);
    QCOMPARE(list[0]->modelName(), QStringLiteral("Again"));
    QCOMPARE(list[0]->ioAreas() & 0xFFFF, quint64(32));

    // Refused rows add nothing.
    QVERIFY(add(row("#X", 6, 1, 600, 16, 0, 0, di), false));
    QVERIFY(add(row("#X", 6, 1, 0, 16, 0, 0, di, {}, {70000}), false));
    QVERIFY(add(row("#X", 6, 1, 0, 16, 0, 0, QStringLiteral("#0000FFFF")), false));
    // Station 5 already holds a DI, and a row with another ident must not turn it into a DO.
    QVERIFY(add(row("#X", 5, 1, 0, 0, 0, 16, QStringLiteral("#00003102")), false));
    QVERIFY(add(row("#X", 0, 1, 0, 16, 0, 0, di), false));
    QCOMPARE(f.adapter->slaveList().size(), 2);

    // With UID the row's UUID names the module.
    QVERIFY(!add(row("VZ-DO16-N", 7, 8, 0, 0, 1, 16, QStringLiteral("#00003102"), uid(9)), true));
    Slave *made = listedByUuid(f.adapter, busUuid(9));
    QVERIFY(made);
    QCOMPARE(made->thread(), QCoreApplication::instance()->thread());
    // Bits 32 to 47 hold the output start. It reads 1, the number in the row, although the row
    // gives unit 8.
    QCOMPARE((made->ioAreas() >> 32) & 0xFFFF, quint64(1));
    QCOMPARE(f.adapter->slaveList().size(), 3);
}

void tst_AdapterCsvPlan::refusedManualRowsBuildNothing_data()
{
    QTest::addColumn<QString>("line");
    const QString di = QStringLiteral("#00003101");
    QTest::newRow("input start beyond the image") << row("#X", 6, 1, 600, 16, 0, 0, di);
    // Only the input start is followed by 16 channels in this row, so the replacement hits that
    // field alone.
    QTest::newRow("area not a number") << row("#X", 6, 1, 0, 16, 0, 0, di).replace(",0,16,", ",abc,16,");
    QTest::newRow("parameter word beyond 16 bits") << row("#X", 6, 1, 0, 16, 0, 0, di, {}, {70000});
    QTest::newRow("ident without a description") << row("#X", 6, 1, 0, 16, 0, 0, QStringLiteral("#0000FFFF"));
    QTest::newRow("ident not hexadecimal") << row("#X", 6, 1, 0, 16, 0, 0, QStringLiteral("#XYZ"));
    // 65535 still fits a parameter word and both areas are empty, so the refusal has to come from
    // the module description.
    QTest::newRow("value the description refuses")
        << row("#X", 6, 1, 0, 0, 0, 0, QStringLiteral("#00003305"), {}, QVector<int>(8, 65535).toList());
}

// A file of many refused rows costs about what reading it costs: no module is made (and thrown
// away) for each row that will be refused. The yardstick is a row refused for its station, which
// is read and split like any other and never comes near a module; the two take turns.
void tst_AdapterCsvPlan::refusedManualRowsBuildNothing()
{
    QFETCH(QString, line);
    AdapterFixture<BatchAdapter> f;
    f.adapter->setStaticAdapter(true);
    const QString yardstick = row("#X", 0, 1, 0, 16, 0, 0, QStringLiteral("#00003101"));
    const int rows = 20000;
    // Times a full batch of one row, keeps the shortest time in best and returns how many rows
    // were refused.
    auto run = [&](const QString &text, qint64 &best) {
        int refused = 0;
        QElapsedTimer timer;
        timer.start();
        // The loop runs inside a single inThread call, so the change of thread is paid once per
        // batch and not once per row.
        f.inThread([&] {
            for (int i = 0; i < rows; ++i) {
                QString type, station;
                int st = -1;
                refused += f.adapter->addCsvStaticSlave(text, &type, &station, &st, false) ? 1 : 0;
            }
        });
        // The fastest of three rounds is the one least disturbed by other load on the machine.
        best = qMin(best, timer.nsecsElapsed());
        return refused;
    };
    // Starting from the largest value lets the first round replace it.
    qint64 reading = std::numeric_limits<qint64>::max();
    qint64 refusing = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        // Both batches must be refused completely; one accepted row would make a module and spoil
        // the comparison.
        QCOMPARE(run(yardstick, reading), rows);
        QCOMPARE(run(line, refusing), rows);
    }
    QCOMPARE(f.adapter->slaveList().size(), 0);
    // The limit is a ratio and not a time, so it holds on slow and fast machines alike. The factor
    // 10 leaves room for parsing the remaining fields and for timing noise; the message gives
    // whole milliseconds.
    QVERIFY2(refusing < 10 * reading,
             qPrintable(QStringLiteral("%1 ms against %2 ms").arg(refusing / 1000000).arg(reading / 1000000)));
}

QTEST_GUILESS_MAIN(tst_AdapterCsvPlan)
#include "tst_adaptercsvplan.moc"
