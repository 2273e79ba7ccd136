// The GUI thread while four simulated adapters of 128 modules each do their first read and the
// pages rebuild, then poll, while the engineer exports the CSV configuration, writes a parameter
// and switches tabs: the longest event-loop stall seen by a 10 ms timer, the resident memory then,
// the start-up time to the first shown window (also with 2,000 description files in ./Xml, the
// library still loading) and the time closing takes with the four adapters open.
#include "BenchBus.h"
#include "EventTiming.h"

#include "adapter/Adapter.h"
#include "app/AdapterManage.h"
#include "app/LibraryLoad.h"
#include "app/MainWindow.h"
#include "app/TabWidget.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/support/PageMessages.h"

#include <QApplication>
#include <QPushButton>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

bool listShown(AdapterManage *c)
{
    return c->page && pageMessages(c->page).contains(QStringLiteral("加载从站模块完成")) && !c->rebuildRunning();
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimedApplication app(argc, argv);
    app.keep = 8;
    const int count = BenchBus::prepare(argc, argv);
    NotifyRecorder boxes; // a box would wait for a click

    SimHidBackend backend;
    for (int a = 1; a <= 4; ++a) {
        auto sim = std::make_shared<SimAdapter>(QStringLiteral("BENCH%1").arg(a));
        QList<SimModule> bus;
        for (int i = 1; i <= count; ++i) {
            SimModule m;
            m.station = quint8(i);
            m.productCode = i % 2 ? 0x3101 : 0x3102;
            m.uuid = QByteArray(9, '\x42') + char(a) + char(i >> 8) + char(i & 0xFF);
            if (i <= 32)
                (i % 2 ? m.inputWord : m.outputWord) = ModuleRecords::areaWord(((i - 1) / 2) * 16, 16);
            m.model = QStringLiteral("VZ-B%1").arg(i);
            bus.append(m);
        }
        sim->setModules(bus);
        backend.addDevice(sim);
    }
    HidBackend::setCurrent(&backend);
    // The exchange pacing is the firmware's business; this measures what the GUI does with it.
    Timings t;
    t.beforeFirstReportMs = 0;
    t.betweenReportsMs = 0;
    t.beforeReadMs = 0;
    t.hidInitWaitMs = 50;
    AdapterManage::setTimingsForNewAdapters(t);

    const qint64 startup = sinceStart.elapsed();
    // A device library folder of 2,000 description files, copies of the shipped two.
    QTemporaryDir big;
    QDir(big.path()).mkpath(QStringLiteral("Xml"));
    for (int i = 0; i < 1000; ++i)
        for (const char *name : {"VozaVud-Analog.xml", "VozaVud-Digital.xml"})
            QFile::copy(QStringLiteral(VOZAVUD_SOURCE_DIR "/Xml/") + QLatin1String(name),
                        big.filePath(QStringLiteral("Xml/%1-%2").arg(i, 4, 10, QLatin1Char('0')).arg(QLatin1String(name))));
    QDir::setCurrent(big.path());
    QElapsedTimer shown;
    shown.start();
    MainWindow window;
    window.show();
    window.startLibraryLoad();
    window.setWindowState(Qt::WindowNoState);
    window.resize(1280, 800);
    QCoreApplication::processEvents();
    const qint64 bigStartup = shown.elapsed();
    const bool stillLoading = LibraryLoad::instance()->isRunning();
    while (LibraryLoad::instance()->isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 bigLoaded = shown.elapsed();
    // The rest runs on the shipped library.
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    LibraryLoad::instance()->start();
    while (LibraryLoad::instance()->isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QTemporaryDir out;

    qint64 worst = 0;
    QElapsedTimer tick;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QString worstCause; // what the GUI thread did while the latest tick waited
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 late = tick.restart() - 10;
        if (late > worst)
            worstCause = app.sinceMark();
        worst = qMax(worst, late);
        app.mark();
    });
    app.byKindSinceMark = true;
    tick.start();
    timer.start(10);
    app.measuring = true;

    QElapsedTimer load;
    load.start();
    // The engineer adds the four adapters one after another from the scan dialog: each press is
    // one event of the GUI thread, and the loop turns between them (the next press comes at once).
    qint64 worstTabMade = 0;
    int tabsMade = 0;
    std::function<void()> addAdapter = [&] {
        const int a = ++tabsMade;
        QElapsedTimer making;
        making.start();
        window.tabs()->onCreateAdapterSlaveView(QStringLiteral("B%1").arg(a), AdapterVendorId, AdapterProductId,
                                                QStringLiteral("BENCH%1").arg(a));
        worstTabMade = qMax(worstTabMade, making.elapsed());
        if (tabsMade < 4)
            QTimer::singleShot(0, &window, addAdapter);
    };
    QTimer::singleShot(0, &window, addAdapter);
    while (tabsMade < 4)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    auto allShown = [&] {
        for (AdapterManage *c : window.tabs()->controllers())
            if (!listShown(c))
                return false;
        return true;
    };
    auto runFor = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    };
    // An export while the first reads run, answered when the adapter comes to it.
    runFor(300);
    auto exportFrom = [&](int tab, const QString &name) {
        AdapterManage *c = window.tabs()->controller(tab);
        boxes.fileAnswers << out.filePath(name);
        const int before = pageMessages(c->page).count(QStringLiteral("导出从站配置数据成功!"));
        c->exportCsv(true);
        return before;
    };
    auto exported = [&](int tab, int before) {
        return pageMessages(window.tabs()->controller(tab)->page).count(QStringLiteral("导出从站配置数据成功!")) > before;
    };
    QElapsedTimer exportClock;
    exportClock.start();
    const int firstExportBefore = exportFrom(0, QStringLiteral("during-read.csv"));
    while (!allShown() && load.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 firstRead = load.elapsed();
    while (!exported(0, firstExportBefore) && exportClock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const qint64 firstExport = exportClock.elapsed();
    // Then, while they poll: an export, a parameter write and tab switches.
    runFor(1000);
    exportClock.restart();
    const int secondExportBefore = exportFrom(2, QStringLiteral("during-poll.csv"));
    timer.stop();
    Slave *target = nullptr;
    Adapter *writeAdapter = window.tabs()->controller(1)->adapter;
    QMetaObject::invokeMethod(writeAdapter, [&] { target = writeAdapter->slaveList().value(0); },
                              Qt::BlockingQueuedConnection);
    tick.restart();
    timer.start(10);
    bool writeFinished = false;
    bool writeSucceeded = false;
    if (target) {
        QObject::connect(target, &Slave::sigParamChangeFinished, &window,
                         [&](qulonglong, QByteArray, bool success, bool, QString) {
                             writeFinished = true;
                             writeSucceeded = success;
                         });
        target->requestParamChange(RIDURURA::fromBytes(target->configRecord()), 0x5157);
    }
    // A switch is one click, one event of the GUI thread, as long as the page it shows takes.
    qint64 worstFirstSwitch = 0;
    qint64 worstSwitch = 0;
    for (int i = 0; i < 8; ++i) {
        bool switched = false;
        QTimer::singleShot(0, &window, [&, i] {
            QElapsedTimer switching;
            switching.start();
            window.tabs()->setCurrentIndex(i % 4);
            // Tabs 1..3 are shown for the first time in the first round, again in the second.
            qint64 &worstOfRound = i < 4 ? worstFirstSwitch : worstSwitch;
            worstOfRound = qMax(worstOfRound, switching.elapsed());
            switched = true;
        });
        while (!switched)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        runFor(150);
    }
    while ((!exported(2, secondExportBefore) || (target && !writeFinished)) && exportClock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const qint64 secondExport = exportClock.elapsed();
    runFor(2000);
    timer.stop();
    app.measuring = false;

    std::printf("startup_to_window: %lld ms\n", static_cast<long long>(startup + bigStartup));
    std::printf("startup_to_window_2000_files: %lld ms (goal 1000, library %s)\n", static_cast<long long>(bigStartup),
                stillLoading ? "still loading" : "already loaded");
    std::printf("library_2000_files_loaded_after: %lld ms\n", static_cast<long long>(bigLoaded));
    std::printf("csv_export_during_first_read_answered_after: %lld ms\n", static_cast<long long>(firstExport));
    std::printf("csv_export_and_write_during_poll_answered_after: %lld ms (write %s)\n",
                static_cast<long long>(secondExport),
                !target ? "not issued" : !writeFinished ? "unfinished" : writeSucceeded ? "succeeded" : "refused");
    std::printf("first_read_four_adapters: %lld ms (%d modules each)\n", static_cast<long long>(firstRead), count);
    std::printf("gui_worst_timer_lateness: %lld ms (goal 16)\n", static_cast<long long>(worst));
    std::printf("gui_worst_event: %.2f ms (goal 16)\n", app.worstMs);
    std::printf("gui_worst_tab_made: %lld ms (goal 16)\n", static_cast<long long>(worstTabMade));
    std::printf("gui_worst_tab_switch_first_shown: %lld ms (goal 16)\n", static_cast<long long>(worstFirstSwitch));
    std::printf("gui_worst_tab_switch_shown_again: %lld ms (goal 16)\n", static_cast<long long>(worstSwitch));
    app.printLongest("gui");
    std::printf("gui_worst_lateness_spent_on: %s\n", qPrintable(worstCause));
    std::printf("resident_memory: %.1f MiB\n", residentMiB());
    const bool listsShown = allShown();
    // Closing with the four adapters polling; none is forced.
    boxes.onExec = [](QDialog *d) {
        if (auto *b = d->findChild<QPushButton *>(QStringLiteral("pushButton_2")))
            b->click();
        return int(QDialog::Accepted);
    };
    QElapsedTimer closing;
    closing.start();
    const bool closed = window.close();
    std::printf("close_four_adapters: %lld ms (goal 5000, %s)\n", static_cast<long long>(closing.elapsed()),
                closed ? "closed" : "refused");
    window.tabs()->releaseAdapters();
    HidBackend::setCurrent(nullptr);
    return listsShown ? 0 : 1;
}
