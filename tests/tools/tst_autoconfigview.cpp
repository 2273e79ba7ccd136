/*
 * Checks the dialog that shows how many input and output bits an automatic address assignment will
 * need. The first tests feed it plain numbers and look at its fields, warning and buttons. The
 * next one takes the totals from an adapter on a simulated bus, runs the real assignment and
 * compares where the areas end. The last one goes through the tab widget and confirms the dialog
 * after the adapter has gone. The simulated parts answer asynchronously, so these tests wait for a
 * condition before they compare.
 */
#include "../ui/ShellFixture.h"
#include "tools/autoconfig/AutoConfigView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QtTest>

// Lets QList<SimModule> be used as a test data column and fetched again with QFETCH.
Q_DECLARE_METATYPE(SimModule)

// Address totals against the 512 bits per direction, and the confirmation.
class tst_AutoConfigView : public QObject
{
    Q_OBJECT
private slots:
    void totals_data();
    void totals();
    void confirmAndCancel();
    void totalsAreWhatTheAssignmentTakes_data();
    void totalsAreWhatTheAssignmentTakes();
    void confirmationAfterTheAdapterWentAway_data();
    void confirmationAfterTheAdapterWentAway();
};

// The limit itself is allowed: 512 gives no warning and 513 does. Each direction is judged alone,
// with a text of its own when both are over. 65535 is the largest value the quint16 parameters can
// carry.
void tst_AutoConfigView::totals_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<QString>("warning");
    QTest::newRow("both fit") << 512 << 512 << "";
    QTest::newRow("nothing") << 0 << 0 << "";
    QTest::newRow("output over") << 512 << 600 << "警告:输出超限";
    QTest::newRow("input over") << 600 << 512 << "警告:输入超限";
    QTest::newRow("both over") << 513 << 513 << "警告:输入(出)超限";
    QTest::newRow("largest totals") << 65535 << 0 << "警告:输入超限";
}

void tst_AutoConfigView::totals()
{
    QFETCH(int, input);
    QFETCH(int, output);
    AutoConfigView view;
    view.setCapacities(quint16(input), quint16(output));
    QCOMPARE(view.findChild<QLineEdit *>("lineEdit")->text(), QString::number(input));
    QCOMPARE(view.findChild<QLineEdit *>("lineEdit_2")->text(), QString::number(output));
    // The totals are for reading only, so the field is disabled.
    QVERIFY(!view.findChild<QLineEdit *>("lineEdit")->isEnabled());
    QTEST(view.findChild<QLabel *>("label_3")->text(), "warning");
}

// pushButton_2 cancels and pushButton confirms. Both close the view, which is why it is shown
// again between the clicks, and only the second may emit the signal.
void tst_AutoConfigView::confirmAndCancel()
{
    AutoConfigView view;
    QSignalSpy confirmed(&view, &AutoConfigView::sigAutoConfigAdd);
    // 600 is over the limit on purpose, so the confirmation below is made with the warning
    // showing.
    view.setCapacities(600, 0);
    view.show();
    view.findChild<QPushButton *>("pushButton_2")->click();
    QCOMPARE(confirmed.count(), 0);
    QVERIFY(!view.isVisible());
    view.show();
    // The warning does not block the assignment.
    view.findChild<QPushButton *>("pushButton")->click();
    QCOMPARE(confirmed.count(), 1);
    QVERIFY(!view.isVisible());
    QCOMPARE(view.windowTitle(), QStringLiteral("自动分配地址"));
}

// The expected totals are 85 and 83 bits with bit addressing, and 88 and 88 with byte addressing,
// where the DIO8's 5 and 3 bits each grow to 8.
void tst_AutoConfigView::totalsAreWhatTheAssignmentTakes_data()
{
    QTest::addColumn<QList<SimModule>>("bus");
    QTest::addColumn<bool>("byteMode");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<QString>("warning");
    // Unassigned modules (all areas at 0) with their stations.
    const QList<SimModule> mixed{busModule(1, CodeAI4, 1, area(0, 4)), busModule(2, CodeAO4, 2, 0, area(0, 4)),
                                 busModule(3, CodeDI16, 3, area(0, 16)), busModule(4, CodeDO16, 4, 0, area(0, 16)),
                                 busModule(5, CodeDIO8, 5, area(0, 5), area(0, 3))};
    // 4 x 16 bits each way for the analog pair, 16 for the digital ones, the DIO8's 5 and 3.
    QTest::newRow("bits") << mixed << false << 64 + 16 + 5 << 64 + 16 + 3 << QString();
    // Byte addressing rounds each area up to whole bytes.
    QTest::newRow("bytes") << mixed << true << 64 + 16 + 8 << 64 + 16 + 8 << QString();
    // Eight of these modules would take 8 x 64 = 512 bits and still fit, so nine is the smallest
    // number that goes over.
    QList<SimModule> analog;
    for (int i = 1; i <= 9; ++i)
        analog << busModule(i, CodeAI4, i, area(0, 4));
    // Nine analog input modules take 576 bits: counted one bit per channel they were 36.
    QTest::newRow("analog past 512") << analog << false << 576 << 0 << QStringLiteral("警告:输入超限");
}

// Compares the forecast of requiredIoCapacity() with what requestAutoSetSlaveAddr() then does on
// the simulated bus. If the two counted differently, the dialog would show totals that the
// assignment doesn't keep to.
void tst_AutoConfigView::totalsAreWhatTheAssignmentTakes()
{
    QFETCH(QList<SimModule>, bus);
    QFETCH(bool, byteMode);
    QFETCH(int, input);
    QFETCH(int, output);
    QFETCH(QString, warning);
    loadShippedLibrary();
    AdapterFixture<Adapter> f;
    QVERIFY(loadBus(f, bus, byteMode));
    quint16 in = 0;
    quint16 out = 0;
    f.adapter->requiredIoCapacity(&in, &out);
    AutoConfigView view;
    view.setCapacities(in, out);
    QCOMPARE(view.findChild<QLineEdit *>("lineEdit")->text(), QString::number(input));
    QCOMPARE(view.findChild<QLineEdit *>("lineEdit_2")->text(), QString::number(output));
    QCOMPARE(view.warningText(), warning);
    if (!warning.isEmpty())
        return; // the assignment stops at the first module past the image

    // The assignment lays the areas end to end: the last end is the total it took.
    const int listed = f.recorder->count(MSG_SLAVE_LIST_CHANGED);
    // The count is taken before the request, so a list change left over from loading the bus can't
    // end the wait early.
    f.adapter->requestAutoSetSlaveAddr();
    QTRY_VERIFY_WITH_TIMEOUT(f.recorder->count(MSG_SLAVE_LIST_CHANGED) > listed, 8000);
    const int unit = byteMode ? 8 : 1;
    int inEnd = 0;
    int outEnd = 0;
    for (const SimModule &m : f.sim->modules()) {
        // Gives the first free bit after an area. Five one-bit channels at address 80 end at 85
        // with bit addressing; with byte addressing (5 + 7) / 8 * 8 = 8, so they end at 88. An
        // area without channels takes no room and must give 0, whatever its address field says.
        auto end = [&](quint16 word) {
            const int bits = ModuleRecords::areaChannelField(word) * m.bitSize;
            return bits == 0 ? 0 : ModuleRecords::areaAddress(word) + (bits + unit - 1) / unit * unit;
        };
        // The highest end is used because the order of the modules need not be the order of their
        // addresses.
        inEnd = qMax(inEnd, end(m.inputWord));
        outEnd = qMax(outEnd, end(m.outputWord));
    }
    QCOMPARE(inEnd, input);
    QCOMPARE(outEnd, output);
}

void tst_AutoConfigView::confirmationAfterTheAdapterWentAway_data()
{
    QTest::addColumn<bool>("tabClosed"); // else the device is unplugged and its session stays
    QTest::newRow("tab closed") << true;
    QTest::newRow("device unplugged") << false;
}

// autoAssignAddress() runs the dialog through the notifier, so the onExec hook plays the user and
// can remove the adapter while the dialog is still open.
void tst_AutoConfigView::confirmationAfterTheAdapterWentAway()
{
    QFETCH(bool, tabClosed);
    ShellBus bus;
    auto sim = bus.add(QStringLiteral("VZ-AUTO"), {busModule(1, CodeDI16, 1, area(0, 16)),
                                                   busModule(2, CodeDO16, 2, 0, area(0, 16))});
    NotifyRecorder notes;
    ShellTreeFixture trees;
    auto *tabs = new TabWidget;
    // Declared after the fixtures, so the tabs are deleted before the objects they use.
    auto cleanup = qScopeGuard([&] { delete tabs; });
    tabs->onCreateAdapterSlaveView(QStringLiteral("T"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-AUTO"));
    AdapterManage *c = tabs->controllers().last();
    QVERIFY(QTest::qWaitFor([c] { return listShown(c); }, 8000));
    // Turns null when the adapter is destroyed, so the hook can watch for that without touching a
    // deleted object.
    QPointer<Adapter> adapter = c->adapter;
    // Loading the bus has already sent frames; only later ones count below.
    const int framesBefore = sim->framesReceived().size();

    // Stays false when the hook gives up early, so a wait that timed out fails the test instead of
    // passing it unnoticed.
    bool confirmed = false;
    notes.onExec = [&](QDialog *dialog) {
        auto *view = qobject_cast<AutoConfigView *>(dialog);
        if (!view)
            return int(QDialog::Rejected);
        // While the totals are shown, the adapter goes away.
        if (tabClosed) {
            tabs->removeAdapter(0);
            if (!QTest::qWaitFor([&] { return adapter.isNull(); }, 10000))
                return int(QDialog::Rejected);
        } else {
            // The adapter object may remain here, so going offline is enough to continue.
            sim->setPresent(false);
            if (!QTest::qWaitFor([&] { return !adapter || !adapter->isOnline(); }, 10000))
                return int(QDialog::Rejected);
        }
        view->findChild<QPushButton *>("pushButton")->click();
        confirmed = true;
        return int(QDialog::Accepted);
    };
    tabs->autoAssignAddress(0);
    QVERIFY(confirmed);
    // Objects released with deleteLater() are deleted now rather than at some later turn of the
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Nothing was started: no frame reached the bus, and no overlay waits for an answer that
    // can never come.
    QTRY_VERIFY_WITH_TIMEOUT(!LoadingOverlay::isShown(), 5000);
    // A short grace period, so that a late overlay or frame would still be noticed.
    QTest::qWait(100);
    QVERIFY(!LoadingOverlay::isShown());
    QCOMPARE(framesWith(*sim, 0x47, framesBefore).size(), 0);
}

// The moc file is included after it because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_AutoConfigView)
#include "tst_autoconfigview.moc"
