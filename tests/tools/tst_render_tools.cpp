/*
 * Builds one tool window per test as a local object, gives it enough data to fill its widgets, and
 * passes it to a shared helper that shows it, grabs its pixels, checks them and writes a PNG. The
 * set-up step comes first: it moves to the source directory, loads the device library into its
 * process-wide singleton and creates the output folder. The clean-up step puts the working
 * directory back and leaves the pictures on disk.
 */
#include "tools/defaults/DefaultParameterDialog.h"
#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "tools/autoconfig/AutoConfigView.h"
#include "tools/createslave/CreateModel.h"
#include "tools/createslave/CreateSlaveView.h"
#include "tools/looptime/LoopTimeView.h"
#include "tools/repair/UnAllocation.h"
#include "tools/results/LocalConfigView.h"
#include "tools/xmlimport/XMLConfig.h"

#include <QDir>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// Every tool window drawn to a picture for people to look at; the test only checks that each
// picture has content.
class tst_RenderTools : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void xmlImport();
    void loopTime();
    void createSlave();
    void results();
    void addressTotals();
    void stationRepair();
    void defaultParameters();

private:
    // A failed QVERIFY in here returns from this helper alone, not from the calling test, so the
    // callers make it their last step.
    void render(QWidget &window, const QString &name);
    QString previous;
};

void tst_RenderTools::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    previous = QDir::currentPath();
    // The loader is given no path, so the working directory has to be set before it is called.
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
    // A failure in initTestCase keeps the test functions from running, so no window is drawn from
    // an empty library.
    QVERIFY(!DeviceXmlLodaing::instance()->libraries().isEmpty());
    QVERIFY(QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR)));
}

void tst_RenderTools::cleanupTestCase()
{
    QDir::setCurrent(previous);
}

void tst_RenderTools::render(QWidget &window, const QString &name)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const QPixmap picture = window.grab();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.width() > 50 && picture.height() > 50);
    const QImage image = picture.toImage();
    // Something is drawn: not a single colour all over.
    const QRgb first = image.pixel(0, 0);
    // Every third pixel in both directions is compared with the corner pixel until one differs. A
    // plain 300 by 200 picture costs 100 x 67 = 6700 reads.
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3)
            varied = image.pixel(x, y) != first;
    QVERIFY(varied);
    const QString path = QDir(QStringLiteral(VOZAVUD_RENDER_DIR)).filePath(QStringLiteral("tools_%1.png").arg(name));
    QVERIFY(picture.save(path));
}

void tst_RenderTools::xmlImport()
{
    XMLConfig window;
    window.loadLibraryTree();
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    tree->expandItem(tree->topLevelItem(0));
    render(window, QStringLiteral("XMLConfig"));
}

void tst_RenderTools::loopTime()
{
    LoopTimeView window;
    // Two counts travel in one 32-bit value: 100 in the upper half and 512 in the lower, together
    // 6554112.
    window.setBitCounts((100u << 16) | 512u);
    render(window, QStringLiteral("LoopTimeView"));
}

void tst_RenderTools::createSlave()
{
    CreateSlaveView window;
    QTreeWidget *tree = window.findChild<CreateModel *>(QStringLiteral("widget"))->tree();
    tree->expandAll();
    window.onLoadingSlaveInfo(QStringLiteral("#00003201"));
    render(window, QStringLiteral("CreateSlaveView"));
}

void tst_RenderTools::results()
{
    // The window receives raw pointers. Locals are destroyed in reverse order, so the window,
    // declared after the slaves, goes before them.
    std::unique_ptr<Slave> a(SlaveFactory::createSlave(QStringLiteral("#00003101"), 1));
    std::unique_ptr<Slave> b(SlaveFactory::createSlave(QStringLiteral("#00003201"), 2));
    a->setStationNumber(1);
    b->setStationNumber(2);
    LocalConfigView window;
    window.setResults({a.get()}, {b.get()});
    render(window, QStringLiteral("LocalConfigView"));
}

void tst_RenderTools::addressTotals()
{
    AutoConfigView window;
    window.setCapacities(600, 256);
    render(window, QStringLiteral("AutoConfigView"));
}

void tst_RenderTools::stationRepair()
{
    UnAllocation window;
    // The modules differ in the last of the 12 bytes, index 11. Writing to a copy detaches it, so
    // the first uuid keeps its 1.
    const QByteArray uuid = QByteArray::fromHex("5a0200000000000000000001");
    QByteArray other = uuid;
    other[11] = 2;
    QByteArray third = uuid;
    third[11] = 3;
    window.setDevices({{QStringLiteral("VZ-DI16-P"), uuid, 3, 0},
                       {QStringLiteral("VZ-DI16-P"), other, 3, 0},
                       {QStringLiteral("VZ-AI4-I"), third, 0, 0},
                       {QStringLiteral("VZ-DO16-N"), QByteArray::fromHex("5a0200000000000000000009"), 5, 0}});
    render(window, QStringLiteral("UnAllocation"));
}

void tst_RenderTools::defaultParameters()
{
    DefaultParameterDialog window(DeviceXmlLodaing::instance()->libraries(), nullptr, QString());
    render(window, QStringLiteral("DefaultParameterDialog"));
}

QTEST_MAIN(tst_RenderTools)
#include "tst_render_tools.moc"
