/*
 * Drives the window through its child widgets, found by object name, and checks the results in
 * three places: the module's output items, the signals the module emits, and the registry of open
 * windows. One simulated bus is shared by the tests, and cleanup() puts the output module back to
 * a known state after each of them. Most running light tests call onLoopSendData() themselves, so
 * each tick can be checked without waiting for the timer. The engine test needs live polling and
 * therefore swaps in its own bus, then rebuilds the shared one.
 */
#include "ViewBus.h"

#include "views/iotest/IoTestWindows.h"
#include "views/iotest/SettingRegisterData.h"
#include "widgets/QCheckBoxRefresh.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QScopeGuard>
#include <QTimer>

// The IO test window on modules read by the engine from a simulated bus: the tables, the running
// light (which channel each tick switches, the interval it keeps, the faulty-input list), output
// edits that are refused and put back, and the registry of open windows.
Q_DECLARE_METATYPE(SimModule)

namespace {
// Modules that share a bus have areas that follow each other. Inputs: di has bits 0 to 15, dido 16
// to 23, dio4 24 to 27; outputs: dout has 0 to 15, then dido and dio4 as for inputs. ai starts at
// input bit 16 like dido, so the two are not put on one bus.
const SimModule di = busModule(1, CodeDI16, 1, area(0, 16));
const SimModule dout = busModule(2, CodeDO16, 2, 0, area(0, 16));
const SimModule ai = busModule(3, CodeAI4, 3, area(16, 4)); // 4 x 16 bits from input bit 16
// 16 channels in their descriptions, 8 of them inputs and 8 outputs; the DIO8 set to 4 and 4.
const SimModule dido = busModule(4, CodeDIDO8, 4, area(16, 8), area(16, 8));
const SimModule dio4 = busModule(5, CodeDIO8, 5, area(24, 4), area(24, 4));

// Reads the stored values of the module's TXPDO items in order. This covers each described item,
// which can be more than the channels the module is set to use. Without groups or without a TXPDO
// group the list is empty.
QList<int> outputs(Slave *s)
{
    QList<int> out;
    s->inspectGroups([&](const Slave::ItemGroups *g) {
        if (const ItemsInfo *tx = g ? g->value(QStringLiteral("TXPDO")) : nullptr)
            for (const ItemInfo *item : tx->items)
                out << ZarnBase::valueToInt(item->value);
    });
    return out;
}

// The pattern a tick at `position` leaves for n channels.
QList<int> expected(int position, int n)
{
    // For n = 4, position 1 gives 0 1 0 0. Position 4 matches no channel and is not above n, so it
    // gives all zeros; positions 5 and 6 are above n and give all ones.
    QList<int> out;
    for (int i = 0; i < n; ++i)
        out << ((i == position || position > n) ? 1 : 0);
    return out;
}

// The names come from the form: lineEdit holds the interval in ms, lineEdit_2 the loop count,
// lineEdit_3 the station that is read back, and lineEdit_4 the resulting list of faulty inputs.
QLineEdit *field(SettingRegisterData *w, const char *name) { return w->findChild<QLineEdit *>(name); }
QPushButton *button(SettingRegisterData *w) { return w->findChild<QPushButton *>("looppushButton"); }
QTimer *loopTimer(SettingRegisterData *w) { return w->findChild<QTimer *>("loopTimer"); }
// The table of a group, found by its tab's title.
QTableWidget *table(SettingRegisterData *w, const QString &group)
{
    auto *tabs = w->findChild<QTabWidget *>("tabWidget");
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == group)
            return qobject_cast<QTableWidget *>(tabs->widget(i));
    return nullptr;
}
QCheckBox *outputSwitch(SettingRegisterData *w, int row)
{
    // Column 3 is the value column. A cell that holds some other widget, or none, gives null
    // instead of a switch.
    auto *cell = qobject_cast<QCheckBoxRefresh *>(table(w, "TXPDO")->cellWidget(row, 3));
    return cell ? cell->findChild<QCheckBox *>("checkBox") : nullptr;
}
} // namespace

class tst_SettingRegisterData : public QObject
{
    Q_OBJECT

    std::unique_ptr<ViewBus> bus;
    // Becomes null when the window is destroyed, which is how the tests tell a closed window from
    // a deleted one.
    QPointer<SettingRegisterData> window;

    SettingRegisterData *open(const SimModule &m)
    {
        window = IoTestWindows::open(bus->f.adapter, bus->module(m));
        return window;
    }

private slots:
    void initTestCase()
    {
        bus = std::make_unique<ViewBus>(QList<SimModule>{di, dout, dido, dio4});
        QVERIFY(bus->loaded);
        bus->stopPolling();
    }
    // close() only schedules the deletion, so the event is sent here and the window must be gone
    // before the module is reset. The resets undo what tests leave behind: outputs switched on by
    // the running light, word 1 at 0 (offline) and word 6 at 1 (force mode).
    void cleanup()
    {
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        bus->module(dout)->clearOutputData();
        bus->module(dout)->setStatusWord(1, 1);
        bus->module(dout)->setStatusWord(6, 0);
    }
    void cleanupTestCase() { bus.reset(); }

    void tablesFromTheModule()
    {
        SettingRegisterData *w = open(dout);
        QVERIFY(w);
        auto *tabs = w->findChild<QTabWidget *>("tabWidget");
        QCOMPARE(tabs->count(), 1); // an output module has no input group
        QTableWidget *out = table(w, "TXPDO");
        QVERIFY(out);
        QCOMPARE(out->rowCount(), outputs(bus->module(dout)).size());
        QCOMPARE(out->horizontalHeaderItem(3)->text(), QString("值"));
        QCOMPARE(out->item(0, 1)->text(), QString("[0]"));
        QVERIFY(outputSwitch(w, 0));
        // isVisibleTo() asks whether the box would be visible once the window is shown, so the
        // check does not depend on the window being on screen.
        QVERIFY(w->findChild<QWidget *>("groupBox")->isVisibleTo(w));
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void runningLightOrder()
    {
        SettingRegisterData *w = open(dout);
        Slave *s = bus->module(dout);
        const int n = outputs(s).size();
        QVERIFY(n >= 8);
        field(w, "lineEdit_2")->setText("2");
        field(w, "lineEdit_3")->setText("1");
        // What the module hears, in order: send the outputs, then read back station 1.
        QStringList heard;
        connect(s, &Slave::sigSetWriteIO, w, [&] { heard << "write"; });
        connect(s, &Slave::sigReadChannel, w,
                [&](int sid, int share, int ch) { heard << QStringLiteral("read %1 %2 %3").arg(sid).arg(share).arg(ch); });

        QTest::mouseClick(button(w), Qt::LeftButton);
        QVERIFY(w->isLooping());
        QCOMPARE(button(w)->text(), QString("结束"));
        QCOMPARE(outputs(s), expected(0, n));
        // The tick's own request, then the start's: the first interval is not counted.
        QCOMPARE(heard, QStringList({"write", "read 1 1 0", "write", "read 1 0 1"}));
        heard.clear();

        // One loop has n + 3 ticks, the first of them done by the click. With 16 channels the
        // positions run from 0 to 18: a single channel on at 0 to 15, all off at 16, all on at 17
        // and 18. The last tick asks for channel -1 instead of its position.
        for (int position = 1; position <= n + 2; ++position) {
            w->onLoopSendData();
            QCOMPARE(outputs(s), expected(position, n));
            QCOMPARE(heard.last(), QStringLiteral("read 1 1 %1").arg(position == n + 2 ? -1 : position));
        }
        QVERIFY(w->isLooping());
        // The second loop starts again at channel 0.
        w->onLoopSendData();
        QCOMPARE(outputs(s), expected(0, n));
        for (int position = 1; position <= n + 2; ++position)
            w->onLoopSendData();
        QVERIFY(!w->isLooping());
        QCOMPARE(button(w)->text(), QString("开始"));
        QCOMPARE(outputs(s), QList<int>(expected(n + 1, n))); // all on at the end
        // Stopping sends the outputs once more and then a request with share 0. In such requests
        // the last number is 1 at the start and 0 at the stop; the ticks use share 1 and put their
        // position there.
        QCOMPARE(heard.mid(heard.size() - 2), QStringList({"write", "read 1 0 0"}));
        QVERIFY(!loopTimer(w)->isActive());
    }

    void runningLightRunsOnItsTimer()
    {
        SettingRegisterData *w = open(dout);
        QSignalSpy requests(w, &SettingRegisterData::sigSlaveDataTest);
        field(w, "lineEdit_2")->setText("1");
        QTest::mouseClick(button(w), Qt::LeftButton);
        // Both requests come from the click: the first tick's and the start's.
        QCOMPARE(requests.count(), 2);
        QCOMPARE(loopTimer(w)->interval(), 500);
        // The third request can only come from the timer; 2000 ms leaves room for four intervals.
        QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 3, 2000);
        // The third argument of the signal is the position, and the timer's first tick is at 1
        // because the click used 0.
        QCOMPARE(requests.last()[2].toInt(), 1);
        QTest::mouseClick(button(w), Qt::LeftButton); // stop
        QVERIFY(!w->isLooping());
        QVERIFY(!loopTimer(w)->isActive());
    }

    void intervalNeverBelowTheMinimum()
    {
        NotifyRecorder boxes;
        SettingRegisterData *w = open(dout);
        field(w, "lineEdit_2")->setText("3");
        // One below the limit of 500, which is itself accepted further down.
        field(w, "lineEdit")->setText("499");
        QTest::mouseClick(button(w), Qt::LeftButton);
        QVERIFY(!w->isLooping());
        QCOMPARE(boxes.texts("about"), QStringList{"时间间隔不可小于500ms"});
        // Text that is no number does not start the test either.
        field(w, "lineEdit")->setText("abc");
        QTest::mouseClick(button(w), Qt::LeftButton);
        QVERIFY(!w->isLooping());

        field(w, "lineEdit")->setText("500");
        QTest::mouseClick(button(w), Qt::LeftButton);
        QVERIFY(w->isLooping());
        QCOMPARE(loopTimer(w)->interval(), 500);

        // A tick reads the field but keeps the interval in use when the field is too small.
        field(w, "lineEdit")->setText("0");
        w->onLoopSendData();
        QCOMPARE(loopTimer(w)->interval(), 500);
        // A large enough value is taken over by the next tick without a restart: 800 replaces 500.
        // The refused 300 below then has to leave 800 in place.
        field(w, "lineEdit")->setText("800");
        w->onLoopSendData();
        QCOMPARE(loopTimer(w)->interval(), 800);

        // Enter applies a valid interval at once and refuses a small one.
        boxes.clear();
        field(w, "lineEdit")->setText("300");
        QTest::keyClick(field(w, "lineEdit"), Qt::Key_Return);
        QCOMPARE(boxes.texts("about"), QStringList{"时间间隔不可小于500ms"});
        QCOMPARE(w->intervalMs(), 800);
        field(w, "lineEdit")->setText("700");
        QTest::keyClick(field(w, "lineEdit"), Qt::Key_Return);
        QCOMPARE(loopTimer(w)->interval(), 700);
        QVERIFY(loopTimer(w)->isActive());

        // An invalid field while running shows the message and the test keeps running.
        field(w, "lineEdit")->setText("100");
        // While the test runs, this button normally stops it. The interval is checked before that,
        // so with 100 in the field the click does not stop the test.
        QTest::mouseClick(button(w), Qt::LeftButton);
        QVERIFY(w->isLooping());
    }

    void loopCountMustBePositive()
    {
        NotifyRecorder boxes;
        SettingRegisterData *w = open(dout);
        // Zero is refused as well, so the smallest count that starts the test is 1.
        field(w, "lineEdit_2")->setText("0");
        QTest::mouseClick(button(w), Qt::LeftButton);
        QVERIFY(!w->isLooping());
        QCOMPARE(boxes.texts("about"), QStringList{"循环次数不可小于零!"});
        QCOMPARE(boxes.calls[0].title, QString("警告"));
    }

    void faultyInputList()
    {
        SettingRegisterData *w = open(dout);
        Slave *s = bus->module(dout);
        const int n = outputs(s).size();
        const int counters = w->readBackCounts().size();
        QCOMPARE(counters, s->channelCount());
        field(w, "lineEdit_2")->setText("1");
        field(w, "lineEdit_3")->setText("1");
        QTest::mouseClick(button(w), Qt::LeftButton);

        // Two reports per loop make a channel sound (2 x loop count).
        QByteArray all(counters, '\1');
        // Sent after a full report, this one leaves channel 3 and the last channel at 1, while the
        // others reach 2.
        QByteArray missing = all;
        missing[3] = 0;
        missing[counters - 1] = 0;
        emit s->sigShareChannel2(all, 1);
        emit s->sigShareChannel2(missing, 1);
        // Another station and bytes beyond the counters change nothing.
        emit s->sigShareChannel2(QByteArray(counters, '\5'), 9);
        emit s->sigShareChannel2(QByteArray(counters, '\0') + QByteArray(4, '\7'), 1);
        // A report byte is signed: 0xFF takes one back.
        QByteArray back(counters, '\0');
        back[5] = char(-1);
        emit s->sigShareChannel2(back, 1);
        // Channel 0 counts 1 + 1 = 2. Channel 3 counts 1 + 0 = 1. Channel 5 counts 1 + 1 - 1 = 1.
        // The reports from station 9 and the four surplus bytes leave no trace in these sums.
        QCOMPARE(w->readBackCounts()[0], 2);
        QCOMPARE(w->readBackCounts()[3], 1);
        QCOMPARE(w->readBackCounts()[5], 1);

        for (int position = 1; position <= n + 2; ++position)
            w->onLoopSendData();
        QVERIFY(!w->isLooping());
        // One loop asks for a count of 2, so the channels at 1 are listed. With 16 counters the
        // text is "3 5 15 ", as each number is followed by a space, the last one too.
        QCOMPARE(field(w, "lineEdit_4")->text(), QStringLiteral("3 5 %1 ").arg(counters - 1));
        QCOMPARE(w->readBackCounts(), QVector<int>(counters, 0).toList());
        // The next start clears the list.
        QTest::mouseClick(button(w), Qt::LeftButton);
        QCOMPARE(field(w, "lineEdit_4")->text(), QString());
    }

    void faultyInputListNamesEachMissingChannel()
    {
        SettingRegisterData *w = open(dout);
        Slave *s = bus->module(dout);
        const int n = outputs(s).size();
        const int counters = w->readBackCounts().size();
        field(w, "lineEdit_2")->setText("1");
        field(w, "lineEdit_3")->setText("1");
        QTest::mouseClick(button(w), Qt::LeftButton);
        QByteArray once(counters, '\1');
        emit s->sigShareChannel2(once, 1);
        // The same array is sent again with two bytes cleared, so the channels left at 1 include
        // the very first, which has to be named like any other.
        once[0] = 0;
        once[3] = 0;
        emit s->sigShareChannel2(once, 1); // channels 0 and 3 reach 1 = 2 x 1 - 1
        for (int position = 1; position <= n + 2; ++position)
            w->onLoopSendData();
        QCOMPARE(field(w, "lineEdit_4")->text(), QString("0 3 "));
    }

    void runningLightKeepsToTheModulesChannels_data()
    {
        QTest::addColumn<SimModule>("module");
        QTest::addColumn<int>("channels");
        QTest::newRow("DIDO8 of 16 described channels") << dido << 8;
        QTest::newRow("DIO8 set to 4 channels") << dio4 << 4;
    }

    void runningLightKeepsToTheModulesChannels()
    {
        QFETCH(SimModule, module);
        QFETCH(int, channels);
        SettingRegisterData *w = open(module);
        Slave *s = bus->module(module);
        // The module describes more items than it uses; without that surplus the test could not
        // tell the two numbers apart.
        QVERIFY(s->channelCount() > channels);
        QCOMPARE(w->readBackCounts().size(), channels);
        field(w, "lineEdit_2")->setText("1");
        field(w, "lineEdit_3")->setText(QString::number(module.station));
        QTest::mouseClick(button(w), Qt::LeftButton);
        // Every own channel answers twice; the module reports bytes for every input item it has.
        const QByteArray answers = QByteArray(channels, '\1') + QByteArray(8, '\0');
        // Two reports meet the count for one loop. The eight zero bytes at the end belong to no
        // channel in use; if they were counted, their channels would stay below 2 and turn up in
        // the faulty list.
        emit s->sigShareChannel2(answers, module.station);
        emit s->sigShareChannel2(answers, module.station);
        bool othersStayedOff = true;
        // The loop length has to follow the channels in use. With 8 channels the test ends after
        // position 10; if the 16 described items were counted it would still be running then.
        for (int position = 1; position <= channels + 2; ++position) {
            w->onLoopSendData();
            const QList<int> values = outputs(s);
            for (int i = channels; i < values.size(); ++i)
                othersStayedOff = othersStayedOff && values[i] == 0;
            // From position channels on, only the items past the module's own channels are
            // checked.
            if (position < channels)
                QCOMPARE(values.mid(0, channels), expected(position, channels));
        }
        QVERIFY(!w->isLooping());
        QVERIFY(othersStayedOff);
        QCOMPARE(field(w, "lineEdit_4")->text(), QString()); // nothing past the module's channels
    }

    void refusedSwitchGoesBack()
    {
        NotifyRecorder boxes;
        SettingRegisterData *w = open(dout);
        Slave *s = bus->module(dout);
        QSignalSpy writes(s, &Slave::sigSetWriteIO);

        // Not in force mode: nothing is stored and the switch shows what is.
        QTest::mouseClick(outputSwitch(w, 2), Qt::LeftButton);
        // The click toggled the box on screen, so the window itself has to set it back to the
        // stored value.
        QVERIFY(!outputSwitch(w, 2)->isChecked());
        QCOMPARE(outputs(s)[2], 0);
        QCOMPARE(writes.count(), 0);
        QVERIFY(boxes.calls.isEmpty());

        // Forced: stored and sent.
        s->setStatusWord(6, 1);
        QTest::mouseClick(outputSwitch(w, 2), Qt::LeftButton);
        QVERIFY(outputSwitch(w, 2)->isChecked());
        QCOMPARE(outputs(s)[2], 1);
        QCOMPARE(writes.count(), 1);
        // A second click on the same switch turns the output off again and counts as a second
        // write.
        QTest::mouseClick(outputSwitch(w, 2), Qt::LeftButton);
        QCOMPARE(outputs(s)[2], 0);
        QCOMPARE(writes.count(), 2);

        // A reset running on the adapter: refused, put back.
        const auto token = bus->f.adapter->resetBusyToken();
        token->storeRelease(1);
        QTest::mouseClick(outputSwitch(w, 4), Qt::LeftButton);
        token->storeRelease(0);
        QVERIFY(!outputSwitch(w, 4)->isChecked());
        QCOMPARE(outputs(s)[4], 0);

        // Offline: the message, the switch back, and the window closes.
        s->setStatusWord(1, 0);
        QCheckBox *sw = outputSwitch(w, 1);
        QTest::mouseClick(sw, Qt::LeftButton);
        QCOMPARE(boxes.texts("message"), QStringList{"模块已离线，无法操作！"});
        QCOMPARE(boxes.calls.last().title, QString("警告"));
        QCOMPARE(boxes.calls.last().minWidth, 210);
        QVERIFY(!boxes.calls.last().success);
        QCOMPARE(outputs(s)[1], 0);
        // The registry forgets the window as soon as it closes, while the object itself lives
        // until the deferred delete is sent below.
        QVERIFY(!IoTestWindows::find(bus->f.adapter, dout.uuid));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
    }

    void outputEditsOutsideTheItemsAreIgnored()
    {
        SettingRegisterData *w = open(dout);
        Slave *s = bus->module(dout);
        const QList<int> before = outputs(s);
        // The row before.size() is the first one past the end and -1 lies before the start;
        // neither may reach an item. The analog edit, which takes its value as text, is held to
        // the same range.
        w->onDODataEdit(before.size(), 1);
        w->onDODataEdit(-1, 1);
        w->onAODataEdit(before.size() + 3, "7");
        QCOMPARE(outputs(s), before);
        w->onAODataEdit(0, "not a number");
        QCOMPARE(outputs(s)[0], 0);
    }

    void registryKeyedByAdapterAndModule()
    {
        Slave *s = bus->module(dout);
        // The registry uses the adapter only as a key here, so two plain objects are enough to get
        // two windows for the same module.
        QObject adapterA, adapterB;
        const int before = IoTestWindows::openCount();
        QPointer<SettingRegisterData> a = IoTestWindows::open(&adapterA, QStringLiteral("A1"), s);
        QPointer<SettingRegisterData> b = IoTestWindows::open(&adapterB, QStringLiteral("B1"), s);
        QVERIFY(a && b && a != b);
        // A second open for the same adapter and module returns null, not the window that is
        // already there.
        QVERIFY(!IoTestWindows::open(&adapterA, QStringLiteral("A1"), s));
        QCOMPARE(IoTestWindows::openCount(), before + 2);
        QCOMPARE(a->windowTitle(), QStringLiteral("A1  站号:2  类型:%1").arg(s->modelName()));
        QCOMPARE(b->windowTitle(), QStringLiteral("B1  站号:2  类型:%1").arg(s->modelName()));

        // Closing frees the key at once, so the same pair can be opened again before the first
        // window is destroyed.
        a->close();
        QVERIFY(!IoTestWindows::find(&adapterA, dout.uuid));
        QPointer<SettingRegisterData> again = IoTestWindows::open(&adapterA, QStringLiteral("A1"), s);
        QVERIFY(again);

        // The module object going away closes its windows.
        QMetaObject::invokeMethod(again, "onDeleteSlave");
        // Called by name within one thread, the slot runs directly, so the registry can be checked
        // right after it.
        QMetaObject::invokeMethod(b, "onDeleteSlave");
        QVERIFY(!IoTestWindows::find(&adapterA, dout.uuid));
        QVERIFY(!IoTestWindows::find(&adapterB, dout.uuid));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!a && !b && !again);
        QCOMPARE(IoTestWindows::openCount(), before);
    }

    void deletedWindowLeavesTheRegistry()
    {
        Slave *s = bus->module(dout);
        QObject adapter;
        const int before = IoTestWindows::openCount();
        auto *first = IoTestWindows::open(&adapter, QStringLiteral("A1"), s);
        QVERIFY(first);
        delete first; // not closed: only its destruction tells the registry
        QVERIFY(!IoTestWindows::find(&adapter, dout.uuid));
        QCOMPARE(IoTestWindows::openCount(), before);

        // A window closed and replaced before it is destroyed leaves its successor registered.
        QPointer<SettingRegisterData> old = IoTestWindows::open(&adapter, QStringLiteral("A1"), s);
        QVERIFY(old);
        old->close();
        QPointer<SettingRegisterData> next = IoTestWindows::open(&adapter, QStringLiteral("A1"), s);
        QVERIFY(next && next != old);
        // Both windows had the same adapter and module as their key. The destruction of the older
        // one must therefore remove an entry only if it is its own, or the newer window would drop
        // out of the registry while still open.
        delete old.data();
        QCOMPARE(IoTestWindows::find(&adapter, dout.uuid), next.data());
        delete next.data();
        QVERIFY(!IoTestWindows::find(&adapter, dout.uuid));
        QCOMPARE(IoTestWindows::openCount(), before);
    }

    void inputsAndOutputsThroughTheEngine()
    {
        // A bus of its own, in force mode, with the cyclic exchange running.
        bus.reset();
        bus = std::make_unique<ViewBus>(QList<SimModule>{di, dout, ai});
        QVERIFY(bus->loaded);
        // Runs on each way out, including a failed check that returns early. The window goes
        // first, then the bus it shows, and the rebuilt shared bus is ready before cleanup() looks
        // up dout in it.
        auto restore = qScopeGuard([this] {
            if (window)
                window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            bus.reset();
            bus = std::make_unique<ViewBus>(QList<SimModule>{di, dout, dido, dio4});
            bus->stopPolling();
        });
        QVERIFY(bus->enterForce());
        // Polling was not stopped on this bus, so the force state arrives with the exchange and
        // has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(bus->module(dout)->statusWord(6), 1, 3000);

        QPointer<SettingRegisterData> in = IoTestWindows::open(bus->f.adapter, bus->module(di));
        QVERIFY(in);
        QCOMPARE(in->findChild<QTabWidget *>("tabWidget")->tabText(0), QString("RXPDO"));
        // The first byte carries channels 0 to 7, lowest bit first: 05 is binary 101, so rows 0
        // and 2 turn TRUE and row 1 stays FALSE.
        QVERIFY(bus->f.sim->setModuleInputs(di.uuid, QByteArray::fromHex("0500")));
        QTRY_COMPARE_WITH_TIMEOUT(table(in, "RXPDO")->item(0, 3)->text(), QString("TRUE"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(table(in, "RXPDO")->item(2, 3)->text(), QString("TRUE"), 3000);
        QCOMPARE(table(in, "RXPDO")->item(1, 3)->text(), QString("FALSE"));
        QVERIFY(table(in, "RXPDO")->item(0, 3)->font().bold());
        in->close();

        // A 16-bit channel travels high byte first, the order of the item codecs, and the table
        // shows the value it carries.
        QPointer<SettingRegisterData> analog = IoTestWindows::open(bus->f.adapter, bus->module(ai));
        QVERIFY(analog);
        // The bytes 01 02 give 1 x 256 + 2 = 258 for the first channel, and 7f ff gives 32767 for
        // the second.
        QVERIFY(bus->f.sim->setModuleInputs(ai.uuid, QByteArray::fromHex("01027fff")));
        QTRY_COMPARE_WITH_TIMEOUT(table(analog, "RXPDO")->item(0, 3)->text(), QString("258"), 3000);
        QCOMPARE(table(analog, "RXPDO")->item(1, 3)->text(), QString("32767"));
        analog->close();

        SettingRegisterData *w = open(dout);
        QVERIFY(w);
        QTest::mouseClick(outputSwitch(w, 3), Qt::LeftButton);
        QVERIFY(outputSwitch(w, 3)->isChecked());
        // Switch 3 is bit 3 of the first output byte, 08, and the second byte stays 00. The value
        // is read from the simulated module, so the click has gone through the window, the engine
        // and the bus.
        QTRY_COMPARE_WITH_TIMEOUT(bus->f.sim->moduleOutputs(dout.uuid), QByteArray::fromHex("0800"), 3000);
    }
};

QTEST_MAIN(tst_SettingRegisterData)
#include "tst_settingregisterdata.moc"
