/*
 * Shows occupancy maps in a MessageWidget and reads the cells and labels back. A map has 1024
 * entries, one per bit: 0 to 511 for the input grid, 512 to 1023 for the output grid; 0 is drawn
 * white, 1 green and 2, a conflict, red. setCurrentMap() stores the bits other modules use,
 * showSlaveSwapMemory() draws one module, and onShowCurrSwapMemoryView() then draws a range
 * against the stored map. The tests share one simulated bus, read once and no longer polled, but
 * each creates its own widget.
 */
#include "ViewBus.h"

#include "views/memorymap/MessageWidget.h"
#include "widgets/QCheckBoxRefresh.h"

#include <QCheckBox>
#include <QPaintEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>

// The adapter's process-image maps, bit by bit with their conflicts, for a simulated bus whose
// modules overlap, and the message list.
namespace {
const SimModule di = busModule(1, CodeDI16, 1, area(0, 16));
const SimModule overlapping = busModule(3, CodeDI16, 3, area(8, 16)); // shares input bits 8..15
const SimModule dout = busModule(2, CodeDO16, 2, 0, area(0, 16));
// Is given no area and so claims no bit: the bus still counts 24 used inputs and 16 used outputs.
const SimModule noStation = busModule(0, CodeDI16, 5);

// An item without a background reports black, so free cells must really be painted white for the
// comparisons to hold.
const QColor white(Qt::white);
const QColor green(0x3C, 0xC4, 0x57);
const QColor red(0xE7, 0x08, 0x08);

QTableWidget *grid(MessageWidget &w, bool output)
{
    return w.findChild<QTableWidget *>(output ? "OUTTable" : "INTable");
}
QColor cell(MessageWidget &w, bool output, int bit)
{
    // A row holds 64 bits: bit 88 is in row 1, column 24. The bit must be below 512, since there
    // is no item beyond the last row.
    return grid(w, output)->item(bit / 64, bit % 64)->background().color();
}
QString label(MessageWidget &w, const char *name) { return w.findChild<QLabel *>(name)->text(); }
// The colours of bits [from, to) in one grid, when all are alike; an invalid colour otherwise.
QColor run(MessageWidget &w, bool output, int from, int to)
{
    // Read before the loop, so the range must not start at 512. The invalid colour returned for a
    // mixed range equals none of the expected colours, which makes the caller's comparison fail.
    const QColor first = cell(w, output, from);
    for (int b = from; b < to; ++b)
        if (cell(w, output, b) != first)
            return QColor();
    return first;
}
// The regions a widget was asked to paint.
class PaintLog : public QObject
{
public:
    // Watches the widget it is given, which for a table has to be the viewport, because that is
    // where the cells are painted.
    explicit PaintLog(QWidget *w) { w->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            // Joins the regions of all paint events, so an update split into several events still
            // gives one area to compare.
            painted += static_cast<QPaintEvent *>(e)->region();
            ++paints;
        }
        // Lets the event pass, so the widget paints as usual.
        return false;
    }
};
} // namespace

class tst_MessageWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<ViewBus> bus;

private slots:
    void initTestCase()
    {
        bus = std::make_unique<ViewBus>(QList<SimModule>{di, overlapping, dout, noStation});
        QVERIFY(bus->loaded);
        bus->stopPolling();
    }
    void cleanupTestCase() { bus.reset(); }

    void firstPaintIsFree()
    {
        MessageWidget w;
        QCOMPARE(grid(w, false)->rowCount(), 8);
        QCOMPARE(grid(w, false)->columnCount(), 64);
        QCOMPARE(run(w, false, 0, 512), white);
        QCOMPARE(run(w, true, 0, 512), white);
        // The numbering starts again at 0 in the output grid: row 1, column 24 shows 64 + 24 = 88,
        // not 600.
        QCOMPARE(grid(w, true)->item(1, 24)->text(), QString("88"));
        QCOMPARE(grid(w, false)->item(7, 63)->text(), QString("511"));
        QCOMPARE(label(w, "label_15"), QString("已使用:0Bit/512Bit"));
        QCOMPARE(label(w, "label_14"), QString("已使用:0Bit/512Bit"));
        QCOMPARE(w.currentMap(), QByteArray(1024, '\0'));
        // Tab 0 holds the messages, tab 1 the inputs and tab 2 the outputs; rangeHighlight()
        // relies on the same order.
        QCOMPARE(w.findChild<QTabWidget *>("tabWidget")->currentIndex(), 1);
    }

    void usedAndConflictingBits()
    {
        MessageWidget w;
        QByteArray map(1024, '\0');
        map[5] = 1;
        // Output bit 600 - 512 = 88, used twice. It is drawn red but counts as one used bit in the
        // label.
        map[600] = 2;
        // The packed totals are passed as 0, yet the labels below show 1Bit: they are counted from
        // the map itself.
        w.showSwapMemoryView(map, 0, 1);
        QCOMPARE(cell(w, false, 5), green);
        QCOMPARE(cell(w, true, 88), red);
        QCOMPARE(cell(w, false, 4), white);
        QCOMPARE(label(w, "label_15"), QString("已使用:1Bit/512Bit"));
        QCOMPARE(label(w, "label_14"), QString("已使用:1Bit/512Bit"));
    }

    void byteAddressingCountsBytes()
    {
        MessageWidget w;
        QByteArray map(1024, '\0');
        for (int b = 0; b < 17; ++b)
            map[b] = 1;
        // With 8 as the last argument the labels count whole bytes: 17 bits give 17 / 8 = 2, the
        // remaining bit being dropped, out of 512 / 8 = 64.
        w.showSwapMemoryView(map, 0, 8);
        QCOMPARE(label(w, "label_15"), QString("已使用:2Byte/64Byte"));
        QCOMPARE(label(w, "label_14"), QString("已使用:0Byte/64Byte"));
    }

    void shortAndLongMaps()
    {
        MessageWidget w;
        // A short map is filled up with free bits: 1000 entries leave 1000 - 512 = 488 outputs in
        // use and the last 24 white. In the longer map the 76 entries beyond 1024 are cut off.
        w.showSwapMemoryView(QByteArray(1000, '\1'), 0, 1);
        QCOMPARE(run(w, true, 0, 488), green);
        QCOMPARE(run(w, true, 488, 512), white);
        QCOMPARE(w.currentMap().size(), 1024);
        w.showSwapMemoryView(QByteArray(1100, '\1'), 0, 1);
        QCOMPARE(run(w, true, 0, 512), green);
        QCOMPARE(w.currentMap().size(), 1024);
    }

    void busWithAnOverlap()
    {
        MessageWidget w;
        const QByteArray map = bus->f.adapter->ioOccupancyMap();
        w.showSwapMemoryView(map, 0, bus->f.adapter->alignment());
        QCOMPARE(run(w, false, 0, 8), green);
        QCOMPARE(run(w, false, 8, 16), red);
        QCOMPARE(run(w, false, 16, 24), green);
        QCOMPARE(run(w, false, 24, 512), white);
        QCOMPARE(run(w, true, 0, 16), green);
        QCOMPARE(run(w, true, 16, 512), white);
        // The shared bits count once: 16 + 16 - 8 = 24.
        QCOMPARE(label(w, "label_15"), QString("已使用:24Bit/512Bit"));
        QCOMPARE(label(w, "label_14"), QString("已使用:16Bit/512Bit"));

        // One module selected: only its bits, red where the other module shares them.
        w.setCurrentMap(bus->f.adapter->ioOccupancyMapExcept(bus->module(di)));
        const QByteArray except = w.currentMap();
        // Takes the full map for the colours but draws only the bits of this module, 0 to 15. Bits
        // 16 to 23 belong to the other module alone and turn white.
        w.showSlaveSwapMemory(map, 1, bus->module(di));
        QCOMPARE(run(w, false, 0, 8), green);
        QCOMPARE(run(w, false, 8, 16), red);
        QCOMPARE(run(w, false, 16, 512), white);
        QCOMPARE(run(w, true, 0, 512), white);
        QCOMPARE(label(w, "label_15"), QString("已使用:16Bit/512Bit"));
        QCOMPARE(w.currentMap(), except); // kept for the range highlight

        // A module without station shows nothing.
        w.showSlaveSwapMemory(map, 0, bus->module(noStation));
        QCOMPARE(run(w, false, 0, 512), white);
        // A null module is accepted and gives an empty grid too.
        w.showSlaveSwapMemory(map, 0, nullptr);
        QCOMPARE(run(w, false, 0, 512), white);
    }

    void rangeHighlight_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("leng");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("tab");
        // Start plus length may reach 512 but not pass it: 500 + 12 = 512 is drawn, while 500 + 13
        // = 513 is refused as a whole, not cut. The tab given in the refused rows is not checked.
        QTest::newRow("inputs to the end") << 500 << 12 << int(PARAM_INPUT) << true << 1;
        QTest::newRow("one past the end") << 500 << 13 << int(PARAM_INPUT) << false << 1;
        QTest::newRow("negative start") << -1 << 4 << int(PARAM_INPUT) << false << 1;
        QTest::newRow("outputs") << 0 << 16 << int(PARAM_OUTPUT) << true << 2;
        // A range that is neither input nor output is looked for in the input grid, while tab 0
        // stays in front.
        QTest::newRow("other role") << 20 << 4 << int(PARAM_OTHER) << true << 0;
    }
    void rangeHighlight()
    {
        QFETCH(int, start);
        QFETCH(int, leng);
        QFETCH(int, type);
        QFETCH(bool, shown);
        QFETCH(int, tab);
        MessageWidget w;
        auto *tabs = w.findChild<QTabWidget *>("tabWidget");
        // Starts on tab 0 instead of the default 1, so the change to the input tab can be seen.
        tabs->setCurrentIndex(0);
        const QByteArray map = bus->f.adapter->ioOccupancyMap();
        w.setCurrentMap(bus->f.adapter->ioOccupancyMapExcept(bus->module(di)));
        w.showSlaveSwapMemory(map, 1, bus->module(di));
        const bool output = type == PARAM_OUTPUT;
        w.onShowCurrSwapMemoryView(0, start, leng, XML_ItemParamType(type));
        if (!shown) {
            // A refused range leaves the drawing as it was. Red in bits 8 to 15 shows the module
            // and its conflict still in place.
            QCOMPARE(run(w, false, 8, 16), red); // the module's own map stands
            return;
        }
        QCOMPARE(tabs->currentIndex(), tab);
        // The stored map leaves out the selected module, so its own bits don't count as conflicts.
        // Here outputs 0 to 15 come out red, inputs 500 to 511 green, and inputs 20 to 23 red
        // because the overlapping module uses bits 8 to 23.
        const QByteArray used = w.currentMap();
        for (int b = 0; b < 512; ++b) {
            QColor want = white;
            if (b >= start && b < start + leng)
                want = used.at((output ? 512 : 0) + b) ? red : green;
            QCOMPARE(cell(w, output, b), want);
        }
    }

    void highlightAgainstOtherModules()
    {
        MessageWidget w;
        const QByteArray map = bus->f.adapter->ioOccupancyMap();
        w.setCurrentMap(bus->f.adapter->ioOccupancyMapExcept(bus->module(di)));
        w.showSlaveSwapMemory(map, 1, bus->module(di));
        // Moving the module to bits 4..19 would collide with the other module from bit 8 on.
        w.onShowCurrSwapMemoryView(0, 4, 16, PARAM_INPUT);
        // Bits 0 to 3, which the module uses now, turn white: the range replaces the drawing of
        // the module instead of adding to it.
        QCOMPARE(run(w, false, 0, 4), white);
        QCOMPARE(run(w, false, 4, 8), green);
        QCOMPARE(run(w, false, 8, 20), red);
        QCOMPARE(run(w, false, 20, 512), white);
        QCOMPARE(label(w, "label_15"), QString("已使用:16Bit/512Bit")); // texts unchanged
    }

    void messages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("none") << 0 << "None" << QColor();
        QTest::newRow("error") << 1 << "Error" << QColor("#C72828");
        QTest::newRow("warning") << 2 << "Waring" << QColor("#FF9900");
        QTest::newRow("inform") << 3 << "Inform" << QColor("#34AA7A");
        // A type without a meaning of its own is treated like 0.
        QTest::newRow("unknown") << 7 << "None" << QColor();
    }
    void messages()
    {
        QFETCH(int, type);
        QFETCH(QString, typeText);
        QFETCH(QColor, colour);
        MessageWidget w;
        auto *list = w.findChild<QTableWidget *>("MessWidget");
        // A message ahead of the one under test shows that new messages go to the end of the list.
        w.addMessage(0, "VUD-USB-A1", "first");
        w.addMessage(type, "VUD-USB-A1", "加载从站模块完成");
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(1, 0)->text(), typeText);
        QCOMPARE(list->item(1, 1)->text(), QString("VUD-USB-A1"));
        QCOMPARE(list->item(1, 3)->text(), QString("加载从站模块完成"));
        // Checks just the form of the time, as its value changes from run to run. A slash also
        // follows the day.
        QVERIFY(QRegularExpression("^\\d{4}/\\d{2}/\\d{2}/ \\d{2}:\\d{2}:\\d{2}$")
                    .match(list->item(1, 2)->text())
                    .hasMatch());
        for (int c = 0; c < 4; ++c) {
            // QBrush(colour) is a solid brush even for an invalid colour, and an item without a
            // foreground would return one with no pattern. The widget must therefore set the
            // foreground for "None" too.
            QCOMPARE(list->item(1, c)->foreground(), QBrush(colour));
            QVERIFY(!(list->item(1, c)->flags() & Qt::ItemIsEditable));
        }
        QCOMPARE(list->item(1, 0)->textAlignment(), int(Qt::AlignCenter));
        QVERIFY(list->item(1, 3)->textAlignment() != int(Qt::AlignCenter));
    }

    // The map is shown again after every polling round: a map that did not change repaints
    // nothing, and a bit that changed repaints its own cell only.
    void unchangedMapRepaintsNothing()
    {
        MessageWidget w;
        w.resize(1000, 240);
        w.show();
        // Nothing is painted before the window is exposed, and the counts below would then mean
        // nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableWidget *in = grid(w, false);
        QByteArray map(1024, '\0');
        map[3] = 1;
        w.showSwapMemoryView(map, 0, 1);
        // Delivers the paint events of the first map before the log starts, so they aren't counted
        // against the second.
        QCoreApplication::processEvents();
        PaintLog log(in->viewport());
        w.showSwapMemoryView(map, 0, 1);
        QCoreApplication::processEvents();
        QCOMPARE(log.paints, 0);
        map[4] = 1;
        w.showSwapMemoryView(map, 0, 1);
        QTRY_VERIFY(log.paints > 0);
        // The joined area must be exactly the cell of bit 4. A repaint of the whole row or grid
        // would paint more and fail.
        QCOMPARE(log.painted, QRegion(in->visualRect(in->model()->index(0, 4))));
        QCOMPARE(label(w, "label_15"), QString("已使用:2Bit/512Bit"));
    }

    void clearingTheMessages()
    {
        MessageWidget w;
        auto *list = w.findChild<QTableWidget *>("MessWidget");
        for (int i = 0; i < 3; ++i)
            w.addMessage(1, "t", QString::number(i));
        // Emits the signal by hand in place of a right click. The menu must open without blocking,
        // or the lines below would not be reached.
        emit list->customContextMenuRequested(QPoint());
        auto *menu = w.findChild<QMenu *>();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions()[0]->text(), QString("清空消息"));
        menu->actions()[0]->trigger();
        QCOMPARE(list->rowCount(), 0);
        menu->close();
    }

    void allOutputsSwitch()
    {
        MessageWidget w;
        QSignalSpy spy(&w, &MessageWidget::sigOpenAllOut);
        // The outer widget and the check box inside it have the same object name; the type given
        // to findChild tells them apart.
        auto *box = w.findChild<QCheckBoxRefresh *>("checkBox")->findChild<QCheckBox *>("checkBox");
        QCOMPARE(box->text(), QString("一键值1"));
        // The first click switches on and the second off, and the signal carries the new state
        // both times.
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy[0][0].toBool(), true);
        QCOMPARE(spy[1][0].toBool(), false);
    }
};

QTEST_MAIN(tst_MessageWidget)
#include "tst_messagewidget.moc"
