/*
 * Drives the whole main window against simulated adapters: tabs are opened, forced, saved,
 * downloaded, exported and closed, and some states are drawn to pictures. A recorder takes the
 * place of messages, questions, file choosers and modal dialogs; a test queues the answers before
 * an action and reads the recorded calls after it. Adapter work finishes asynchronously, so tests
 * wait with a timeout on the simulator's state and the tab's state before they judge frames. The
 * window is declared after the recorder, and after the bus where there is one, so it is destroyed
 * while both still exist.
 */
#include "ShellFixture.h"

#include "app/LibraryLoad.h"
#include "widgets/dialogs/Loading.h"
#include "app/MainWindow.h"
#include "widgets/dialogs/mainWindowManagement.h"
#include "app/SettingView.h"
#include "model/DeviceXmlLodaing.h"
#include "app/trees/MyTreeWidget.h"
#include "app/trees/ProductView.h"
#include "widgets/dialogs/Warning.h"

#include "views/detail/SlaveInfoView.h"
#include "upgrade/FirmwareBurning.h"
#include "views/card/SlaveItemView.h"
#include "views/page/SlaveMainWindow.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTableWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QWheelEvent>
#include <QHeaderView>
#include <QScrollBar>

namespace {

// Answers the close warning with one of its two buttons.
std::function<int(QDialog *)> warningAnswer(const char *button)
{
    // The name is copied because the returned function outlives the argument: some callers pass
    // constData() of a temporary QByteArray.
    const QString name = QString::fromLatin1(button);
    return [name](QDialog *d) {
        if (qobject_cast<Warning *>(d))
            if (auto *b = d->findChild<QPushButton *>(name))
                b->click();
        // The result is the same for either button, so the click on the dialog is what tells the
        // two answers apart. Dialogs other than Warning are accepted without a click.
        return int(QDialog::Accepted);
    };
}

// Owns one MainWindow for the length of a scope. The helpers call the window's own slots and then
// wait for the result; false or null from them means that the wait timed out, so callers have to
// check it.
struct Window
{
    Window() : window(new MainWindow) {}
    ~Window() { delete window; }
    TabWidget *tabs() const { return window->tabs(); }
    ProjectView *view() const { return window->findChild<ProjectView *>(); }
    ProjectTreeSink *tree() const { return ShellTree::current(); }
    // The new tab's controller is taken from the end of the list, right after the call that
    // creates it. True means that its module list was shown within 8 seconds.
    bool open(const QString &serial)
    {
        tabs()->onCreateAdapterSlaveView(QStringLiteral("T"), AdapterVendorId, AdapterProductId, serial);
        AdapterManage *c = tabs()->controllers().last();
        return QTest::qWaitFor([c] { return listShown(c); }, 8000);
    }
    // Opens a tab without a USB adapter. The adapter pointer is tested first in the wait because
    // the conditions after it concern a controller whose adapter may not exist yet. Returns null
    // after 5 seconds without success.
    AdapterManage *openManual()
    {
        window->on_action_11_triggered();
        AdapterManage *c = tabs()->controllers().last();
        return QTest::qWaitFor([c] { return c->adapter && c->isLocalConfig() && listShown(c); }, 5000) ? c : nullptr;
    }
    // The window at a screen's size with one adapter's tab open.
    bool showWith(const QString &serial, const QSize &size)
    {
        window->show();
        // Resetting the state before the resize lets the given size apply even if showing the
        // window left it maximized.
        window->setWindowState(Qt::WindowNoState);
        window->resize(size);
        return open(serial);
    }
    // Saves the adapter of the first tree row, whichever tab was in front, and waits for the
    // acknowledgement message. An older acknowledgement in notes would end the wait at once, so
    // clear the recorder before saving a second time.
    bool save(NotifyRecorder &notes)
    {
        view()->onHomeAdapter(view()->tree()->topLevelItem(0), 0);
        window->on_action_6_triggered();
        return QTest::qWaitFor(
            [&] { return notes.texts(QStringLiteral("message")).contains(QStringLiteral("保存组态命令已应答。")); }, 8000);
    }
    MainWindow *window;
};

// Gives -1 for a frame that was not sent. A comparison of two positions therefore means something
// only after one of them is known to be 0 or more.
int lastIndexOf(const QStringList &keys, const QString &key)
{
    return keys.lastIndexOf(key);
}

// A hand-made module as the add-module dialog hands it over: a DI16 at this station.
void addHandMade(AdapterManage *c, int station)
{
    QByteArray record(66, '\0');
    // The station stands both in the record and in the call below, and the two have to agree. It
    // is stored in one byte.
    record[1] = char(station);
    record[8] = char(0x01);
    record[9] = char(0x31);
    c->onStaticCreaterSlave(station, record);
}

// The frames of force mode, configuration download and leaving configuration mode.
QStringList commandFrames(const SimAdapter &sim)
{
    QStringList keys = frameKeys(sim);
    const QStringList commands{QStringLiteral("48/05/00"), QStringLiteral("49/fe/00"), QStringLiteral("48/00/ec"),
                               QStringLiteral("47/00/02")};
    // Removes everything but the listed commands, polling included, and keeps the order and the
    // repeats of what is left, so callers can check which command came first.
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const QString &k) { return !commands.contains(k); }),
               keys.end());
    return keys;
}

} // namespace

// The tests share process-wide state: the loaded device library and the working directory. A test
// that changes one of them puts it back before it ends, since the later tests rely on both.
class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    // What closing asks and does, by the state of the adapters.
    void closeSequence_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("warningButton"); // "" none expected
        QTest::addColumn<int>("forceAnswer");       // 0 no question expected
        QTest::addColumn<bool>("closes");
        QTest::newRow("nothing pending") << true << false << QString() << 0 << true;
        QTest::newRow("pending, 强制退出") << false << false << QStringLiteral("pushButton_2") << 0 << true;
        QTest::newRow("pending, 确定") << false << false << QStringLiteral("pushButton") << 0 << false;
        // The forced rows save first, so that unsaved work does not bring up a warning beside the
        // question about force mode.
        QTest::newRow("forced, Cancel") << true << true << QString() << int(QMessageBox::Cancel) << false;
        QTest::newRow("forced, Ok") << true << true << QString() << int(QMessageBox::Ok) << true;
    }
    // Brings one adapter into the row's state, queues the answers, closes the window and compares
    // both sides. For "forced, Cancel" close() returns false, the tab count stays 1, and tab and
    // simulator both remain forced; for "forced, Ok" no controller is left and the simulator's
    // outputs are zero.
    void closeSequence()
    {
        QFETCH(bool, saved);
        QFETCH(bool, forced);
        QFETCH(QString, warningButton);
        QFETCH(int, forceAnswer);
        QFETCH(bool, closes);
        ShellBus bus;
        auto sim = bus.add(QStringLiteral("VZ-CLOSE"), threeModules(0x500));
        NotifyRecorder notes;
        Window w;
        w.window->show();
        QVERIFY(w.open(QStringLiteral("VZ-CLOSE")));
        if (saved)
            QVERIFY(w.save(notes));
        if (forced) {
            w.tabs()->setForceMode(0, true);
            // Forcing finishes later than the call. Both sides are awaited, because the window
            // decides by its own tab state and the checks below also read the simulator's.
            QTRY_VERIFY_WITH_TIMEOUT(sim->isForced() && w.tabs()->isAdapterForced(0), 5000);
        }
        // Drops the message of the save, so that the count below covers the close alone.
        notes.clear();
        if (!warningButton.isEmpty())
            notes.onExec = warningAnswer(warningButton.toLatin1().constData());
        if (forceAnswer)
            notes.questionAnswers.enqueue(QMessageBox::StandardButton(forceAnswer));
        // Drops the frames of opening, saving and forcing; the ones looked up after the close were
        // then sent by the close.
        sim->clearFramesReceived();

        QCOMPARE(w.window->close(), closes);

        // Compares two truth values: in the row "nothing pending" a single unexpected message of
        // whatever kind fails the test.
        QCOMPARE(notes.calls.count() > 0, !warningButton.isEmpty() || forceAnswer != 0);
        if (!warningButton.isEmpty())
            QCOMPARE(notes.calls.first().kind, QStringLiteral("exec"));
        QCOMPARE(notes.texts(QStringLiteral("question")).contains(QStringLiteral("适配器处于强制状态，是否退出程序！")),
                 forceAnswer != 0);
        // A refused close must leave the tab, its adapter and the force state as they were. The
        // checks after this block are for a window that did close.
        if (!closes) {
            QCOMPARE(w.tabs()->count(), 1);
            QVERIFY(w.tabs()->controller(0)->adapter);
            QCOMPARE(w.tabs()->isAdapterForced(0), forced);
            QCOMPARE(sim->isForced(), forced);
            return;
        }
        QVERIFY(w.tabs()->controllers().isEmpty());
        if (forced) {
            // The bus left force mode before its adapter was closed: outputs zeroed, then committed.
            const QStringList keys = frameKeys(*sim);
            QVERIFY2(lastIndexOf(keys, QStringLiteral("49/fe/00")) >= 0, qPrintable(keys.join(' ')));
            // The first check proves that 49/fe/00 was sent, so a later position here also proves
            // that 48/00/ec exists: -1 could not be greater.
            QVERIFY(lastIndexOf(keys, QStringLiteral("48/00/ec")) > lastIndexOf(keys, QStringLiteral("49/fe/00")));
            QVERIFY(!sim->isForced());
            QCOMPARE(sim->outputImage(), QByteArray(64, '\0'));
        }
    }

    // The checks after the close request do not wait. By the time the slot returns, the simulator
    // must have left force mode and the tab and its tree row must be gone.
    void closingAForcedTabLeavesForceMode()
    {
        ShellBus bus;
        auto sim = bus.add(QStringLiteral("VZ-TAB"), threeModules(0x600));
        NotifyRecorder notes;
        Window w;
        QVERIFY(w.open(QStringLiteral("VZ-TAB")));
        w.tabs()->setForceMode(0, true);
        QTRY_VERIFY_WITH_TIMEOUT(sim->isForced(), 5000);
        w.window->on_tabWidget_tabCloseRequested(0);
        QVERIFY(!sim->isForced());
        QCOMPARE(w.tabs()->count(), 0);
        QCOMPARE(w.tree()->adapterCount(), 0);
        QVERIFY(notes.calls.isEmpty());
    }

    // Closing with several forced tabs: every tab stops polling and settles at the same time, and
    // the window keeps running its events meanwhile.
    void closingSettlesAllTabsAtOnce()
    {
        ShellBus bus;
        QList<std::shared_ptr<SimAdapter>> sims;
        // Gives the adapters the serials VZ-PAR0 to VZ-PAR3 and the base values 0x1800, 0x1810,
        // 0x1820 and 0x1830.
        for (int i = 0; i < 4; ++i)
            sims << bus.add(QStringLiteral("VZ-PAR%1").arg(i), threeModules(0x1800 + 0x10 * i));
        NotifyRecorder notes;
        // Opens and forces the first count adapters. An adapter gets its delay of 150 ms only
        // after its own force mode is confirmed on both sides, so its setup is not slowed and the
        // delay weighs on the close being timed.
        auto forceAndSlowDown = [&](Window &w, int count) {
            for (int i = 0; i < count; ++i) {
                if (!w.open(QStringLiteral("VZ-PAR%1").arg(i)))
                    return false;
                w.tabs()->setForceMode(i, true);
            }
            for (int i = 0; i < count; ++i) {
                if (!QTest::qWaitFor([&] { return sims.at(i)->isForced() && w.tabs()->isAdapterForced(i); }, 5000))
                    return false;
                SimAdapter::Faults slow;
                slow.delayMs = 150;
                sims.at(i)->setFaults(slow);
            }
            return true;
        };
        // Returns the duration of the close in milliseconds, or -1 if the window refused. The
        // timer can fire during close() only if events are processed there, so the ticks measure
        // whether the window stays alive.
        auto timedClose = [&](Window &w, int *ticks) {
            QTimer tick;
            connect(&tick, &QTimer::timeout, [ticks] { ++*ticks; });
            tick.start(10);
            notes.onExec = warningAnswer("pushButton_2"); // 强制退出 when work is unsaved
            // One answer is queued for a close, with four forced tabs as with one.
            notes.questionAnswers.enqueue(QMessageBox::Ok);
            QElapsedTimer clock;
            clock.start();
            const bool closed = w.window->close();
            return closed ? clock.elapsed() : qint64(-1);
        };
        // The single tab sets the measure on the same machine, which spares the test a fixed time
        // limit. It runs in its own scope so that its window is gone before the second one opens
        // VZ-PAR0 again.
        qint64 one = 0;
        {
            Window w;
            w.window->show();
            QVERIFY(forceAndSlowDown(w, 1));
            int ticks = 0;
            one = timedClose(w, &ticks);
            QVERIFY(one > 0);
            QVERIFY(!sims.at(0)->isForced());
        }
        // VZ-PAR0 still has the delay from the first round; without this reset it would be opened
        // and forced slowly.
        sims.at(0)->setFaults(SimAdapter::Faults());
        Window w;
        w.window->show();
        QVERIFY(forceAndSlowDown(w, 4));
        int ticks = 0;
        const qint64 four = timedClose(w, &ticks);
        QVERIFY(four > 0);
        for (const auto &sim : sims) {
            QVERIFY(!sim->isForced());
            QCOMPARE(sim->outputImage(), QByteArray(64, '\0'));
        }
        // One after another, four tabs would take four times as long as one.
        QVERIFY2(four < 2 * one, qPrintable(QStringLiteral("one tab %1 ms, four tabs %2 ms").arg(one).arg(four)));
        // A quarter of the possible ticks is enough. A close of 800 ms has room for 80 ticks of 10
        // ms, so 20 are demanded.
        QVERIFY2(ticks >= int(four / 10 / 4), qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(four)));
    }

    // The window shows before a long library load ends; the library panel fills in afterwards,
    // and a tab asked for meanwhile opens once its modules can be described.
    void windowShowsBeforeTheLibraryLoads()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Xml")));
        const QStringList shipped = {QStringLiteral("VozaVud-Analog.xml"), QStringLiteral("VozaVud-Digital.xml")};
        // Makes 2 * 200 = 400 files, enough for the load to be still running when the test looks.
        // The number in front keeps the names apart, as in 0007-VozaVud-Analog.xml for i = 7;
        // QFile::copy fails on an existing target.
        constexpr int Copies = 200;
        for (int i = 0; i < Copies; ++i)
            for (const QString &name : shipped)
                QVERIFY(QFile::copy(QStringLiteral(VOZAVUD_SOURCE_DIR "/Xml/") + name,
                                    dir.filePath(QStringLiteral("Xml/%1-%2").arg(i, 4, 10, QLatin1Char('0')).arg(name))));
        const QString before = QDir::currentPath();
        // The load finds the copies through the working directory, so the change has to come
        // before startLibraryLoad().
        QDir::setCurrent(dir.path());
        NotifyRecorder notes;
        {
            Window w;
            w.window->show();
            w.window->startLibraryLoad();
            LibraryLoad *load = LibraryLoad::instance();
            QVERIFY(w.window->isVisible());
            // If the load were already over, the checks on the progress bar and on the tab that
            // has to wait would say nothing.
            QVERIFY(load->isRunning());
            auto *library = w.window->findChild<ProductView *>();
            auto *progress = w.window->findChild<QProgressBar *>(QStringLiteral("statusProgress"));
            QVERIFY(progress && !progress->isHidden());
            w.window->on_action_11_triggered();
            QCOMPARE(w.tabs()->count(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!load->isRunning(), 60000);
            QCOMPARE(DeviceXmlLodaing::instance()->libraries().size(), 2 * Copies);
            // The copies contain the same modules 200 times over. The panel must have one row for
            // each module of each file, so the expected number is the plain sum, with nothing
            // merged.
            int modules = 0;
            for (const auto &l : DeviceXmlLodaing::instance()->libraries())
                modules += l.modules.size();
            QVERIFY(modules > 0);
            QCOMPARE(library->tree()->topLevelItem(0)->childCount(), modules);
            QVERIFY(progress->isHidden());
            QCOMPARE(w.tabs()->count(), 1);
        }
        QDir::setCurrent(before);
        // The shared library still holds the 400 copies; later tests expect the shipped files. It
        // is loaded after the working directory is back.
        loadShippedLibrary();
    }

    // The close request follows the force request without a wait. A force request still queued
    // must not reach the adapter after the tab has left, or the simulator would stay forced with
    // no tab to release it.
    void closingATabWhileItsForceIsStillQueued()
    {
        ShellBus bus;
        auto sim = bus.add(QStringLiteral("VZ-RACE"), threeModules(0x680));
        NotifyRecorder notes;
        Window w;
        QVERIFY(w.open(QStringLiteral("VZ-RACE")));
        w.tabs()->setForceMode(0, true);
        w.window->on_tabWidget_tabCloseRequested(0); // before the adapter has entered force mode
        QCOMPARE(w.tabs()->count(), 0);
        QVERIFY(!sim->isForced());
    }

    // Triggers the same action twice. With a manual tab alone the dialog runs, and the tab's
    // adapter is marked as upgrading just for that time; with a USB tab added, a message appears
    // and no dialog runs.
    void upgradeRefusedWhileAnyUsbSessionIsOpen()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-UP"), threeModules(0x700));
        NotifyRecorder notes;
        Window w;
        w.window->on_action_11_triggered(); // manual tabs never refuse
        bool markedDuringDialog = false;
        // Called while the dialog would be open, which is the one moment when the upgrading mark
        // can be observed.
        notes.onExec = [&](QDialog *) {
            markedDuringDialog = w.tabs()->controller(0)->adapter->isUpgrading();
            return int(QDialog::Accepted);
        };
        w.window->on_action_12_triggered();
        QVERIFY(markedDuringDialog);
        QVERIFY(!w.tabs()->controller(0)->adapter->isUpgrading());
        QVERIFY(notes.texts(QStringLiteral("message")).isEmpty());

        // A USB tab counts from its creation on, before any list and wherever it sits.
        w.tabs()->onCreateAdapterSlaveView(QStringLiteral("VozaVUD"), AdapterVendorId, AdapterProductId,
                                           QStringLiteral("VZ-UP"));
        // The dialog of the first pass is still recorded and would break the count of 0 below.
        notes.clear();
        w.window->on_action_12_triggered();
        QCOMPARE(notes.texts(QStringLiteral("message")), QStringList{QStringLiteral("组态链接中,不可进入升级模式!")});
        QCOMPARE(notes.texts(QStringLiteral("exec")).size(), 0);
    }

    // The per-adapter actions of the tool bar and the menus reach the adapter of the tab in front,
    // whichever tree row was pressed before; the tree's selection follows the tab.
    void actionsReachTheTabInFront()
    {
        ShellBus bus;
        // The adapters are listed in the order in which their tabs are opened, so one index serves
        // for the simulator, the tab and the tree row.
        const QList<std::shared_ptr<SimAdapter>> sims{bus.add(QStringLiteral("VZ-ONE"), threeModules(0x800)),
                                                      bus.add(QStringLiteral("VZ-TWO"), threeModules(0x840))};
        NotifyRecorder notes;
        Window w;
        w.window->show();
        QVERIFY(w.open(QStringLiteral("VZ-ONE")));
        QVERIFY(w.open(QStringLiteral("VZ-TWO")));
        QTreeWidget *tree = w.view()->tree();
        // Runs in both directions. With front = 1 the row of adapter 0 is pressed first, which
        // brings up its tab, and then the tab bar switches to tab 1; the second round swaps the
        // two.
        for (int front : {1, 0}) {
            const int other = 1 - front;
            w.view()->onHomeAdapter(tree->topLevelItem(other), 0);
            QCOMPARE(w.tabs()->currentIndex(), other);
            w.tabs()->tabBar()->setCurrentIndex(front);
            QCOMPARE(w.view()->currentAdapterIndex(), front);
            QVERIFY(tree->topLevelItem(front)->isSelected());
            QVERIFY(!tree->topLevelItem(other)->isSelected());
            // The current item is separate from the selection in a tree widget. It has to be empty
            // as well, so that the row pressed before cannot decide where an action goes.
            QVERIFY(!tree->currentItem());

            for (const auto &sim : sims)
                sim->clearFramesReceived();
            // The counters are read anew in each round: in the second one, adapter 1 already
            // carries the save made in the first.
            const int otherSaves = sims[other]->configurationSaves();
            const int frontSaves = sims[front]->configurationSaves();
            w.window->on_action_7_triggered(); // 强制
            QTRY_VERIFY_WITH_TIMEOUT(sims[front]->isForced() && w.tabs()->isAdapterForced(front), 5000);
            w.window->on_action_16_triggered(); // 取消强制
            QTRY_VERIFY_WITH_TIMEOUT(!sims[front]->isForced() && !w.tabs()->isAdapterForced(front), 5000);
            notes.clear();
            w.window->on_action_6_triggered(); // 保存组态
            QTRY_COMPARE_WITH_TIMEOUT(sims[front]->configurationSaves(), frontSaves + 1, 5000);
            w.window->on_action_14_triggered(); // 下载配置
            // Waits for both the three 0x47 frames and the end of the download, so that the frames
            // are compared when nothing more is on its way.
            QTRY_VERIFY_WITH_TIMEOUT(framesWith(*sims[front], 0x47).size() == 3 && !w.tabs()->controller(front)->downloadRunning,
                                     8000);
            const QStringList frontFrames = commandFrames(*sims[front]);
            // startsWith() on a string list looks at its first entry: entering force mode has to
            // be the first command this adapter received in the round.
            QVERIFY2(frontFrames.startsWith(QStringLiteral("48/05/00")) && frontFrames.contains(QStringLiteral("49/fe/00")),
                     qPrintable(frontFrames.join(' ')));
            // Frames of other kinds, such as polling, may still reach the adapter behind; what it
            // must not receive is one of the four commands.
            QVERIFY2(commandFrames(*sims[other]).isEmpty(), qPrintable(commandFrames(*sims[other]).join(' ')));
            QVERIFY(!sims[other]->isForced());
            QCOMPARE(sims[other]->configurationSaves(), otherSaves);
            QVERIFY(!notes.texts(QStringLiteral("message")).contains(QStringLiteral("请先选择设备!")));
        }
    }

    // A manual tab comes to the front; its header counts the modules and shows nothing it cannot
    // measure; closing the program asks while hand-made modules are in no file.
    void manualTabHeaderAndFront()
    {
        ShellBus bus;
        bus.add(QStringLiteral("VZ-MAN"), threeModules(0x880));
        NotifyRecorder notes;
        Window w;
        w.window->show();
        QVERIFY(w.open(QStringLiteral("VZ-MAN")));
        AdapterManage *c = w.openManual();
        QVERIFY(c);
        QCOMPARE(w.tabs()->currentIndex(), 1);
        QCOMPARE(w.view()->currentAdapterIndex(), 1);
        QVERIFY(w.view()->tree()->topLevelItem(1)->isSelected());

        QWidget *page = shellPage(c).slaveMainWindow();
        QWidget *header = page->findChild<QWidget *>(QStringLiteral("groupBox_3"));
        // Searches below the header, not the whole page, so a label of the same name elsewhere on
        // the page is not picked up.
        const auto label = [header](const char *name) { return header->findChild<QLabel *>(QLatin1String(name)); };
        QCOMPARE(label("slaveNum")->text(), QStringLiteral("0"));
        addHandMade(c, 1);
        addHandMade(c, 2);
        // The header follows the added modules with a delay, hence the wait; it showed 0 just
        // before.
        QTRY_COMPARE(label("slaveNum")->text(), QStringLiteral("2"));
        QCOMPARE(shellPage(c).cardCount(), 2);
        // isVisibleTo() asks whether a label would show if the page did. That matters for the USB
        // page checked at the end: it is behind the manual tab, where isVisible() would be false
        // for its labels.
        QVERIFY(label("slaveNum")->isVisibleTo(page) && label("label_4")->isVisibleTo(page));
        for (const char *name : {"label_2", "buspower", "inputpower", "commStatus", "slaveStatus", "power", "temp"})
            QVERIFY2(!label(name)->isVisibleTo(page), name);
        QVERIFY(!header->findChild<QPushButton *>(QStringLiteral("pushButton"))->isVisibleTo(page));
        // Saving a picture fails if the directory is missing; mkpath() also succeeds when it
        // already exists.
        QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR));
        w.window->setWindowState(Qt::WindowNoState);
        w.window->resize(1366, 768);
        QTest::qWait(50);
        QVERIFY(w.window->grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/main-window-manual.png")));
        // The USB tab's header is whole.
        QWidget *usbPage = shellPage(w.tabs()->controller(0)).slaveMainWindow();
        QWidget *usbHeader = usbPage->findChild<QWidget *>(QStringLiteral("groupBox_3"));
        for (const char *name : {"label_2", "buspower", "inputpower", "commStatus", "slaveStatus", "power", "temp"})
            QVERIFY2(usbHeader->findChild<QLabel *>(QLatin1String(name))->isVisibleTo(usbPage), name);
    }

    void closingAsksForHandMadeModulesInNoFile_data()
    {
        QTest::addColumn<int>("added");            // hand-made modules
        QTest::addColumn<bool>("exported");        // exported after them
        QTest::addColumn<bool>("addedAfterExport");
        QTest::addColumn<bool>("imported");        // the tab's modules came from a file
        QTest::addColumn<QString>("warningButton"); // "" none expected
        QTest::addColumn<bool>("closes");
        QTest::newRow("empty") << 0 << false << false << false << QString() << true;
        QTest::newRow("made, 确定") << 2 << false << false << false << QStringLiteral("pushButton") << false;
        QTest::newRow("made, 强制退出") << 2 << false << false << false << QStringLiteral("pushButton_2") << true;
        QTest::newRow("exported") << 2 << true << false << false << QString() << true;
        // Modules at stations 1 and 2 go into the file, then one at station 9 is added. That
        // single module is in no file, so the window has to ask again.
        QTest::newRow("made after export") << 2 << true << true << false << QStringLiteral("pushButton") << false;
        QTest::newRow("imported") << 0 << false << false << true << QString() << true;
    }
    // Builds a manual tab in the row's state, closes the window and counts the dialogs: exactly
    // one where a button is given, otherwise none. The steps run in the order import, add, export,
    // add again, so that an export covers just what was there before it.
    void closingAsksForHandMadeModulesInNoFile()
    {
        QFETCH(int, added);
        QFETCH(bool, exported);
        QFETCH(bool, addedAfterExport);
        QFETCH(bool, imported);
        QFETCH(QString, warningButton);
        QFETCH(bool, closes);
        ShellBus bus;
        NotifyRecorder notes;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("manual.csv"));
        Window w;
        if (imported) {
            // A file written from another manual tab, which is closed again without a question.
            AdapterManage *source = w.openManual();
            QVERIFY(source);
            addHandMade(source, 4);
            addHandMade(source, 5);
            // The path is queued before the export, which asks for a file name and gets this
            // answer.
            notes.fileAnswers << file;
            w.tabs()->exportCsv(0, true);
            QTRY_VERIFY(shellPage(source).messages().contains(QStringLiteral("导出从站配置数据成功!")));
            // Closing the source tab frees index 0, which the manual tab opened next takes over;
            // the calls below rely on that index.
            w.window->on_tabWidget_tabCloseRequested(0);
            QCOMPARE(w.tabs()->count(), 0);
            QVERIFY(notes.texts(QStringLiteral("exec")).isEmpty());
        }
        AdapterManage *c = w.openManual();
        QVERIFY(c);
        if (imported) {
            notes.fileAnswers << file;
            w.tabs()->importCsv(0);
            QTRY_COMPARE(c->adapter->slaveList().size(), 2);
            // The two modules can be in the list before the import has ended. Waiting for the end
            // keeps the close from meeting a running import.
            QTRY_VERIFY(!c->csvImportRunning);
        }
        for (int i = 0; i < added; ++i)
            addHandMade(c, i + 1);
        if (exported) {
            notes.fileAnswers << file;
            w.tabs()->exportCsv(0, false);
            QTRY_VERIFY(shellPage(c).messages().contains(QStringLiteral("导出从站配置数据成功!")));
        }
        // Station 9 does not collide with stations 1 and 2 used above.
        if (addedAfterExport)
            addHandMade(c, 9);
        // Forgets what was recorded during the preparation, so that the dialog count after the
        // close belongs to the close.
        notes.clear();
        if (!warningButton.isEmpty())
            notes.onExec = warningAnswer(warningButton.toLatin1().constData());

        QCOMPARE(w.window->close(), closes);
        QCOMPARE(notes.texts(QStringLiteral("exec")).size(), warningButton.isEmpty() ? 0 : 1);
        QVERIFY(notes.texts(QStringLiteral("question")).isEmpty());
        QCOMPARE(w.tabs()->controllers().isEmpty(), closes);
    }

    // With no tab at all, saving has to say so in a message, while the other three actions stay
    // silent; the final count of 1 is that one message.
    void saveWithoutSelectionAsksForOne()
    {
        ShellBus bus;
        NotifyRecorder notes;
        Window w;
        w.window->on_action_6_triggered();
        QCOMPARE(notes.texts(QStringLiteral("message")), QStringList{QStringLiteral("请先选择设备!")});
        // The other tab actions do nothing without tabs.
        w.window->on_action_7_triggered();
        w.window->on_action_14_triggered();
        w.window->on_action_16_triggered();
        QCOMPARE(notes.calls.size(), 1);
    }

    // The second sample adapter in the window at the smallest and the commonest screen widths:
    // every card's status rows can be scrolled to (Shift and the wheel move sideways), and the
    // faulted module reads as faulted without scrolling.
    void cardsAtScreenWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1024") << 1024;
        QTest::newRow("1366") << 1366;
    }
    // Visits the cards one by one. A card passes if its state icon is wholly visible at the left
    // edge and if turning the wheel with Shift held brings its fault picture, and with it two more
    // status fields, into view.
    void cardsAtScreenWidths()
    {
        QFETCH(int, width);
        QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR));
        ShellBus bus;
        const auto adapters = bus.addSampleBus();
        QVERIFY(adapters.size() >= 2);
        NotifyRecorder notes;
        Window w;
        QVERIFY(w.showWith(adapters.at(1)->serialText(), QSize(width, 768)));
        // Nothing in the window needs more than the screen.
        QCOMPARE(w.window->size(), QSize(width, 768));
        QVERIFY(w.window->grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/main-window-%1x768.png").arg(width)));
        auto *table = shellPage(w.tabs()->controller(0)).slaveMainWindow()->findChild<QTableWidget *>("tableWidget");
        QVERIFY(table);
        // The rows may arrive after the tab's list counts as shown; the loop below needs all of
        // them.
        QTRY_VERIFY(table->rowCount() == adapters.at(1)->modules().size());
        QWidget *viewport = table->viewport();
        QScrollBar *sideways = table->horizontalScrollBar();
        QCOMPARE(sideways->value(), 0);
        // Maps the child's rectangle into the viewport and asks for all of it, so a widget cut off
        // at an edge counts as not visible.
        const auto visibleIn = [viewport](QWidget *child) {
            return viewport->rect().contains(QRect(child->mapTo(viewport, QPoint(0, 0)), child->size()));
        };
        int faulted = 0;
        for (int row = 0; row < table->rowCount(); ++row) {
            auto *card = qobject_cast<SlaveItemView *>(table->cellWidget(row, 0));
            QVERIFY(card && card->slave());
            table->scrollTo(table->model()->index(row, 0));
            // Lets the scrolling and the layout take effect before positions are measured.
            QCoreApplication::processEvents();
            // Without scrolling sideways: the state icon, and on a faulted module the fault picture.
            sideways->setValue(0);
            QCoreApplication::processEvents();
            auto *icon = card->findChild<QLabel *>("icon");
            QVERIFY2(visibleIn(icon), qPrintable(QString::number(row)));
            // The module's own status word decides whether it is faulted, and the icon has to
            // agree. The count is compared after the loop, so a bus without a faulted module
            // cannot pass unnoticed.
            if (card->slave()->statusWords().word(5) != 0) {
                ++faulted;
                QCOMPARE(icon->styleSheet(), QStringLiteral("image: url(:/image/abnormal.png);"));
            }
            // Shift and the wheel bring the fault row into view.
            auto *faultIcon = card->findChild<QWidget *>("errCodeImage");
            // Ends after 40 turns, so a card that cannot be scrolled far enough fails with the
            // sizes in the message and does not loop forever.
            for (int turn = 0; turn < 40 && !visibleIn(faultIcon); ++turn) {
                // Worked out again on every turn, because the icon moves with the scrolled
                // content.
                const QPoint at = icon->mapTo(viewport, icon->rect().center());
                // An angle delta of -120 is one notch of a common wheel, turned towards the user.
                // The delta is vertical; the Shift modifier is what should make it move sideways.
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::ShiftModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewport, &wheel);
                QCoreApplication::processEvents();
            }
            QVERIFY2(visibleIn(faultIcon), qPrintable(QStringLiteral("row %1: list %2 px, card %3 px, scrolled %4 of %5")
                                                         .arg(row)
                                                         .arg(viewport->width())
                                                         .arg(card->width())
                                                         .arg(sideways->value())
                                                         .arg(sideways->maximum())));
            // Checked at the position where the fault picture became visible, without more
            // scrolling: the status fields have to fit on the screen together.
            QVERIFY(visibleIn(card->findChild<QWidget *>("commValue")));
            QVERIFY(visibleIn(card->findChild<QWidget *>("argumentValue")));
        }
        QCOMPARE(faulted, 1); // station 14 of the sample bus
    }

    // The window on a 1366 x 768 screen with the second sample adapter and a module in the detail
    // pane, and the upgrade dialog, drawn to pictures: each fits the screen, and the pane's names
    // and the module's UUID are shown whole.
    void rendersAt1366()
    {
        QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR));
        ShellBus bus;
        const auto adapters = bus.addSampleBus();
        QVERIFY(adapters.size() >= 2);
        NotifyRecorder notes;
        Window w;
        QVERIFY(w.showWith(adapters.at(1)->serialText(), QSize(1366, 768)));
        // A layout that needs more room would make the window grow beyond the requested size, so
        // the demand is checked as well as the result.
        QVERIFY(w.window->minimumSizeHint().width() <= 1366 && w.window->minimumSizeHint().height() <= 768);
        QCOMPARE(w.window->size(), QSize(1366, 768));
        const SimModule shown = adapters.at(1)->modules().at(5); // an analog module, with choices
        w.tabs()->showSlave(0, shown.station, shown.uuid);
        SlaveInfoView *detail = shellPage(w.tabs()->controller(0)).infoView();
        QTRY_VERIFY(detail && detail->count() >= 2);
        QCoreApplication::processEvents();
        QVERIFY(w.window->grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/main-window-1366x768.png")));
        // Tells whether a cell's text fits its column. A missing or empty cell has nothing to cut
        // and counts as whole. A text 94 pixels wide needs 94 + 6 = 100, so it just fits a column
        // of 100.
        const auto whole = [](QTableWidget *table, int row, int column) {
            const QTableWidgetItem *item = table->item(row, column);
            if (!item || item->text().isEmpty())
                return true;
            // The style keeps 3 pixels on either side of a cell's text.
            return table->fontMetrics().horizontalAdvance(item->text()) + 6 <= table->columnWidth(column);
        };
        // Collects the cut texts of both tabs, so that a failure names them together and not just
        // the first.
        QStringList cut;
        for (int tab = 0; tab < detail->count(); ++tab) {
            detail->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            // The tab title becomes part of a file name, hence the replaced spaces.
            const QString name = detail->tabText(tab).replace(QLatin1Char(' '), QLatin1Char('_'));
            QVERIFY(detail->grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/detail-pane-1366x768-%1.png").arg(name)));
            if (tab > 1)
                continue; // BASIC INFO and CONFIG-DATA
            auto *table = detail->currentWidget()->findChild<QTableWidget *>();
            QVERIFY(table);
            for (int row = 0; row < table->rowCount(); ++row) {
                if (!whole(table, row, 0))
                    cut << table->item(row, 0)->text();
                // In the second column only the UUID has to be whole; other values may be wider
                // than the column.
                if (table->item(row, 0) && table->item(row, 0)->text() == QLatin1String("UUID") && !whole(table, row, 1))
                    cut << table->item(row, 1)->text();
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));

        // The upgrade dialog after a search of the sample bus, as the shell opens it: the adapter the
        // tab holds is left out.
        FirmwareBurning upgrade;
        TabWidget *tabs = w.tabs();
        // Captures the tab widget's pointer, which stays valid because the dialog is declared
        // after the window and destroyed before it.
        upgrade.setSessionSerials([tabs] { return tabs->openSerialNumbers(); });
        upgrade.show();
        upgrade.on_pushButton_2_clicked();
        QCoreApplication::processEvents();
        auto *found = upgrade.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QVERIFY(found->rowCount() >= 1);
        for (int row = 0; row < found->rowCount(); ++row)
            QVERIFY(found->item(row, FirmwareBurning::ColMac)->text() != adapters.at(1)->serialText());
        // The height limit is 768 - 40 = 728 pixels, stricter than the screen itself.
        QVERIFY(upgrade.width() <= 1366 && upgrade.height() <= 768 - 40);
        QVERIFY(upgrade.grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/upgrade-dialog-1366x768.png")));
    }

    // The sample bus end to end: the new-adapter dialog adds its adapter, the first read fills
    // the tree, the cards and the drawing, and a save reaches the adapter's firmware.
    void sampleBusEndToEnd()
    {
        QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR));
        ShellBus bus;
        const auto adapters = bus.addSampleBus();
        QVERIFY(adapters.size() >= 1);
        const auto sim = adapters.first();
        NotifyRecorder notes;
        Window w;
        w.window->show();
        w.window->setWindowState(Qt::WindowNoState);
        w.window->resize(1600, 900);
        // Plays the user of the new-adapter dialog: first button, first row of the list, second
        // button. The row has to be chosen before the second button is pressed. Other dialogs are
        // rejected untouched.
        notes.onExec = [&](QDialog *d) {
            auto *dialog = qobject_cast<SettingView *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
            auto *list = dialog->findChild<QListWidget *>(QStringLiteral("listWidget"));
            list->setCurrentRow(0);
            dialog->resize(310, 209);
            dialog->grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/new-adapter-dialog.png"));
            dialog->findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
            return int(QDialog::Accepted);
        };
        w.window->on_action_5_triggered();
        QCOMPARE(w.tabs()->count(), 1);
        AdapterManage *c = w.tabs()->controller(0);
        QTRY_VERIFY_WITH_TIMEOUT(listShown(c), 8000);
        // The loading overlay of the window came and went with the first read.
        QVERIFY(mainWindowManagement::instance()->loading);
        QVERIFY(!mainWindowManagement::instance()->loading->isVisible());
        // The simulator's module count is the yardstick for the tree, the cards and the drawing.
        // The scene must hold more items than modules, since it draws more than one item per card.
        const int modules = sim->modules().size();
        QCOMPARE(w.tree()->adapterCount(), 1);
        QCOMPARE(w.tree()->slaveItemCount(0), modules);
        QVERIFY(w.tree()->couplerText(0).contains(QStringLiteral("VozaVUD USB Adapter")));
        QCOMPARE(shellPage(c).cardCount(), modules);
        QGraphicsScene *scene = c->scene();
        QVERIFY(scene);
        QVERIFY(scene->items().size() > modules);
        QTRY_VERIFY(w.tabs()->tabText(0).contains(QStringLiteral("（")));

        // One parameter written from the detail view: the filter time of the module at station 1.
        const QByteArray di = QByteArray::fromHex("5a0131010000000000000001");
        w.tabs()->showSlave(0, 1, di);
        SlaveInfoView *detail = shellPage(c).infoView();
        auto *table = detail->findChild<QTableWidget *>(QStringLiteral("configTable"));
        QVERIFY(table);
        // Finds the row by its label, so the test does not depend on the order of the parameters;
        // -1 means that the label is missing.
        int row = -1;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0) && table->item(r, 0)->text() == QStringLiteral("滤波时间"))
                row = r;
        QVERIFY(row >= 0);
        qobject_cast<QLineEdit *>(table->cellWidget(row, 1))->setText(QStringLiteral("7"));
        detail->findChild<QPushButton *>(QStringLiteral("writeButton"))->click();
        // Returns the first parameter byte of the module, read as 0 to 255. The -1 for a module
        // that is not in the list can therefore not be mistaken for a value. It serves for the
        // running list and for the saved one.
        auto paramOf = [&](const QList<SimModule> &list) {
            for (const SimModule &m : list)
                if (m.uuid == di)
                    return int(quint8(m.params.at(0)));
            return -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(paramOf(sim->modules()), 7, 8000);
        // The write may rebuild the cards; the save should start from a complete view.
        QTRY_VERIFY_WITH_TIMEOUT(shellPage(c).cardCount() == modules, 8000);

        // save() waits for a message in this recorder, so earlier ones have to go first.
        notes.clear();
        QVERIFY(w.save(notes));
        QCOMPARE(sim->configurationSaves(), 1);
        QCOMPARE(sim->savedModules().size(), modules);
        // The value 7 was so far seen only in the running modules; finding it in the saved ones
        // shows that the save took the edited state.
        QCOMPARE(paramOf(sim->savedModules()), 7);

        w.view()->tree()->expandAll();
        QTest::qWait(50);
        const QImage shot = w.window->grab().toImage();
        QVERIFY(!shot.isNull() && shot.width() > 600);
        QVERIFY(shot.save(QStringLiteral(VOZAVUD_RENDER_DIR "/main-window.png")));
        QVERIFY(w.view()->grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/project-tree.png")));
        auto *library = w.window->findChild<ProductView *>();
        library->show();
        library->resize(200, 500);
        QVERIFY(library->tree()->topLevelItem(0)->childCount() > 0);
        QVERIFY(library->grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/library-tree.png")));
        // The picture was saved inside the dialog callback, which does not check the result;
        // reading the file back does it here.
        QVERIFY(!QImage(QStringLiteral(VOZAVUD_RENDER_DIR "/new-adapter-dialog.png")).isNull());
    }

    void byteFlagIsTrueOnlyForATrueValue_data()
    {
        QTest::addColumn<QByteArray>("file"); // the ini text; empty: no file
        QTest::addColumn<bool>("byteMode");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("no key") << QByteArray("[General]\nOther=true\n") << false;
        QTest::newRow("true") << QByteArray("[General]\nByte=true\n") << true;
        QTest::newRow("TRUE") << QByteArray("[General]\nByte=TRUE\n") << true;
        QTest::newRow("1") << QByteArray("[General]\nByte=1\n") << true;
        QTest::newRow("false") << QByteArray("[General]\nByte=false\n") << false;
        QTest::newRow("0") << QByteArray("[General]\nByte=0\n") << false;
        QTest::newRow("garbage") << QByteArray("[General]\nByte=garbage\n") << false;
        QTest::newRow("yes") << QByteArray("[General]\nByte=yes\n") << false;
        QTest::newRow("empty value") << QByteArray("[General]\nByte=\n") << false;
        // QSettings splits an unquoted value at the comma, so this one comes back as a list of two
        // strings and must not count as true.
        QTest::newRow("a list") << QByteArray("[General]\nByte=true, true\n") << false;
    }

    void byteFlagIsTrueOnlyForATrueValue()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, byteMode);
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        // The flag is read from a file in the working directory. A fresh directory for each row
        // keeps the ini of one row from reaching the next, and the first row finds no file.
        QVERIFY(QDir::setCurrent(dir.path()));
        if (!file.isEmpty()) {
            QFile ini(QStringLiteral("setByte.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(file) == file.size());
        }
        const bool read = MainWindow::readByteFlag();
        // The directory is put back before the comparison, because a failing QCOMPARE returns at
        // once and would leave later tests in a removed directory.
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(read, byteMode);
    }

    // What the unit switch writes reads back as what it wrote.
    void byteFlagRoundTripsThroughTheSettings()
    {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QList<bool> read;
        // True comes first, so the second round also shows that an existing value is replaced.
        for (bool value : {true, false}) {
            // The settings object is a temporary. It is destroyed at the end of the statement and
            // writes the file then, before readByteFlag() opens it.
            QSettings(QStringLiteral("./setByte.ini"), QSettings::IniFormat).setValue(QStringLiteral("Byte"), value);
            read << MainWindow::readByteFlag();
        }
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(read, QList<bool>({true, false}));
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
