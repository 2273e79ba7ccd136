/*
 * Applies write records and information records to one common module description under different
 * kinds and compares what each kind takes over. A test builds a slave through fixture() or
 * makeSlave(), feeds it a record, then reads back station, channel counts, bit addresses and
 * configuration items. A write record carries the new station, while an information record brings
 * the link and online state and leaves the station alone. The expected numbers all derive from the
 * fixture's offsets and the two area words, so changing one of those constants means recomputing
 * the tables.
 */
#include "SlaveTestUtil.h"

#include <QtTest>

using namespace SlaveTest;

namespace {

// 16 channels, 3 + 3 nominal, area offsets 1 (inputs) and 2 (outputs), channel counts from the
// record; three 16-bit inputs and three 16-bit outputs.
const QByteArray attributes = "ModuleIdent=\"#00001001\" BitSize=\"1\" ChannelCount=\"16\" InputChannelCount=\"3\" "
                              "OutputChannelCount=\"3\" InputOffs=\"1\" OutputOffs=\"2\" SuportChangeableChannel=\"1\"";

std::unique_ptr<Slave> fixture(const QString &kind, uchar station = 3)
{
    // P is appended after the area entries and therefore ends up at index 3 of CONFIG-DATA, behind
    // the input item at 1 and the output item at 2. The tests address the items by these
    // positions.
    const QList<ConfigEntry> config = areaEntries() + QList<ConfigEntry>{{"P", "CHAR", 8, 0, "other", "00"}};
    return makeSlave(kind, station,
                     describe(kind.toLatin1(), attributes, config, bits("I", 3, "UINT", 16), bits("O", 3, "UINT", 16)));
}

// Input area at bit 32 with field 5, output area at bit 100 with field 7, station to set 9,
// parameter P = 0x11.
const quint16 inputWord = ModuleRecords::areaWord(32, 5);
// With the offsets of the fixture, input field 5 gives 5 - 1 = 4 channels and output field 7 gives
// 7 - 2 = 5. The different results reveal a swap of the two directions.
const quint16 outputWord = ModuleRecords::areaWord(100, 7);

RIDURURA writeRecord()
{
    RIDURURA record;
    record.setStation(3);
    // Differs from the current station 3, so a test can tell which of the two numbers the slave
    // has adopted.
    record.setStationToSet(9);
    record.setInputWord(inputWord);
    record.setOutputWord(outputWord);
    record.parameterField()[0] = 0x11;
    return record;
}

VUDOREDO infoOf()
{
    // Carries the same areas and parameter byte as writeRecord(). Its station 9 differs from the
    // fixture's 3 on purpose of comparison: a slave that still reports 3 has not read it from the
    // record.
    return VUDOREDO::fromBytes(infoRecord(0x01, 9, inputWord, outputWord, hex("11")));
}

using Ints = QList<int>;

} // namespace

class tst_SlaveKinds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void recordApply_data();
    void recordApply();
    void informationRecordOnlineRule_data();
    void informationRecordOnlineRule();
    void dioWriteWithOffsetOnlyKeepsCount();
    void renumberingIgnoresAddressUnit();
    void undefinedKeepsItsModelText();
    void recordsWithoutModel();
    void ownWriteApplyUsesAsynFlag();
};

void tst_SlaveKinds::recordApply_data()
{
    // The rows stream the kind as a plain C string, which Qt Test stores as a QString, matching
    // this column.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("info");
    QTest::addColumn<int>("station");
    QTest::addColumn<Ints>("rx");     // RXPDO bit addresses, then channels of the first item
    QTest::addColumn<Ints>("tx");     // TXPDO likewise
    QTest::addColumn<Ints>("counts"); // input and output channel counts
    QTest::addColumn<Ints>("config"); // input item address and channels, output item address and channels, P

    // Each entry is 16 bits wide, so three entries from bit 32 lie at 32, 48 and 64, and three
    // from bit 100 at 100, 116 and 132.
    const Ints rxMoved{32, 48, 64};
    const Ints txMoved{100, 116, 132};
    const Ints still{0, 0, 0};
    const Ints parsed{32, 4, 100, 5, 0x11}; // fields less the area offsets
    const Ints untouched{0, 0, 0, 0, 0};
    struct Row
    {
        const char *kind;
        Ints rx, tx;
        int rxChannels, txChannels;
        Ints writeCounts, infoCounts;
    };
    // The kinds differ mainly in the counts. On an information record DI and DIDO take the raw
    // fields 5 and 7, DO subtracts the offsets to get 4 and 5, and the analog kinds keep the
    // nominal 3 and 3. On a write only DIO changes its counts. DIO is also the only kind whose
    // process data items get the computed channels instead of 16.
    const Row rows[] = {
        {"DI", rxMoved, still, 16, 0, {3, 3}, {5, 7}},
        {"DO", still, txMoved, 0, 16, {3, 3}, {4, 5}},
        {"DIO", rxMoved, txMoved, 4, 5, {4, 5}, {4, 5}},
        {"DIDO", rxMoved, txMoved, 16, 16, {3, 3}, {5, 7}},
        {"AI", rxMoved, still, 16, 0, {3, 3}, {3, 3}},
        {"AO", still, txMoved, 0, 16, {3, 3}, {3, 3}},
        {"AIAO", rxMoved, txMoved, 16, 16, {3, 3}, {3, 3}},
    };
    for (const Row &r : rows) {
        // Every kind yields two rows. The write row expects station 9 from the record, the
        // information row expects the fixture's 3; the addresses and configuration values are the
        // same in both.
        QTest::addRow("%s write", r.kind) << r.kind << false << 9 << (r.rx + Ints{r.rxChannels})
                                          << (r.tx + Ints{r.txChannels}) << r.writeCounts << parsed;
        QTest::addRow("%s info", r.kind) << r.kind << true << 3 << (r.rx + Ints{r.rxChannels})
                                         << (r.tx + Ints{r.txChannels}) << r.infoCounts << parsed;
    }
    // The undefined kind takes the station from a written record and nothing else.
    QTest::newRow("undefined write") << "undefined" << false << 9 << (still + Ints{0}) << (still + Ints{0})
                                     << Ints{3, 3} << untouched;
    // All five configuration values stay 0, P included, although the record carries areas and a
    // parameter byte.
    QTest::newRow("undefined info") << "undefined" << true << 3 << (still + Ints{0}) << (still + Ints{0})
                                    << Ints{3, 3} << untouched;
}

void tst_SlaveKinds::recordApply()
{
    QFETCH(QString, kind);
    QFETCH(bool, info);
    QFETCH(int, station);
    QFETCH(Ints, rx);
    QFETCH(Ints, tx);
    QFETCH(Ints, counts);
    QFETCH(Ints, config);

    auto slave = fixture(kind);
    if (info)
        slave->applyInfoRecord(infoOf());
    else
        slave->applyWriteRecord(writeRecord());

    QCOMPARE(int(slave->stationNumber()), station);
    QCOMPARE(int(slave->configuredStation()), station);
    // The first item's channel count is appended to the three addresses, giving a list of four
    // that is compared with the column in one step.
    QCOMPARE(addresses(*slave, QStringLiteral("RXPDO")) + Ints{channels(*slave, QStringLiteral("RXPDO")).first()}, rx);
    QCOMPARE(addresses(*slave, QStringLiteral("TXPDO")) + Ints{channels(*slave, QStringLiteral("TXPDO")).first()}, tx);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the comma inside the braces.
    QCOMPARE((Ints{slave->inputChannelCount(), slave->outputChannelCount()}), counts);
    const QList<ItemView> cfg = items(*slave, QStringLiteral("CONFIG-DATA"));
    QCOMPARE((Ints{cfg.at(1).bitAddress, cfg.at(1).channels, cfg.at(2).bitAddress, cfg.at(2).channels, cfg.at(3).value}),
             config);
    // These states are checked only here because they come from an information record: station 3
    // and non-zero fields make the slave configured, and status bit 0 makes it online.
    if (info) {
        QCOMPARE(slave->linkState(), 2);
        QVERIFY(slave->online());
        QCOMPARE(slave->statusWord(4), 0);
    }
    if (kind == QLatin1String("undefined")) {
        QCOMPARE(slave->deviceType(), int(DEVICE_UNDEFINED));
        // An information record replaces the model text with the placeholder text, while a write
        // record leaves the ident from the description in place.
        QCOMPARE(slave->modelName(), info ? QStringLiteral("TK-?-?") : QStringLiteral("#00001001"));
    }
}

void tst_SlaveKinds::informationRecordOnlineRule_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("inputField");
    QTest::addColumn<int>("outputField");
    QTest::addColumn<int>("linkState");
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("notConfigured");

    // Link state 2 needs a non-zero station and at least one non-zero area field; otherwise it is
    // 1 and status word 4 reports 1. Being online needs status bit 0 as well.
    QTest::newRow("configured and present") << 0x01 << 3 << 5 << 0 << 2 << true << 0;
    QTest::newRow("output area only") << 0x01 << 3 << 0 << 7 << 2 << true << 0;
    QTest::newRow("no area, station set") << 0x01 << 3 << 0 << 0 << 1 << false << 1;
    // The record itself names station 9, yet the slave counts as not configured, so the rule looks
    // at the slave's own station 0.
    QTest::newRow("no station") << 0x01 << 0 << 5 << 7 << 1 << false << 1;
    // Configured but status bit 0 clear: not online.
    QTest::newRow("configured, bit 0 clear") << 0x02 << 3 << 5 << 7 << 2 << false << 0;
}

void tst_SlaveKinds::informationRecordOnlineRule()
{
    QFETCH(int, status);
    QFETCH(int, station);
    QFETCH(int, inputField);
    QFETCH(int, outputField);
    QFETCH(int, linkState);
    QFETCH(bool, online);
    QFETCH(int, notConfigured);

    // The undefined kind is included because it must follow the same rule even though it takes no
    // areas into its model.
    for (const QString &kind : {QStringLiteral("DI"), QStringLiteral("DIO"), QStringLiteral("undefined")}) {
        auto slave = fixture(kind, uchar(station));
        slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(quint8(status), 9, ModuleRecords::areaWord(8, inputField),
                                                              ModuleRecords::areaWord(8, outputField))));
        QCOMPARE(slave->linkState(), linkState);
        QCOMPARE(slave->online(), online);
        QCOMPARE(slave->statusWord(4), notConfigured);
        QCOMPARE(int(slave->stationNumber()), station); // never taken from an information record
    }
}

// A field that holds only the offset computes 0 channels: the count stays, the items get 0.
void tst_SlaveKinds::dioWriteWithOffsetOnlyKeepsCount()
{
    auto slave = fixture(QStringLiteral("DIO"));
    RIDURURA record = writeRecord();
    // Field 1 less input offset 1 leaves 0 channels, while the output field stays 7 and gives 7 -
    // 2 = 5. Only the input count falls back to its previous value 3.
    record.setInputWord(ModuleRecords::areaWord(32, 1));
    slave->applyWriteRecord(record);
    QCOMPARE(slave->inputChannelCount(), 3);
    QCOMPARE(channels(*slave, QStringLiteral("RXPDO")), (Ints{0, 0, 0}));
    QCOMPARE(slave->outputChannelCount(), 5);

    // A DO reading field 3 with offset 1 counts 2 channels; a DI counts 3.
    VUDOREDO info = VUDOREDO::fromBytes(infoRecord(0x01, 3, ModuleRecords::areaWord(0, 3), 0));
    // The same record goes to both kinds: DO computes 3 - 1 = 2, whereas DI uses the raw field 3.
    auto output = fixture(QStringLiteral("DO"));
    output->applyInfoRecord(info);
    QCOMPARE(output->inputChannelCount(), 2);
    auto input = fixture(QStringLiteral("DI"));
    input->applyInfoRecord(info);
    QCOMPARE(input->inputChannelCount(), 3);
}

void tst_SlaveKinds::renumberingIgnoresAddressUnit()
{
    auto slave = fixture(QStringLiteral("DIDO"));
    // An alignment of 8 must neither scale nor round the start bit 4. The inputs follow at steps
    // of 16 bits: 4, 20, 36.
    slave->setAlignment(8);
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 3, ModuleRecords::areaWord(4, 5), 0)));
    QCOMPARE(addresses(*slave, QStringLiteral("RXPDO")), (Ints{4, 20, 36}));
    QCOMPARE(items(*slave, QStringLiteral("CONFIG-DATA")).at(1).bitAddress, 4);
}

void tst_SlaveKinds::undefinedKeepsItsModelText()
{
    auto slave = fixture(QStringLiteral("undefined"));
    slave->applyInfoRecord(infoOf());
    // Sets another text between two identical records, to show that the second record leads back
    // to the placeholder text.
    slave->setModelName(QStringLiteral("TK-DI-16"));
    slave->applyInfoRecord(infoOf());
    QCOMPARE(slave->modelName(), QStringLiteral("TK-?-?"));
}

void tst_SlaveKinds::recordsWithoutModel()
{
    for (const QString &kind : {QStringLiteral("DI"), QStringLiteral("AIAO"), QStringLiteral("undefined")}) {
        // No description is passed, so the slave has no model. The write record is then ignored
        // and station 3 stays, but the information record still updates the link and online state.
        auto slave = makeSlave(kind, 3);
        slave->applyWriteRecord(writeRecord());
        QCOMPARE(slave->stationNumber(), uchar(3));
        slave->applyInfoRecord(infoOf());
        QCOMPARE(slave->linkState(), 2);
        QVERIFY(slave->online());
    }
}

// The base apply, which no kind uses, takes channels from the record only with SuportAsynChannel.
void tst_SlaveKinds::ownWriteApplyUsesAsynFlag()
{
    auto slave = fixture(QStringLiteral("DI"));
    // The qualified name bypasses virtual dispatch and runs the base implementation on a DI slave.
    // It takes station 9 but leaves the process data addresses at 0.
    slave->Slave::applyWriteRecord(writeRecord());
    QCOMPARE(slave->stationNumber(), uchar(9));
    // The fixture sets SuportChangeableChannel but not SuportAsynChannel, so the item gets 16 and
    // not the 4 that the record's field would give.
    QCOMPARE(items(*slave, QStringLiteral("CONFIG-DATA")).at(1).channels, 16); // ChannelCount
    QCOMPARE(addresses(*slave, QStringLiteral("RXPDO")), (Ints{0, 0, 0}));
}

// The slaves need no GUI, so the generated main() creates a QCoreApplication. The .moc include
// after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_SlaveKinds)
#include "tst_slavekinds.moc"
