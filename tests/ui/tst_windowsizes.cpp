// Every window of the program opens within a 1366 x 768 screen, with room for its title bar, and
// cannot be made to need more: its size as shown and its smallest layout both fit.
#include "ShellFixture.h"

#include "widgets/dialogs/About.h"
#include "widgets/dialogs/Loading.h"
#include "app/MainWindow.h"
#include "widgets/dialogs/MessageBox.h"
#include "app/SettingView.h"
#include "widgets/dialogs/Warning.h"
#include "tools/defaults/DefaultParameterDialog.h"
#include "model/DeviceXmlLodaing.h"
#include "model/SlaveFactory.h"
#include "tools/autoconfig/AutoConfigView.h"
#include "tools/batch/BatchConfigDialog.h"
#include "tools/createslave/CreateSlaveView.h"
#include "tools/looptime/LoopTimeView.h"
#include "tools/repair/UnAllocation.h"
#include "tools/results/LocalConfigView.h"
#include "tools/xmlimport/XMLConfig.h"
#include "upgrade/FirmwareBurning.h"
#include "views/fault/FaultView.h"
#include "views/iotest/SettingRegisterData.h"
#include "views/paramlist/BasicView.h"
#include "views/rawtable/SlaveAllInfo.h"

#include <functional>
#include <memory>

namespace {
constexpr int ScreenWidth = 1366;
// Only the height gives up TitleBar before it is compared, so a window may be at most 768 - 40 =
// 728 tall, while its width may use all 1366.
constexpr int ScreenHeight = 768;
// A window's title bar and frame.
constexpr int TitleBar = 40;

using Factory = std::function<QWidget *()>;
} // namespace
// Lets a test table column hold a Factory and QFETCH read it back. The macro specialises a Qt
// template and has to stand at global scope, which is why the unnamed namespace ends before it.
Q_DECLARE_METATYPE(Factory)

class tst_WindowSizes : public QObject
{
    Q_OBJECT
    std::unique_ptr<Slave> m_reference;

private slots:
    void initTestCase()
    {
        loadShippedLibrary();
        m_reference.reset(SlaveFactory::createSlave(QStringLiteral("#00003101"), 3));
        QVERIFY(m_reference);
    }

    // Each row stores a function that builds the window, not the window itself. The whole table is
    // filled before the first row runs, so a window comes into being only inside its own run of
    // fitsTheScreen().
    void fitsTheScreen_data()
    {
        QTest::addColumn<Factory>("make");
        // The lambdas capture this plain pointer by value; m_reference keeps the ownership and
        // outlives all rows.
        Slave *reference = m_reference.get();
        QTest::newRow("main window") << Factory([] { return new MainWindow; });
        QTest::newRow("upgrade") << Factory([] { return new FirmwareBurning; });
        QTest::newRow("batch download") << Factory([reference] {
            return new BatchConfigDialog(reference, {reference});
        });
        // libraries() is called when the row runs, not when it is added to the table.
        QTest::newRow("defaults") << Factory([] {
            return new DefaultParameterDialog(DeviceXmlLodaing::instance()->libraries());
        });
        QTest::newRow("add module") << Factory([] { return new CreateSlaveView; });
        QTest::newRow("description import") << Factory([] { return new XMLConfig; });
        QTest::newRow("new adapter") << Factory([] { return new SettingView; });
        QTest::newRow("about") << Factory([] { return new About; });
        QTest::newRow("auto address") << Factory([] { return new AutoConfigView; });
        QTest::newRow("cycle time") << Factory([] { return new LoopTimeView; });
        QTest::newRow("station repair") << Factory([] { return new UnAllocation; });
        QTest::newRow("results") << Factory([] { return new LocalConfigView; });
        QTest::newRow("fault view") << Factory([] { return new FaultView; });
        QTest::newRow("IO test") << Factory([] { return new SettingRegisterData(QStringLiteral("站号:1  类型:VZ-DI16")); });
        QTest::newRow("raw table") << Factory([] { return new SlaveAllInfo; });
        QTest::newRow("parameter list") << Factory([] { return new BasicView; });
        QTest::newRow("loading") << Factory([] { return new Loading; });
        QTest::newRow("message") << Factory([] { return new MessageBox; });
        QTest::newRow("close warning") << Factory([] { return new Warning; });
    }

    void fitsTheScreen()
    {
        QFETCH(Factory, make);
        // Declared before the window, so it is destroyed after it and still exists while the
        // window is shown, closed and deleted.
        NotifyRecorder notes;
        std::unique_ptr<QWidget> window(make());
        window->show();
        // Handles the events that showing has queued, so that the size read next is the one after
        // layout.
        QCoreApplication::processEvents();
        const QSize shown = window->size();
        // The hint comes from the layout and minimumSize() from an explicit setting; expandedTo()
        // takes the larger of each dimension. A hint of 900 x 500 with a set minimum of 800 x 600
        // gives 900 x 600.
        const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
        const QString sizes = QStringLiteral("shown %1 x %2, smallest %3 x %4")
                                  .arg(shown.width())
                                  .arg(shown.height())
                                  .arg(smallest.width())
                                  .arg(smallest.height());
        QVERIFY2(shown.width() <= ScreenWidth && shown.height() <= ScreenHeight - TitleBar, qPrintable(sizes));
        // A window can open small enough and still have a smallest layout that is too large, so
        // this is tested apart from the shown size.
        QVERIFY2(smallest.width() <= ScreenWidth && smallest.height() <= ScreenHeight - TitleBar, qPrintable(sizes));
        window->close();
    }
};

// Widgets need a QApplication, which this form of main creates.
QTEST_MAIN(tst_WindowSizes)
#include "tst_windowsizes.moc"
