// The drawing's pure rules: where modules go, when a station number turns red, what the capacity
// indicator says.
#include "topology/SVGManagement.h"
#include "topology/SvgDevice.h"

#include <QDir>
#include <QtTest>

// Feeds fixed inputs to the layout rules and compares coordinates, picture steps, conflict flags
// and indicator texts with expected values, mostly from data tables with one case per row. The
// placement, width and conflict tests call TopologyLayout directly. The indicator test goes
// further: it builds a coupler scene, finds the indicator picture in it and reads that picture's
// document. Placement depends on the modules placed before, so its test replays the chain from
// position 0.
class tst_TopologyLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR)); }
    void placement_data();
    void placement();
    void wideRule();
    void conflict_data();
    void conflict();
    void indicator_data();
    void indicator();
};

void tst_TopologyLayout::placement_data()
{
    QTest::addColumn<QList<int>>("wide"); // positions with a wide picture
    QTest::addColumn<int>("position");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QPoint>("connectorAt");

    const QList<int> none;
    // Rows hold 20 modules, lie 230 apart and alternate between running right and left. Position
    // 19 is at 160 + 19 * 80 = 1680; row 1 starts at 1760 and ends at 1760 - 19 * 80 = 240.
    // Position 127 is the eighth of row 6, at 240 + 7 * 80 = 800 and 6 * 230 = 1380.
    QTest::newRow("0") << none << 0 << QPoint(160, 0) << QString() << QPoint();
    QTest::newRow("19") << none << 19 << QPoint(1680, 0) << QString() << QPoint();
    QTest::newRow("20 turns right") << none << 20 << QPoint(1760, 230) << "./SVG/line3.svg" << QPoint(1840, 0);
    QTest::newRow("21") << none << 21 << QPoint(1680, 230) << QString() << QPoint();
    QTest::newRow("39") << none << 39 << QPoint(240, 230) << QString() << QPoint();
    QTest::newRow("40 turns left") << none << 40 << QPoint(240, 460) << "./SVG/line4.svg" << QPoint(162, 230);
    QTest::newRow("41") << none << 41 << QPoint(320, 460) << QString() << QPoint();
    QTest::newRow("127") << none << 127 << QPoint(800, 1380) << QString() << QPoint();
    QTest::newRow("wide at 3") << QList<int>{3} << 3 << QPoint(400, 0) << QString() << QPoint();
    // In a rightward row a wide module shifts what comes after it, not itself: 400 + 145 = 545,
    // then 545 + 80 = 625.
    QTest::newRow("after wide at 3") << QList<int>{3} << 4 << QPoint(545, 0) << QString() << QPoint();
    QTest::newRow("after wide at 3, 5") << QList<int>{3} << 5 << QPoint(625, 0) << QString() << QPoint();
    // Leftward row: the wide module stands its own width left of its neighbour.
    QTest::newRow("wide at 22") << QList<int>{22} << 22 << QPoint(1535, 230) << QString() << QPoint();
    QTest::newRow("after wide at 22") << QList<int>{22} << 23 << QPoint(1455, 230) << QString() << QPoint();
    // Rightward row after row 0: advance by the width of the module to the left.
    QTest::newRow("wide at 42") << QList<int>{42} << 42 << QPoint(400, 460) << QString() << QPoint();
    QTest::newRow("after wide at 42") << QList<int>{42} << 43 << QPoint(545, 460) << QString() << QPoint();
    QTest::newRow("wide opens row 2") << QList<int>{40} << 40 << QPoint(240, 460) << "./SVG/line4.svg"
                                      << QPoint(162, 230);
    QTest::newRow("after wide opening row 2") << QList<int>{40} << 41 << QPoint(385, 460) << QString() << QPoint();
}

void tst_TopologyLayout::placement()
{
    QFETCH(QList<int>, wide);
    QFETCH(int, position);
    QFETCH(QPoint, at);
    QFETCH(QString, connector);
    QFETCH(QPoint, connectorAt);

    TopologyLayout::State state;
    state.nextX = 0; // as a cleared scene leaves it: position 0 restarts the chain
    TopologyLayout::Placement p;
    // Positions must be placed in order, since state carries the running x from one call to the
    // next; p ends up holding the last placement.
    for (int i = 0; i <= position; ++i)
        p = TopologyLayout::place(state, i, wide.contains(i) ? TopologyLayout::wideStep : TopologyLayout::normalStep);
    QCOMPARE(p.position, at);
    QCOMPARE(p.connector, connector);
    if (!connector.isEmpty())
        QCOMPARE(p.connectorPosition, connectorAt);
}

void tst_TopologyLayout::wideRule()
{
    QCOMPARE(TopologyLayout::stepForPicture("./SVG/VozaVud/VZ-QM410-DIO16-C.svg"), 145);
    QCOMPARE(TopologyLayout::stepForPicture("./SVG/QM410/VZ-DI16-P.svg"), 80); // the folder does not count
    QCOMPARE(TopologyLayout::stepForPicture("./SVG/VozaVud/vz-qm410.svg"), 80); // case-sensitive
    QCOMPARE(TopologyLayout::stepForPicture(QString()), 80);
}

// Packs four 16-bit fields, from the lowest: input start, input length, output start, output
// length. areas(0, 16, 33, 8) gives 0x0008002100100000. The cast to quint16 before widening keeps
// a value from spilling into its neighbour's bits.
static quint64 areas(int inStart, int inLen, int outStart, int outLen)
{
    return quint64(quint16(inStart)) | quint64(quint16(inLen)) << 16 | quint64(quint16(outStart)) << 32
           | quint64(quint16(outLen)) << 48;
}

void tst_TopologyLayout::conflict_data()
{
    QTest::addColumn<quint64>("ioAreas");
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<bool>("conflict");

    // One byte per address bit holds how often that bit is used: inputs at 0 to 511, outputs at
    // 512 to 1023. A module's own use counts as 1, so a conflict starts at 2.
    QByteArray map(1024, '\0');
    for (int b = 0; b < 16; ++b)
        map[b] = 1; // inputs 0..15 used once
    map[512 + 40] = 2; // output bit 40 shared
    map[700] = 1;
    QTest::newRow("free ranges") << areas(0, 16, 0, 16) << map << false;
    // Start 33 with length 8 covers bits 33 to 40 and meets the shared one; start 32 in the next
    // row ends at 39 and misses it.
    QTest::newRow("shared output bit") << areas(0, 16, 33, 8) << map << true;
    QTest::newRow("range ends before the shared bit") << areas(0, 16, 32, 8) << map << false;
    QTest::newRow("shared input bit not read as output") << areas(40, 1, 0, 0) << map << false;
    QTest::newRow("zero lengths") << areas(40, 0, 40, 0) << map << false;

    QByteArray high(1024, '\0');
    high[511] = 2;
    high[512] = 2; // output bit 0, which an input range running past 511 must not reach
    QTest::newRow("input past 511 tests only below 512") << areas(500, 40, 100, 1) << high << true;
    QByteArray edge(1024, '\0');
    edge[512] = 2;
    // The input range 505 to 544 would run over index 512, where an output count of 2 sits, so the
    // check has to stop at 511.
    QTest::newRow("input past 511 never wraps to outputs") << areas(505, 40, 100, 1) << edge << false;

    // 520 bytes leave room for output bits 0 to 7, so outputs 8 to 23 begin at index 520, just
    // past the end, and count as unused.
    QByteArray shortMap(520, '\0');
    shortMap[10] = 3;
    QTest::newRow("short map, inside") << areas(8, 4, 0, 0) << shortMap << true;
    QTest::newRow("short map, outputs past its end are free") << areas(0, 0, 8, 16) << shortMap << false;
    QTest::newRow("empty map") << areas(0, 16, 0, 16) << QByteArray() << false;
}

void tst_TopologyLayout::conflict()
{
    QFETCH(quint64, ioAreas);
    QFETCH(QByteArray, map);
    QFETCH(bool, conflict);
    QCOMPARE(TopologyLayout::hasAddressConflict(ioAreas, map), conflict);
}

void tst_TopologyLayout::indicator_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<QString>("visibility");
    QTest::addColumn<QString>("text");
    // The limit of 512 is itself allowed, and the label still reads X while hidden.
    QTest::newRow("full is not over") << 512 << 512 << "hidden" << "X";
    QTest::newRow("outputs over") << 512 << 600 << "visible" << QStringLiteral("输出内存超限");
    QTest::newRow("inputs over") << 600 << 512 << "visible" << QStringLiteral("输入内存超限");
    QTest::newRow("both over") << 600 << 600 << "visible" << QStringLiteral("输入(出)内存超限");
    QTest::newRow("saturated totals") << 0xFFFF << 0xFFFF << "visible" << QStringLiteral("输入(出)内存超限");
}

void tst_TopologyLayout::indicator()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(QString, visibility);
    QFETCH(QString, text);

    // Inputs go in the upper 16 bits and outputs in the lower. Shifting as quint32 matters for
    // 0xFFFF, which would not fit a signed int after the shift.
    std::unique_ptr<CouplerScene> scene(SVGManagement::instance()->createAdapterScene(int(quint32(in) << 16 | quint32(out))));
    SvgDevice *indicator = nullptr;
    // The indicator is recognised by its place at (0, 230). The scene owns it, so the pointer is
    // valid only as long as the scene lives.
    for (QGraphicsItem *item : scene->items())
        if (item->pos() == QPointF(0, 230))
            indicator = dynamic_cast<SvgDevice *>(item);
    QVERIFY(indicator);
    QVERIFY(!indicator->isPlaceholder());
    const QDomElement root = indicator->document().documentElement();
    const QDomElement rect = FileXml::findById(root, "rect", "id", "mess");
    const QDomElement label = FileXml::findById(root, "text", "id", "tmess");
    QVERIFY(!rect.isNull() && !label.isNull());
    QCOMPARE(rect.attribute("visibility"), visibility);
    QCOMPARE(label.attribute("visibility"), visibility);
    QCOMPARE(label.text(), text);
}

QTEST_MAIN(tst_TopologyLayout)
#include "tst_topologylayout.moc"
