/*
 * Drives the station-number repair dialog through its table and buttons and compares the rows, the
 * messages and the task list it emits. Small helpers build device records, read the number column
 * and press the two buttons, so a test sets devices, edits or auto-numbers, submits and compares.
 * The last test also connects the signal to an adapter on a simulated bus and checks the numbers
 * the modules end up with. The shipped library is loaded once before the tests.
 */
#include "tests/adapter/BatchHarness.h"
#include "ToolsFixture.h"

#include "widgets/dialogs/Loading.h"
#include "widgets/dialogs/mainWindowManagement.h"
#include "tools/repair/UnAllocation.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

// Station-number repair: which modules need a number, automatic numbering, the checks before
// anything is sent, and a repair carried out on a simulated bus.
namespace {

// The serial supplies both name and uuid: device(3, 7) is M3 at station 7 with busUuid(3). Serial
// 0 stands for a module without a uuid, so device(0, 0) is M0 with an empty one.
RepeatSidTask device(int serial, int sid)
{
    return {QStringLiteral("M%1").arg(serial), serial ? busUuid(serial) : QByteArray(), sid, 0};
}

// Reads the line edits row by row, so the result is the text as typed, including entries such as
// "x" that are not numbers.
QStringList stations(UnAllocation &d)
{
    QStringList out;
    for (int row = 0; row < d.table()->rowCount(); ++row)
        out << d.stationEdit(row)->text();
    return out;
}

// The button is found by its object name. Renaming it in the dialog makes the lookup return null
// and the click crash. A disabled button ignores click().
void submit(UnAllocation &d)
{
    d.findChild<QPushButton *>("pushButton")->click();
}

void autoNumber(UnAllocation &d)
{
    d.findChild<QPushButton *>("pushButton_2")->click();
}

} // namespace

class tst_UnAllocation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowsForModulesNeedingRepair();
    void automaticNumbering_data();
    void automaticNumbering();
    void submitChecks_data();
    void submitChecks();
    void sharedNumberMayStayOnOne();
    void nothingToSubmit();
    void repairReachesTheBus();

private:
    QString previous;
};

void tst_UnAllocation::initTestCase()
{
    // Taken before the library is loaded, so that cleanupTestCase can restore the directory the
    // process started in.
    previous = QDir::currentPath();
    loadShippedLibrary();
}

void tst_UnAllocation::cleanupTestCase()
{
    QDir::setCurrent(previous);
}

void tst_UnAllocation::rowsForModulesNeedingRepair()
{
    UnAllocation d;
    // M1 and M2 share station 1, M4 has none and M5 is outside 1 to 128. M3 is alone at 2 and
    // needs no repair, so five devices give four rows.
    QVERIFY(d.setDevices({device(1, 1), device(2, 1), device(3, 2), device(4, 0), device(5, 200)}));
    QTableWidget *t = d.table();
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("M1"));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("5A0200000000000000000001"));
    QCOMPARE(stations(d), (QStringList{"1", "1", "0", "200"}));
    QCOMPARE(d.stationEdit(2)->toolTip(), QStringLiteral("站号未设置"));
    QCOMPARE(d.stationEdit(3)->toolTip(), QStringLiteral("站号超出1～128范围"));
    // A shared number is valid in itself, so the row carries no hint, unlike the unset and
    // out-of-range ones.
    QCOMPARE(d.stationEdit(0)->toolTip(), QString());
    // The edit carries the raw uuid bytes, while column 1 shows them as upper-case hex.
    QCOMPARE(d.stationEdit(0)->property("mac").toByteArray(), busUuid(1));
    QCOMPARE(d.windowTitle(), QStringLiteral("批量配置重复站号"));

    autoNumber(d);
    // Station 2 belongs to M3, so numbering goes on from 3. The shared station 1 is not given out
    // again.
    QCOMPARE(stations(d), (QStringList{"3", "4", "5", "6"}));
    // With two distinct valid numbers there is nothing to repair: the call returns false and the
    // rows of the earlier list are gone.
    QVERIFY(!d.setDevices({device(1, 1), device(2, 2)}));
    QCOMPARE(t->rowCount(), 0);
}

void tst_UnAllocation::automaticNumbering_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("numbers"); // empty: refused
    // Station 126 is taken by a normal module and numbering continues above it, which leaves 127
    // and 128. A third row finds no number.
    QTest::newRow("fits") << 2 << QStringList{"127", "128"};
    QTest::newRow("one too many") << 3 << QStringList();
}

void tst_UnAllocation::automaticNumbering()
{
    QFETCH(int, rows);
    QFETCH(QStringList, numbers);
    ToolsTest::Notifier notes;
    // Serials 100 and 101 stay clear of the serials from 1 up that the rows use. Both modules are
    // in order, so they occupy numbers without getting a row.
    RepeatSidTaskList devices{device(100, 126), device(101, 5)};
    for (int i = 0; i < rows; ++i)
        devices << device(i + 1, 0);
    UnAllocation d;
    QVERIFY(d.setDevices(devices));
    autoNumber(d);
    if (numbers.isEmpty()) {
        QCOMPARE(notes.texts(), QStringList{"可用站号不足，无法完成自动生成。"});
        QCOMPARE(stations(d).size(), rows);
        // All rows still read 0: a refused run does not fill in the numbers it could have given.
        QCOMPARE(stations(d).filter("0").size(), rows);
    } else {
        QCOMPARE(notes.calls.size(), 0);
        QCOMPARE(stations(d), numbers);
    }
}

void tst_UnAllocation::submitChecks_data()
{
    QTest::addColumn<QStringList>("entered"); // rows: M1 (uuid), M2 (uuid), M0 (no uuid) per case
    QTest::addColumn<bool>("withEmptyUuid");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<QList<int>>("marked");
    QTest::newRow("accepted") << QStringList{"3", "4"} << false << "" << QList<int>{};
    // The first row to use a number keeps it, so just the second is marked.
    QTest::newRow("same new number")
        << QStringList{"3", "3"} << false << "第2行：新站号与表格中的其他设备重复。" << QList<int>{1};
    QTest::newRow("number of a normal module")
        << QStringList{"3", "10"} << false << "第2行：新站号已被正常设备占用。" << QList<int>{1};
    QTest::newRow("not a number")
        << QStringList{"x", "4"} << false << "第1行：站号必须是1～128之间的十进制整数。" << QList<int>{0};
    QTest::newRow("zero") << QStringList{"0", "4"} << false << "第1行：站号必须是1～128之间的十进制整数。"
                          << QList<int>{0};
    QTest::newRow("129") << QStringList{"3", "129"} << false << "第2行：站号必须是1～128之间的十进制整数。"
                         << QList<int>{1};
    // Station 10 belongs to M9. Row 1 fails and does not claim 10, so row 2 fails for the same
    // reason and not as a duplicate of row 1. The message box names the first failing row.
    QTest::newRow("a failed row takes no number")
        << QStringList{"10", "10"} << false << "第1行：新站号已被正常设备占用。" << QList<int>{0, 1};
    // The number 5 is acceptable here; the row is refused for its missing uuid alone.
    QTest::newRow("empty uuid")
        << QStringList{"3", "4", "5"} << true << "第3行：UUID为空，不能下发配置。" << QList<int>{2};
}

void tst_UnAllocation::submitChecks()
{
    QFETCH(QStringList, entered);
    QFETCH(bool, withEmptyUuid);
    QFETCH(QString, message);
    QFETCH(QList<int>, marked);
    ToolsTest::Notifier notes;
    // M9 at station 10 is in order: it gets no row but keeps 10 occupied.
    RepeatSidTaskList devices{device(1, 0), device(2, 0), device(9, 10)};
    if (withEmptyUuid)
        devices << device(0, 0);
    UnAllocation d;
    QSignalSpy sent(&d, &UnAllocation::sigSetRepeatSid);
    QVERIFY(d.setDevices(devices));
    for (int row = 0; row < entered.size(); ++row)
        d.stationEdit(row)->setText(entered[row]);
    // The dialog has to be visible before submitting, or the later check that a refusal leaves it
    // open would prove nothing.
    d.show();
    submit(d);
    if (message.isEmpty()) {
        QCOMPARE(sent.count(), 1);
        const auto tasks = sent.first().at(0).value<RepeatSidTaskList>();
        // M9 is not among the tasks. In a task, sid is the old number and targetSid the entered
        // one.
        QCOMPARE(tasks.size(), 2);
        QCOMPARE(tasks[0].uuid, busUuid(1));
        QCOMPARE(tasks[0].sid, 0);
        QCOMPARE(tasks[0].targetSid, 3);
        QCOMPARE(tasks[1].name, QStringLiteral("M2"));
        QCOMPARE(tasks[1].targetSid, 4);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // With the button disabled, a second press cannot send the same repair again.
        QVERIFY(!d.findChild<QPushButton *>("pushButton")->isEnabled());
        return;
    }
    QCOMPARE(sent.count(), 0);
    QCOMPARE(notes.texts(), QStringList{message});
    QVERIFY(d.isVisible());
    for (int row = 0; row < d.table()->rowCount(); ++row) {
        // An empty style sheet means the row is not marked, so the loop catches missing marks and
        // surplus ones alike.
        const bool invalid = !d.stationEdit(row)->styleSheet().isEmpty();
        QCOMPARE(invalid, marked.contains(row));
    }
    QVERIFY(d.stationEdit(marked.last())->styleSheet().contains("#d93025"));
    // The hint is the message without its row prefix: the part after the full-width colon.
    QCOMPARE(d.stationEdit(marked.last())->toolTip(), message.section(QStringLiteral("："), 1));
    // Automatic numbering clears the marks.
    autoNumber(d);
    QVERIFY(d.stationEdit(marked.last())->styleSheet().isEmpty());
}

void tst_UnAllocation::sharedNumberMayStayOnOne()
{
    ToolsTest::Notifier notes;
    UnAllocation d;
    QSignalSpy sent(&d, &UnAllocation::sigSetRepeatSid);
    QVERIFY(d.setDevices({device(1, 7), device(2, 7)}));
    // Moving one of the two modules off 7 is enough to resolve the clash. The other keeps 7 and is
    // still sent, with a target equal to its present number.
    d.stationEdit(1)->setText("8");
    submit(d);
    QCOMPARE(sent.count(), 1);
    const auto tasks = sent.first().at(0).value<RepeatSidTaskList>();
    QCOMPARE(tasks[0].targetSid, 7);
    QCOMPARE(tasks[1].targetSid, 8);
}

void tst_UnAllocation::nothingToSubmit()
{
    ToolsTest::Notifier notes;
    UnAllocation d;
    QSignalSpy sent(&d, &UnAllocation::sigSetRepeatSid);
    d.setDevices({});
    submit(d);
    QCOMPARE(notes.calls.size(), 1);
    QCOMPARE(notes.calls[0].kind, QStringLiteral("box"));
    QCOMPARE(notes.calls[0].title, QStringLiteral("提示"));
    QCOMPARE(notes.calls[0].text, QStringLiteral("当前没有需要配置站号的设备。"));
    QCOMPARE(sent.count(), 0);
}

void tst_UnAllocation::repairReachesTheBus()
{
    // Two modules share station 3; the one at 5 is in order.
    LoadedBus bus({busModule(3, 0x3101, 1, area(0, 16)), busModule(3, 0x3101, 2, area(16, 16)),
                   busModule(5, 0x3102, 3, 0, area(0, 16))});
    QVERIFY(bus.loaded);
    Adapter *adapter = bus.f.adapter;
    ToolsTest::Notifier notes;
    UnAllocation d;
    // Queued delivery lets the click return before the repair starts; the slot runs later from the
    // adapter's event loop.
    connect(&d, &UnAllocation::sigSetRepeatSid, adapter, &Adapter::onSetRepeatSid, Qt::QueuedConnection);
    QVERIFY(d.setDevices(adapter->repeatSidSnapshot()));
    QCOMPARE(d.table()->rowCount(), 2);
    autoNumber(d);
    // The normal module holds 5, so numbering continues with 6 and 7.
    QCOMPARE(stations(d), (QStringList{"6", "7"}));
    Loading overlay;
    // The singleton holds a pointer to a local object. It is set for the submit alone and cleared
    // right after, so it cannot outlive the overlay.
    mainWindowManagement::instance()->loading = &overlay;
    submit(d);
    mainWindowManagement::instance()->loading = nullptr;
    QVERIFY(overlay.isVisible());
    overlay.hideLading();
    QCOMPARE(notes.calls.size(), 0);
    // The repair runs asynchronously, so this keeps the event loop turning until its result
    // arrives.
    QTRY_COMPARE(bus.results.repairs.size(), 1);
    QCOMPARE(bus.results.repairs[0].successCount, 2);
    QCOMPARE(bus.results.repairs[0].failedCount, 0);
    QCOMPARE(bus.results.repairs[0].remaining, 0);
    // The simulated modules keep the order they were set up in: the two repaired ones first, the
    // untouched one last.
    const QList<SimModule> modules = bus.f.sim->modules();
    QCOMPARE(modules[0].station, quint8(6));
    QCOMPARE(modules[1].station, quint8(7));
    QCOMPARE(modules[2].station, quint8(5));
    QList<int> listed;
    for (Slave *s : adapter->slaveList())
        listed << s->stationNumber();
    // Sorting makes the comparison independent of the order in which the adapter lists its slaves.
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, (QList<int>{5, 6, 7}));
}

QTEST_MAIN(tst_UnAllocation)
#include "tst_unallocation.moc"
