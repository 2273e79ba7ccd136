/*
 * Drives a SlaveItemView through its public calls, simulated mouse events and emitted signals,
 * then reads the result back from its child widgets by object name. The tests in the first part
 * share one ViewBus, built with polling stopped, so a test that changes a module of that bus has
 * to put the value back for the tests after it. The last three tests use modules without a bus in
 * long lists, to check when cards out of view are painted, held back or hidden. Queued reactions
 * need processEvents or a QTRY wait before a check can see them.
 */
#include "ViewBus.h"

#include "model/SlaveFactory.h"
#include "views/card/SlaveItemView.h"
#include "views/fault/FaultView.h"
#include "views/iotest/IoTestWindows.h"
#include "views/iotest/SettingRegisterData.h"
#include "views/page/SlaveMainWindow.h"
#include "widgets/MyWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

// The module card against modules read by the engine from a simulated bus: the state icon and
// text for each state, the station and status rows, the locate lamp, the context menu and the
// double-click that opens the IO test window.
namespace {
// The three modules differ in what the card reacts to: di has station 1, dout has station 2 and
// noStation has station 0, which counts as not set. The tests look a module up on the bus with
// these same objects and compare against their uuid, so a module used in a test must be in the
// list its ViewBus was built from.
const SimModule di = busModule(1, CodeDI16, 1, area(0, 16));
const SimModule dout = busModule(2, CodeDO16, 2, 0, area(0, 16));
const SimModule noStation = busModule(0, CodeDI16, 5);

// Fills the status words from word 1 upward, in the order given; words not listed keep the value
// of a fresh SlaveStatusWords. In these tests word 1 is online, 2 the communication fault, 3 the
// argument fault, 4 the station emphasis and 5 the fault flag, so words({1, 0, 1, 0, 1}) is an
// online module with an argument fault and a stored fault.
SlaveStatusWords words(std::initializer_list<int> first)
{
    SlaveStatusWords w;
    int n = 1;
    for (int v : first)
        w.setWord(n++, v);
    return w;
}

// The name is the child's object name in the card. text() and style() dereference the result
// without a check, so a label renamed in the card ends the test run instead of failing one
// comparison.
QLabel *label(SlaveItemView &card, const char *name) { return card.findChild<QLabel *>(name); }
QString text(SlaveItemView &card, const char *name) { return label(card, name)->text(); }
QString style(SlaveItemView &card, const char *name) { return label(card, name)->styleSheet(); }
MyLabel *lamp(SlaveItemView &card) { return card.findChild<MyLabel *>("lamp"); }
QTimer *blink(SlaveItemView &card) { return card.findChild<QTimer *>("blinkTimer"); }

// Used for every click on the lamp, so that the card has already reacted when the function returns
// and the caller can compare right away or put back a status word.
void clickLamp(SlaveItemView &card)
{
    QTest::mouseClick(lamp(card), Qt::LeftButton);
    QCoreApplication::processEvents(); // the lamp's click reaches the card queued
}

// Everything the labels of a card show, to compare a card painted at once with one painted later.
QStringList look(SlaveItemView &card)
{
    QStringList out;
    for (const char *name : {"action", "icon", "sid", "sn", "argumentValue", "commValue", "errCodeValue",
                             "errCodeImage"}) {
        // Found as a plain widget and then cast, so a child that is not a QLabel still adds its
        // style sheet and font, with an empty text and no movie.
        auto *w = card.findChild<QWidget *>(name);
        auto *l = qobject_cast<QLabel *>(w);
        // One line per widget: name, text, style sheet, bold as 1 or 0, and 1 if a movie is
        // attached. A failed comparison of two lists therefore points at the widget that differs.
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(QLatin1String(name), l ? l->text() : QString(), w->styleSheet())
                   .arg(w->font().bold())
                   .arg(l && l->movie() != nullptr);
    }
    return out;
}

// Modules made from the library without a bus, each with a UUID of its own.
std::vector<std::unique_ptr<Slave>> looseModules(int count)
{
    // The vector owns the modules while cards and pages get bare pointers, so callers declare it
    // before their widgets: locals are destroyed in reverse order and the cards go first.
    std::vector<std::unique_ptr<Slave>> out;
    for (int i = 0; i < count; ++i) {
        out.emplace_back(SlaveFactory::createSlave(QStringLiteral("#00003101"), uchar(i + 1)));
        // Eleven fixed bytes and the index make a 12-byte UUID, the same length as on the bus.
        // Index 0 gets station 1 and index 29 station 30.
        out.back()->setUuid(QByteArray(11, '\x17') + char(i));
    }
    return out;
}

// Gives the entries in menu order as text=1 or text=0, so one comparison covers the wording, the
// order and the enabled state. A separator would count as an entry with an empty text.
QStringList enabledEntries(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << QStringLiteral("%1=%2").arg(a->text()).arg(a->isEnabled() ? 1 : 0);
    return out;
}
} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of the _data slot that carries its name. A row's columns are fetched by name and type, so the
// QFETCH lines must match the addColumn calls.
class tst_SlaveItemView : public QObject
{
    Q_OBJECT

    std::unique_ptr<ViewBus> bus;

    // Binds the card to the live module the bus has read, not to the SimModule: station and model
    // name come from what the engine knows about it. It can be called again on the same card to
    // move it to another module.
    void attach(SlaveItemView &card, const SimModule &m)
    {
        Slave *s = bus->module(m);
        QVERIFY(s);
        card.setAdapter(bus->f.adapter);
        card.setSlave(0, s->stationNumber(), s->modelName(), s);
    }

private slots:
    // If a check fails here, Qt Test skips the test functions, so they can count on a loaded bus.
    // The load goes through the engine and its time is logged.
    void initTestCase()
    {
        QElapsedTimer t;
        t.start();
        bus = std::make_unique<ViewBus>(QList<SimModule>{di, dout, noStation});
        QVERIFY(bus->loaded);
        // With polling stopped, the status words a test writes into a module are not replaced by
        // values read from the simulated bus while the test runs.
        bus->stopPolling();
        qDebug() << "bus loaded in" << t.elapsed() << "ms";
    }
    void cleanupTestCase() { bus.reset(); }

    // The configured mark comes first: it sets text and icon whether the module is online or not.
    // Without it the text follows word 1 alone, and the icon also tells station 0 and a duplicate
    // station apart. The last two rows have no module left to ask, so the card has to manage with
    // the status words.
    void stateTable_data()
    {
        QTest::addColumn<int>("which"); // 0 di, 1 station 0, 2 duplicate, 3 gone
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("configured");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("icon");
        QTest::newRow("online") << 0 << 1 << 0 << "在线" << "image: url(:/image/slave.png);";
        QTest::newRow("offline") << 0 << 0 << 0 << "离线" << "image: url(:/image/slave_off.png);";
        QTest::newRow("no station") << 1 << 1 << 0 << "在线" << "image: url(:/image/slave_undef.png);";
        QTest::newRow("duplicate station") << 2 << 1 << 0 << "在线" << "image: url(:/image/slave_un.png);";
        QTest::newRow("configured mark") << 0 << 1 << 1 << "配置" << "image: url(:/image/csvSet.png);";
        QTest::newRow("configured offline") << 0 << 0 << 1 << "配置" << "image: url(:/image/csvSet.png);";
        QTest::newRow("module gone, online") << 3 << 1 << 0 << "在线" << "image: url(:/image/slave.png);";
        QTest::newRow("module gone, offline") << 3 << 0 << 0 << "离线" << "image: url(:/image/slave_off.png);";
    }
    void stateTable()
    {
        QFETCH(int, which);
        QFETCH(int, online);
        QFETCH(int, configured);
        QFETCH(QString, action);
        QFETCH(QString, icon);
        SlaveItemView card;
        Slave *gone = nullptr;
        if (which == 3) {
            gone = SlaveFactory::createSlave(QStringLiteral("#00003101"), 7);
            card.setSlave(0, 7, QStringLiteral("x"), gone);
            // The card keeps running after its module is deleted. It may not touch the old pointer
            // in the paintings below, which is what the two rows with the module gone check.
            delete gone;
        } else {
            attach(card, which == 1 ? noStation : di);
        }
        // Used only for the duplicate row; with which 3 the module is already deleted.
        Slave *s = card.slave();
        if (which == 2)
            s->setDuplicateStation(true);
        card.setSlaveStatus(words({online}), configured);
        // Put back before the comparisons, because a failed QCOMPARE leaves the function at once
        // and would otherwise leave the shared module marked as a duplicate for later tests. The
        // second painting further down therefore sees a module with a unique station.
        if (which == 2)
            s->setDuplicateStation(false);
        QCOMPARE(text(card, "action"), action);
        QCOMPARE(style(card, "icon"), icon);

        // The configured mark holds for one painting only.
        card.setSlaveStatus(words({online}), 0);
        QCOMPARE(text(card, "action"), online ? QString("在线") : QString("离线"));
    }

    // A fault shows in the state icon at the card's start too, so a list too narrow for the fault
    // row still tells the faulted module from a healthy one; the configured mark and the offline
    // state keep their icons.
    void faultShowsInTheStateIcon_data()
    {
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("configured");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<QString>("icon");
        const QString fault = QStringLiteral("image: url(:/image/abnormal.png);");
        // The order of precedence these rows fix is configured mark, offline, fault, duplicate
        // station: the duplicate row expects the fault icon although the same module without a
        // fault would show slave_un.png.
        QTest::newRow("online") << 1 << 0 << false << fault;
        QTest::newRow("duplicate station") << 1 << 0 << true << fault;
        QTest::newRow("offline") << 0 << 0 << false << "image: url(:/image/slave_off.png);";
        QTest::newRow("configured mark") << 1 << 1 << false << "image: url(:/image/csvSet.png);";
    }
    void faultShowsInTheStateIcon()
    {
        QFETCH(int, online);
        QFETCH(int, configured);
        QFETCH(bool, duplicate);
        QFETCH(QString, icon);
        SlaveItemView card;
        attach(card, di);
        Slave *s = card.slave();
        s->setDuplicateStation(duplicate);
        // The fifth word is the fault flag. The row "offline" paints {0, 0, 0, 0, 1}: the fault is
        // there, but the offline icon stays.
        card.setSlaveStatus(words({online, 0, 0, 0, 1}), configured);
        s->setDuplicateStation(false);
        QCOMPARE(style(card, "icon"), icon);
        QCOMPARE(text(card, "action"), configured ? QString("配置") : online ? QString("在线") : QString("离线"));
        // The tooltip goes with the fault icon: it must be filled exactly when abnormal.png is
        // expected and empty in the other rows.
        QCOMPARE(label(card, "icon")->toolTip().isEmpty(), icon != QStringLiteral("image: url(:/image/abnormal.png);"));
        // The fault gone, the healthy icon comes back.
        card.setSlaveStatus(words({online}), 0);
        QCOMPARE(style(card, "icon"), online ? QString("image: url(:/image/slave.png);") : QString("image: url(:/image/slave_off.png);"));
        QVERIFY(label(card, "icon")->toolTip().isEmpty());
    }

    void configuringHoldsUntilLeft()
    {
        SlaveItemView card;
        attach(card, di);
        card.setSlaveStatus(words({0}), 0);
        card.setConfiguring(true);
        // Entered twice on purpose. If the second call saved the state again, it would save the
        // configuring text itself, and leaving would bring back 配置 instead of 离线.
        card.setConfiguring(true);
        // A status that arrives while configuring changes neither text nor icon. Leaving
        // afterwards still gives the saved offline state and not this newer online one.
        card.setSlaveStatus(words({1}), 0);
        QCOMPARE(text(card, "action"), QString("配置"));
        QCOMPARE(style(card, "icon"), QString("image: url(:/image/csvSet.png);"));
        card.setConfiguring(false);
        // The state from before the first call comes back.
        QCOMPARE(text(card, "action"), QString("离线"));
        QCOMPARE(style(card, "icon"), QString("image: url(:/image/slave_off.png);"));

        card.setConfiguring(true);
        // Unlike setConfiguring(false), restoreState drops the saved state and asks the module,
        // which the bus has loaded as online. That is why the same card ends on 在线 here and on 离线
        // above.
        card.restoreState();
        QCOMPARE(text(card, "action"), QString("在线")); // painted from the live module
    }

    void resettingShowsTheAnimation()
    {
        SlaveItemView card;
        attach(card, di);
        // State 1 starts the animation, and both 2 and 0 end it; 0 is used in
        // reattachingLeavesTheOldModule.
        card.onResetStateChanged(1);
        QCOMPARE(text(card, "action"), QString("复位中"));
        // The animation takes the place of the state image, so the icon's style sheet has to be
        // empty while the movie is attached.
        QCOMPARE(style(card, "icon"), QString());
        QMovie *movie = label(card, "icon")->movie();
        QVERIFY(movie);
        QCOMPARE(movie->state(), QMovie::Running);
        card.setSlaveStatus(words({1}), 0);
        QCOMPARE(label(card, "icon")->movie(), movie); // not restarted by a painting
        card.onResetStateChanged(2);
        QCOMPARE(text(card, "action"), QString("在线"));
        QVERIFY(!label(card, "icon")->movie());
    }

    void stationAndStatusRows()
    {
        SlaveItemView card;
        Slave *s = bus->module(noStation);
        // Station 0 shows as "not set" in red. The same card is then attached to di, so the checks
        // after it also prove that the red is taken back to black.
        card.setSlave(0, 0, s->modelName(), s);
        QCOMPARE(text(card, "sid"), QString("未设定"));
        QCOMPARE(style(card, "sid"), QString("color: rgb(221, 34, 34);"));

        attach(card, di);
        // Word 3 marks the argument row as abnormal in bold and word 5 sets the fault text and its
        // picture, while word 2 at 0 leaves communication normal.
        card.setSlaveStatus(words({1, 0, 1, 0, 1}), 0);
        QCOMPARE(text(card, "sid"), QString("1"));
        QCOMPARE(style(card, "sid"), QString("color: rgb(0, 0, 0);"));
        QCOMPARE(text(card, "commValue"), QString("正常"));
        QCOMPARE(style(card, "commValue"), QString("color: rgb(0, 120, 88);"));
        QCOMPARE(text(card, "argumentValue"), QString("异常"));
        QCOMPARE(style(card, "argumentValue"), QString("color: rgb(213, 145, 43);"));
        QVERIFY(label(card, "argumentValue")->font().bold());
        QCOMPARE(text(card, "errCodeValue"), QString("存在"));
        QCOMPARE(card.findChild<MyLabel *>("errCodeImage")->styleSheet(),
                 QString("image: url(:/image/abnormal.png);"));

        // The reverse pattern on the same card: words 2 and 4 are now set and 3 and 5 cleared. The
        // station turns orange and bold but keeps its number, and the fault picture has to
        // disappear again.
        card.setSlaveStatus(words({1, 1, 0, 1, 0}), 0);
        QCOMPARE(text(card, "sid"), QString("1"));
        QCOMPARE(style(card, "sid"), QString("color: rgb(255, 128, 0);"));
        QVERIFY(label(card, "sid")->font().bold());
        QCOMPARE(text(card, "commValue"), QString("异常"));
        QCOMPARE(text(card, "errCodeValue"), QString("无"));
        QCOMPARE(card.findChild<MyLabel *>("errCodeImage")->styleSheet(), QString());

        QCOMPARE(text(card, "MAC"), QString::fromLatin1(di.uuid.toHex().toUpper()));
        // Twelve UUID bytes written as two hex digits each, without separators.
        QCOMPARE(text(card, "MAC").size(), 24);
    }

    void deviceTextIsPlain()
    {
        SlaveItemView card;
        Slave *s = bus->module(di);
        // A QLabel left on automatic format would take this name for rich text and show a bold VZ.
        // text() returns the raw string in either case, so the check of the format is the one that
        // proves plain display.
        card.setSlave(0, 1, QStringLiteral("<b>VZ</b>-DI16"), s);
        QCOMPARE(label(card, "sn")->textFormat(), Qt::PlainText);
        QCOMPARE(label(card, "MAC")->textFormat(), Qt::PlainText);
        QCOMPARE(text(card, "sn"), QString("<b>VZ</b>-DI16"));
    }

    void undefinedModuleInRed()
    {
        SlaveItemView card;
        // A type code the factory has no entry for still yields a module, with the device type
        // DEVICE_UNDEFINED. The module is declared after the card and so destroyed before it,
        // which the card has to survive.
        std::unique_ptr<Slave> unknown(SlaveFactory::createSlave(QStringLiteral("#0000FFFF"), 9));
        QCOMPARE(unknown->deviceType(), int(DEVICE_UNDEFINED));
        card.setSlave(0, 9, QStringLiteral("未知"), unknown.get());
        QVERIFY(label(card, "sn")->font().bold());
        QCOMPARE(style(card, "sn"), QString("color: rgb(221, 34, 34);"));
    }

    void reattachingLeavesTheOldModule()
    {
        SlaveItemView card;
        attach(card, di);
        Slave *old = card.slave();
        attach(card, dout);
        emit old->sigResetStateChanged(1);
        // The connection is queued, so without this the next check would pass even if the card
        // were still connected to the old module.
        QCoreApplication::processEvents();
        QVERIFY(!card.isResetting());
        emit card.slave()->sigResetStateChanged(1);
        QCoreApplication::processEvents(); // queued
        QVERIFY(card.isResetting());
        emit card.slave()->sigResetStateChanged(0);
        QCoreApplication::processEvents();
        QVERIFY(!card.isResetting());
    }

    void pressSelectsTheModule()
    {
        SlaveItemView card;
        attach(card, di);
        QSignalSpy clicks(&card, &SlaveItemView::sigSlaveClick);
        QTest::mousePress(&card, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        // Argument 1 of the signal is the station and argument 2 the UUID. The right button must
        // not add a second signal, as it belongs to the context menu.
        QCOMPARE(clicks[0][1].toInt(), 1);
        QCOMPARE(clicks[0][2].toByteArray(), di.uuid);
        QTest::mousePress(&card, Qt::RightButton);
        QCOMPARE(clicks.count(), 1);
    }

    void lampBlinksAndLocates()
    {
        // The locate command goes out only while the adapter polls: a bus of its own.
        bus.reset();
        // The shared bus is gone before this one is built, so pointers to its modules from earlier
        // tests are no longer valid here. Polling is left running on this bus.
        bus = std::make_unique<ViewBus>(QList<SimModule>{di, dout});
        QVERIFY(bus->loaded);
        // Runs on each way out, including a failed comparison, and gives later tests the shared
        // bus as initTestCase left it. It is declared before the card and the spy, so those are
        // destroyed before the bus they are attached to.
        auto restore = qScopeGuard([this] {
            bus.reset();
            bus = std::make_unique<ViewBus>(QList<SimModule>{di, dout, noStation});
            bus->stopPolling();
        });
        SlaveItemView card;
        attach(card, di);
        Slave *s = card.slave();
        QVERIFY(s->onBus());
        QSignalSpy requests(s, &Slave::sigLigthing);
        // Switching on lights the lamp at once, starts the 500 ms timer and sends the first
        // request with the module's UUID, without waiting for a tick.
        clickLamp(card);
        QCOMPARE(lamp(card)->styleSheet(), QString("image: url(:/image/LON.png);"));
        QVERIFY(card.isLampLit());
        QVERIFY(blink(card)->isActive());
        QCOMPARE(blink(card)->interval(), 500);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests[0][0].toByteArray(), di.uuid);
        // The engine turns it into the locate command for this module.
        QTRY_COMPARE_WITH_TIMEOUT(bus->f.sim->lampUuid(), di.uuid, 3000);

        // Called directly in place of a timer tick. The lamp goes dark on this tick and lights
        // again on the next; a request goes out with the lit half only, so at 500 ms per tick the
        // command is repeated once a second.
        card.onUpLamp();
        QCOMPARE(lamp(card)->styleSheet(), QString("image: url(:/image/LOFF.png);"));
        QCOMPARE(requests.count(), 1);
        card.onUpLamp();
        QCOMPARE(lamp(card)->styleSheet(), QString("image: url(:/image/LON.png);"));
        QCOMPARE(requests.count(), 2); // repeated every second tick

        // Another module announced by the adapter stops this card; its own UUID does not.
        card.onOFFLamp(QString::fromLatin1(di.uuid.toHex().toUpper()));
        QVERIFY(blink(card)->isActive());
        card.onOFFLamp(QString::fromLatin1(dout.uuid.toHex().toUpper()));
        QVERIFY(!blink(card)->isActive());
        QCOMPARE(lamp(card)->styleSheet(), QString("image: url(:/image/LOFF.png);"));

        clickLamp(card); // toggle was reset: lights again
        QVERIFY(blink(card)->isActive());
        // The second click ends the blinking and sends a request too, which is why the last entry
        // of the spy is looked at and not the first.
        clickLamp(card);
        QVERIFY(!blink(card)->isActive());
        QCOMPARE(requests.last()[0].toByteArray(), QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(bus->f.sim->lampUuid(), QByteArray(12, '\0'), 3000);
    }

    void lampOffTheBusStopsItself()
    {
        SlaveItemView card;
        attach(card, dout);
        Slave *s = card.slave();
        // The flag is set by hand, so the module stays loaded but counts as away from the bus.
        s->setOnBus(false);
        QSignalSpy requests(s, &Slave::sigLigthing);
        clickLamp(card);
        QCOMPARE(lamp(card)->styleSheet(), QString("image: url(:/image/LON.png);"));
        card.onUpLamp();
        QCOMPARE(lamp(card)->styleSheet(), QString("image: url(:/image/LOFF.png);"));
        // On a live module this second tick would light the lamp and send a request. Here the card
        // finds the module off the bus, leaves the lamp dark and stops the timer; no request has
        // gone out, not even for the click.
        card.onUpLamp();
        QCOMPARE(lamp(card)->styleSheet(), QString("image: url(:/image/LOFF.png);"));
        QVERIFY(!blink(card)->isActive());
        QCOMPARE(requests.count(), 0);
        s->setOnBus(true);
    }

    void forcedModuleRefusesTheLamp()
    {
        NotifyRecorder boxes;
        SlaveItemView card;
        attach(card, di);
        Slave *s = card.slave();
        // Word 6 is the forced state. It is read from the module when the click arrives, so no
        // status painting is needed first.
        s->setStatusWord(6, 1);
        QSignalSpy requests(s, &Slave::sigLigthing);
        clickLamp(card);
        // Can be cleared only after clickLamp has returned: the click reaches the card through the
        // event queue, and the word must still be set then.
        s->setStatusWord(6, 0);
        QCOMPARE(lamp(card)->styleSheet(), QString("image: url(:/image/LOFF.png);"));
        QVERIFY(!blink(card)->isActive());
        // The lamp label keeps a toggle of its own. It has to be put back after the refusal, or
        // the next click would count as switching off.
        QVERIFY(!lamp(card)->clickState());
        QCOMPARE(requests.count(), 0);
        QCOMPARE(boxes.calls.size(), 1);
        QCOMPARE(boxes.calls[0].kind, QString("about"));
        QCOMPARE(boxes.calls[0].title, QString("提示"));
        QCOMPARE(boxes.calls[0].text, QString("      强制状态不可操作！    "));
    }

    void menuEntries_data()
    {
        QTest::addColumn<int>("which"); // 0 di, 1 station 0
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("forced");
        QTest::addColumn<QStringList>("entries"); // empty: no menu
        // The entries are module reset, fault codes and batch configuration, in that order.
        // Station 0 blocks the first and the last, and the forced state blocks the batch only.
        QTest::newRow("online module") << 0 << false << 1 << 0
                                       << QStringList{"从站复位=1", "查看故障码=1", "批量下发配置...=1"};
        QTest::newRow("no station") << 1 << false << 1 << 0
                                    << QStringList{"从站复位=0", "查看故障码=1", "批量下发配置...=0"};
        QTest::newRow("forced") << 0 << false << 1 << 1
                                << QStringList{"从站复位=1", "查看故障码=1", "批量下发配置...=0"};
        QTest::newRow("offline") << 0 << false << 0 << 0 << QStringList();
        // A manual adapter's modules cannot be reset (the engine refuses it) nor take a batch.
        QTest::newRow("manual adapter") << 0 << true << 1 << 0
                                        << QStringList{"从站复位=0", "查看故障码=1", "批量下发配置...=0"};
        // An offline module normally gets no menu at all. With a manual adapter the menu still
        // opens, so that the fault codes can be viewed, and looks the same as for an online
        // module.
        QTest::newRow("manual adapter, offline") << 0 << true << 0 << 0
                                                 << QStringList{"从站复位=0", "查看故障码=1", "批量下发配置...=0"};
    }
    void menuEntries()
    {
        QFETCH(int, which);
        QFETCH(bool, manual);
        QFETCH(int, online);
        QFETCH(int, forced);
        QFETCH(QStringList, entries);
        SlaveItemView card;
        attach(card, which ? noStation : di);
        card.setManualAdapter(manual ? 1 : 0);
        Slave *s = card.slave();
        s->setStatusWord(1, online);
        s->setStatusWord(6, forced);
        // The card builds its menu while the signal is being emitted, so the two status words can
        // be put back on the next lines without changing the entries checked below.
        emit card.customContextMenuRequested(QPoint());
        s->setStatusWord(1, 1);
        s->setStatusWord(6, 0);
        if (entries.isEmpty()) {
            QVERIFY(!card.contextMenu());
            return;
        }
        QVERIFY(card.contextMenu());
        QCOMPARE(enabledEntries(card.contextMenu()), entries);
        QCOMPARE(card.contextMenu()->actions()[0]->icon().isNull(), false);
        card.contextMenu()->close();
    }

    void noMenuWhileAResetRuns()
    {
        SlaveItemView card;
        attach(card, di);
        const auto token = bus->f.adapter->resetBusyToken();
        // The token belongs to the adapter and not to this card, so a reset running for one module
        // blocks the menu of another. It is cleared before the check so that a failure does not
        // block the menus of later tests.
        token->storeRelease(1);
        emit card.customContextMenuRequested(QPoint());
        token->storeRelease(0);
        QVERIFY(!card.contextMenu());
    }

    void menuClosesWhenTheModuleGoesOffline()
    {
        SlaveItemView card;
        attach(card, di);
        emit card.customContextMenuRequested(QPoint());
        // A guarded pointer, since closing may delete the menu; the last check accepts a deleted
        // menu as well as a hidden one.
        QPointer<QMenu> menu = card.contextMenu();
        QVERIFY(menu);
        // Waits for the menu to be on screen first. Without this the check at the end could pass
        // for a menu that had never opened.
        QTRY_VERIFY(menu->isVisible());
        card.setSlaveStatus(words({0}), 0);
        QTRY_VERIFY(!menu || !menu->isVisible());
    }

    void batchEntryNamesTheModule()
    {
        SlaveItemView card;
        attach(card, di);
        QSignalSpy batch(&card, &SlaveItemView::sigBatchConfigRequested);
        emit card.customContextMenuRequested(QPoint());
        // Index 2 is the batch entry in the order menuEntries checks. trigger() does nothing on a
        // disabled action, so the module must have a station, be unforced and sit on an adapter
        // that is not manual.
        card.contextMenu()->actions()[2]->trigger();
        QCOMPARE(batch.count(), 1);
        QCOMPARE(batch[0][0].value<Slave *>(), card.slave());
    }

    void resetRunsThroughTheEngine()
    {
        SlaveItemView card;
        attach(card, dout);
        card.setSlaveStatus(words({1}), 0);
        // The simulator keeps its received frames, so the search below starts at this count and
        // leaves out what was sent while the bus was loading.
        const int mark = bus->f.sim->framesReceived().size();
        emit card.customContextMenuRequested(QPoint());
        card.contextMenu()->actions()[0]->trigger();
        // The card changes as soon as the entry is chosen, before any answer from the bus.
        QCOMPARE(text(card, "action"), QString("复位中"));
        QVERIFY(card.isResetting());
        // The reset frame reaches the firmware with the module's UUID.
        QTRY_VERIFY_WITH_TIMEOUT(!framesWith(*bus->f.sim, CmdUuidConfig, mark).isEmpty(), 3000);
        // In the frame the 12 UUID bytes start at offset 6.
        QCOMPARE(framesWith(*bus->f.sim, CmdUuidConfig, mark).first().mid(6, 12), dout.uuid);
        // The host shows the reset module, then lets the engine finish the reset.
        QTRY_VERIFY_WITH_TIMEOUT(bus->f.recorder->count(MSG_SLAVE_LIST_CHANGED) > 0, 3000);
        // The test plays the host here: the card stays in the resetting state until the engine
        // gets this confirmation. The slot is called by its name as a string, so renaming it would
        // show only at run time.
        QMetaObject::invokeMethod(bus->f.adapter, "onSlaveResetUiCommitted", Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(!card.isResetting(), 3000);
        QVERIFY(text(card, "action") != QString("复位中"));
    }

    void doubleClickOpensOneIoTestWindow()
    {
        NotifyRecorder boxes;
        SlaveItemView card;
        attach(card, di);
        card.setSlaveStatus(words({1}), 0);
        // Taken as a base because the count covers the windows of the whole process, not just this
        // card's.
        const int before = IoTestWindows::openCount();
        QTest::mouseDClick(&card, Qt::LeftButton);
        QCOMPARE(IoTestWindows::openCount(), before + 1);
        SettingRegisterData *w = IoTestWindows::find(bus->f.adapter, di.uuid);
        QVERIFY(w);
        QVERIFY(w->windowTitle().startsWith(bus->f.adapter->displayName()));
        QVERIFY(w->windowTitle().contains(QStringLiteral("站号:1  类型:")));
        // The window is looked up by adapter and UUID, so a second double-click finds the open one
        // and the count stays at before + 1.
        QTest::mouseDClick(&card, Qt::LeftButton);
        QCOMPARE(IoTestWindows::openCount(), before + 1);
        QVERIFY(boxes.calls.isEmpty());

        // A module that leaves the bus takes its window with it.
        card.setSlaveStatus(words({0}), 0);
        QVERIFY(!IoTestWindows::find(bus->f.adapter, di.uuid));
        QCOMPARE(IoTestWindows::openCount(), before);
        // Closing takes the window off the list at once but leaves the object to a deferred
        // delete, which is carried out here so that it does not reach into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void doubleClickRefusals()
    {
        NotifyRecorder boxes;
        SlaveItemView empty;
        // A card that was never given a module warns instead of opening a window.
        QTest::mouseDClick(&empty, Qt::LeftButton);
        QCOMPARE(boxes.calls.size(), 1);
        QCOMPARE(boxes.calls[0].title, QString("警告"));
        QCOMPARE(boxes.calls[0].text, QString("站点数据异常!"));

        SlaveItemView card;
        attach(card, di);
        // The refusal follows word 1 of the module itself; the card has not been painted offline.
        // The word is set back right after the double-click, before the comparisons.
        card.slave()->setStatusWord(1, 0);
        QTest::mouseDClick(&card, Qt::LeftButton);
        card.slave()->setStatusWord(1, 1);
        QCOMPARE(boxes.calls.size(), 2);
        QCOMPARE(boxes.calls[1].title, QString("提示"));
        QCOMPARE(boxes.calls[1].text, QString("站点不存在，不可操作!"));
        QVERIFY(!IoTestWindows::find(bus->f.adapter, di.uuid));
    }

    void faultIconOpensTheFaultView()
    {
        SlaveItemView card;
        attach(card, di);
        Slave *s = card.slave();
        // Word 7 is the one the fault view shows as mPower. It is cleared again before the view is
        // read, so the 异常 expected below is the value taken when the view opened.
        s->setStatusWord(7, 1);
        QTest::mouseClick(card.findChild<MyLabel *>("errCodeImage"), Qt::LeftButton);
        QCoreApplication::processEvents();
        s->setStatusWord(7, 0);
        FaultView *view = nullptr;
        // The card gives no access to the view it opens, so it is searched for among the top-level
        // windows.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<FaultView *>(w))
                view = f;
        QVERIFY(view);
        QCOMPARE(view->toolTip(), QStringLiteral("从站故障：%1").arg(s->modelName()));
        QCOMPARE(view->findChild<QLabel *>("mPower")->text(), QString("异常"));
        QVERIFY(view->testAttribute(Qt::WA_DeleteOnClose));
        view->close();
        // close() only schedules the deletion. Carrying it out now keeps this view from being
        // found by a later search through the top-level windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A status refresh of a page paints the cards in the list's viewport; a card out of view keeps
    // what it showed until it is brought into view, by scrolling the list or showing its page, and
    // then shows the newest status.
    void cardsOutOfViewPaintWhenSeen_data()
    {
        QTest::addColumn<int>("how"); // 0 scroll the page's list, 1 show the page's tab, 2 scroll area
        QTest::newRow("list scrolled") << 0;
        QTest::newRow("page shown") << 1;
        QTest::newRow("other container scrolled") << 2;
    }
    void cardsOutOfViewPaintWhenSeen()
    {
        QFETCH(int, how);
        // More cards than a window of 553 pixels in height can show, so the last one starts out of
        // view.
        const int count = 30;
        auto modules = looseModules(count);
        QTabWidget tabs;
        auto *page = new SlaveMainWindow;
        QScrollArea *area = nullptr;
        std::vector<SlaveItemView *> cards;
        // The third case puts the cards into a plain scroll area without SlaveMainWindow, to show
        // that holding back a painting is done by the card and not by the page's list.
        if (how == 2) {
            area = new QScrollArea;
            auto *list = new QWidget;
            auto *layout = new QVBoxLayout(list);
            for (auto &m : modules) {
                auto *card = new SlaveItemView;
                card->setSlave(0, m->stationNumber(), m->modelName(), m.get());
                card->setSlaveStatus(m->statusWords(), 0);
                layout->addWidget(card);
                cards.push_back(card);
            }
            area->setWidget(list);
            area->setWidgetResizable(true);
            tabs.addTab(area, QStringLiteral("a"));
            // The page was never added to the tabs and so has no owner. The null pointer also
            // tells the code below to update the cards directly.
            delete page;
            page = nullptr;
        } else {
            tabs.addTab(page, QStringLiteral("page"));
            for (int i = 0; i < count; ++i) {
                Slave *m = modules[size_t(i)].get();
                page->addSlaveItem(i, m->stationNumber(), m->modelName(), m->statusWords(), m, nullptr, 0);
                cards.push_back(page->findSlaveItemView(m));
            }
        }
        auto *other = new QWidget;
        tabs.addTab(other, QStringLiteral("other"));
        tabs.resize(1045, 553);
        tabs.show();
        // What is in view is settled only once the window is on screen and laid out, so the
        // statuses to be held back are sent after this.
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QCoreApplication::processEvents();
        // The card brought into view: the last one of a list scrolled to its end, the first one of
        // a page shown again.
        SlaveItemView *seen = how == 1 ? cards.front() : cards.back();
        Slave *seenModule = how == 1 ? modules.front().get() : modules.back().get();
        QCOMPARE(text(*seen, "errCodeValue"), QString("无"));
        // With another tab in front even the first card, at the top of its list, is out of view,
        // so that is the one followed in this case.
        if (how == 1) {
            tabs.setCurrentWidget(other);
            QCoreApplication::processEvents();
        }

        // Each module turns online with a fault, which changes both the state and the fault row. A
        // card still showing 无 afterwards has therefore not been painted.
        for (auto &m : modules) {
            m->setStatusWord(1, 1);
            m->setStatusWord(5, 1);
        }
        for (size_t i = 0; i < cards.size(); ++i) {
            if (page)
                page->updateSlaveItem(modules[i].get());
            else
                cards[i]->setSlaveStatus(modules[i]->statusWords(), 0);
        }
        QCoreApplication::processEvents();
        // The counter-check for the two scrolling cases: the first card is in the viewport, so it
        // has to be painted straight away and hold nothing back.
        if (how != 1) {
            QCOMPARE(text(*cards.front(), "errCodeValue"), QString("存在"));
            QVERIFY(!cards.front()->isPaintPending());
        }
        QVERIFY(seen->isPaintPending());
        QCOMPARE(text(*seen, "errCodeValue"), QString("无"));
        QCOMPARE(seen->findChild<QWidget *>("errCodeImage")->styleSheet(), QString());

        // A later status wins over the one held back.
        seenModule->setStatusWord(2, 1);
        if (page)
            page->updateSlaveItem(seenModule);
        else
            seen->setSlaveStatus(seenModule->statusWords(), 0);

        if (how == 0) {
            auto *table = page->findChild<QTableWidget *>("tableWidget");
            table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
        } else if (how == 1) {
            tabs.setCurrentWidget(page);
        } else {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        }
        // The card paints when the event loop brings it into view, so the test waits for the
        // held-back painting instead of checking right after scrolling.
        QTRY_VERIFY(!seen->isPaintPending());
        QCOMPARE(text(*seen, "errCodeValue"), QString("存在"));
        QCOMPARE(seen->findChild<QWidget *>("errCodeImage")->styleSheet(),
                 QString("image: url(:/image/abnormal.png);"));
        QCOMPARE(text(*seen, "commValue"), QString("异常"));
        QCOMPARE(text(*seen, "action"), QString("在线"));
        // Cards that stay out of view are still not painted.
        if (how == 1)
            QVERIFY(cards.back()->isPaintPending());
    }

    // Only the cards near the list's viewport are shown: a card far out of view stays hidden
    // through the list's layout passes and page switches, and every card the viewport reaches is
    // shown, whether it comes there by scrolling, by the viewport growing or by rows going above.
    void cardsFarOutOfViewStayHidden()
    {
        const int count = 60;
        auto modules = looseModules(count);
        QTabWidget tabs;
        auto *page = new SlaveMainWindow;
        tabs.addTab(page, QStringLiteral("page"));
        auto *other = new QWidget;
        tabs.addTab(other, QStringLiteral("other"));
        // Rebuilds the list with the modules from the given index to the end. The page is told the
        // new list first, then gets each module at its row, and the last call gives the number of
        // rows. fill(55) leaves five rows, with module 55 in row 0.
        const auto fill = [&](int from) {
            QList<Slave *> list;
            for (int i = from; i < count; ++i)
                list << modules[size_t(i)].get();
            page->beginSlaveList(list);
            for (int i = from; i < count; ++i) {
                Slave *m = modules[size_t(i)].get();
                page->addSlaveItem(i - from, m->stationNumber(), m->modelName(), m->statusWords(), m, nullptr, 0);
            }
            page->endSlaveList(count - from);
        };
        fill(0);
        tabs.resize(1045, 553);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QCoreApplication::processEvents();
        auto *table = page->findChild<QTableWidget *>("tableWidget");
        const auto card = [table](int row) { return qobject_cast<SlaveItemView *>(table->cellWidget(row, 0)); };
        // Works in one direction: a row that touches the viewport must have a visible card, but a
        // visible card outside it is no failure, since cards near the viewport are shown as well.
        // shownCards sets the limit for those.
        const auto seenRowsShown = [&] {
            const QRect view = table->viewport()->rect();
            for (int row = 0; row < table->rowCount(); ++row)
                if (table->visualRect(table->model()->index(row, 0)).intersects(view) && !card(row)->isVisible())
                    return false;
            return true;
        };
        const auto shownCards = [&] {
            int n = 0;
            for (int row = 0; row < table->rowCount(); ++row)
                n += card(row)->isVisible() ? 1 : 0;
            return n;
        };
        QVERIFY(seenRowsShown());
        QVERIFY(card(0)->isVisible());
        QVERIFY(!card(count - 1)->isVisible());
        QVERIFY(card(count - 1)->isParked());
        // Fewer than 30 of the 60 cards may be visible; this would catch a list that simply shows
        // them all.
        QVERIFY(shownCards() < count / 2);
        // A tab switch turns the updates of every widget of the tab widget off and on: the far
        // cards are left out of it, the cards in view are not.
        QVERIFY(!card(count - 1)->updatesEnabled());
        QVERIFY(card(0)->updatesEnabled());

        // A layout pass of the list and a page switch there and back leave it hidden.
        table->doItemsLayout();
        QCoreApplication::processEvents();
        QVERIFY(!card(count - 1)->isVisible());
        tabs.setCurrentWidget(other);
        QCoreApplication::processEvents();
        tabs.setCurrentWidget(page);
        QCoreApplication::processEvents();
        QVERIFY(!card(count - 1)->isVisible());
        QVERIFY(!card(count - 1)->updatesEnabled());
        QVERIFY(card(0)->updatesEnabled());
        QVERIFY(seenRowsShown());

        // Scrolled to the end: the last card is shown and painted with the newest status.
        modules.back()->setStatusWord(1, 1);
        modules.back()->setStatusWord(5, 1);
        page->updateSlaveItem(modules.back().get());
        table->scrollToBottom();
        QCoreApplication::processEvents();
        QVERIFY(card(count - 1)->isVisible());
        QTRY_VERIFY(!card(count - 1)->isPaintPending());
        QCOMPARE(text(*card(count - 1), "errCodeValue"), QString("存在"));
        QVERIFY(card(count - 1)->updatesEnabled());
        // Parking works both ways: the first card, visible until now, is hidden and has its
        // updates turned off once the list stands at its end.
        QVERIFY(!card(0)->isVisible());
        QVERIFY(!card(0)->updatesEnabled());
        QVERIFY(seenRowsShown());

        // Back at the top, the rows above the far cards go: those come into view and are shown.
        table->scrollToTop();
        QCoreApplication::processEvents();
        // Module 57 of 60, well below the viewport. The pointer is kept to recognise the same card
        // after the list is rebuilt.
        SlaveItemView *far = card(count - 3);
        QVERIFY(!far->isVisible());
        // Starts at module 55, so module 57 moves to row 57 - 55 = 2. The page must keep its card
        // instead of making a new one, and must show it although nothing was scrolled.
        fill(count - 5);
        QCoreApplication::processEvents();
        QCOMPARE(card(2), far);
        QVERIFY(far->isVisible());
        QVERIFY(seenRowsShown());

        // A taller window shows the cards its viewport now reaches.
        fill(0);
        QCoreApplication::processEvents();
        // The list is back at 60 rows, and only the height changes, so the newly reached cards
        // have to be shown by the resize alone.
        tabs.resize(1045, 2400);
        QCoreApplication::processEvents();
        QTRY_VERIFY(seenRowsShown());
    }

    // A card out of view that goes through paintings, the configuring state and a reset ends with
    // the look a card painted at every call has.
    void heldBackPaintingEndsAsPaintedAtOnce()
    {
        auto modules = looseModules(30);
        Slave *target = modules.back().get();
        target->setStationNumber(9);
        SlaveMainWindow page;
        for (int i = 0; i < 30; ++i) {
            Slave *m = modules[size_t(i)].get();
            page.addSlaveItem(i, m->stationNumber(), m->modelName(), m->statusWords(), m, nullptr, 0);
        }
        page.resize(1045, 553);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SlaveItemView *late = page.findSlaveItemView(target);
        // The reference card. It sits in no list and is never shown, and so paints at each call,
        // while the card of the last row holds its paintings back.
        SlaveItemView now;
        now.setSlave(0, 0, target->modelName(), target);
        now.setSlaveStatus(target->statusWords(), 0);
        // addSlaveItem gave this card station 9 as its argument, so it is set again with the same
        // arguments as the reference card; both then start from the same state.
        late->setSlave(0, 0, target->modelName(), target);
        late->setSlaveStatus(target->statusWords(), 0);
        // Applies one step to both cards, so their histories cannot drift apart; steps added to
        // this test belong in here.
        auto both = [&](const std::function<void(SlaveItemView &)> &step) {
            step(now);
            step(*late);
        };
        both([](SlaveItemView &c) { c.setSlaveStatus(words({1, 0, 1, 1, 0}), 0); }); // station emphasis: bold
        both([](SlaveItemView &c) { c.setSlaveStatus(words({1, 1, 0, 0, 1}), 1); }); // configured mark
        both([](SlaveItemView &c) { c.setConfiguring(true); });
        // Arrives while configuring and the next step leaves that state, so the held-back card
        // must keep track of the saved state as well as of the newest words.
        both([](SlaveItemView &c) { c.setSlaveStatus(words({0, 0, 0, 0, 0}), 0); });
        both([](SlaveItemView &c) { c.setConfiguring(false); });
        both([](SlaveItemView &c) { c.showResetting(); });
        // The last status comes during the reset: the animation has to stay, while the fault row
        // takes the new value.
        both([](SlaveItemView &c) { c.setSlaveStatus(words({1, 0, 0, 0, 1}), 0); });
        QVERIFY(late->isPaintPending());
        // The two must differ at this point. If they were equal already, the comparison after
        // scrolling would prove nothing about the catch-up.
        QVERIFY(look(now) != look(*late));
        auto *table = page.findChild<QTableWidget *>("tableWidget");
        table->scrollToBottom();
        QTRY_VERIFY(!late->isPaintPending());
        QCOMPARE(look(*late), look(now));
        // Both cards leave the reset by reading the same module. The list card is in view now, so
        // this also checks that it paints normally after catching up.
        both([](SlaveItemView &c) { c.restoreState(); });
        QCOMPARE(look(*late), look(now));
    }
};

// Supplies a main() that creates the application object and runs the class. The class is declared
// in this source file, so its moc output has to be included after it.
QTEST_MAIN(tst_SlaveItemView)
#include "tst_slaveitemview.moc"
