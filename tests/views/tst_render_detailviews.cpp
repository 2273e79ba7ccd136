/*
 * Renders the detail widgets against one adapter, loaded once from the first adapter in the sample
 * JSON and shared by the tests. The module list read from that JSON supplies the data rows, the
 * file names and the uuids that lead to the adapter's own module objects, so initTestCase must
 * fill it before any row is made. The pictures are checked for existence, size and readability,
 * not for what they show.
 */
#include "DetailBus.h"

#include "sim/SimBus.h"
#include "views/paramlist/BasicView.h"
#include "views/rawtable/SlaveAllInfo.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>

// Renders every view of a module and of the adapter's BASIC INFO, built from the sample bus, to
// PNG pictures that can be looked at without a display.
class tst_RenderDetailViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { f.reset(); }
    void moduleTabs_data();
    void moduleTabs();
    void adapterBasicInfo();
    void standaloneDialogs();

private:
    static void save(QWidget *widget, const QString &name);
    std::unique_ptr<AdapterFixture<Adapter>> f;
    QList<SimModule> bus;
};

void tst_RenderDetailViews::initTestCase()
{
    loadShippedLibrary();
    QFile file(QStringLiteral(VOZAVUD_SOURCE_DIR "/sim/sample-bus.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString error;
    const auto adapters = SimBus::adaptersFromJson(file.readAll(), &error);
    QVERIFY2(!adapters.isEmpty(), qPrintable(error));
    bus = adapters.first()->modules();
    f = std::make_unique<AdapterFixture<Adapter>>();
    QVERIFY(loadBus(*f, bus));
    QVERIFY(QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR)));
}

// A failed check returns from this helper only: the test is marked as failed, but the caller goes
// on to its next picture.
void tst_RenderDetailViews::save(QWidget *widget, const QString &name)
{
    const QPixmap picture = widget->grab();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.width() > 0 && picture.height() > 0);
    const QString path = QStringLiteral(VOZAVUD_RENDER_DIR "/%1.png").arg(name);
    QVERIFY(picture.save(path));
    // Reading the file back shows that the PNG can be decoded, which the result of save() alone
    // does not.
    QVERIFY(!QImage(path).isNull());
}

void tst_RenderDetailViews::moduleTabs_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < bus.size(); ++i)
        QTest::newRow(qPrintable(bus.at(i).model)) << i;
}

void tst_RenderDetailViews::moduleTabs()
{
    QFETCH(int, index);
    Slave *module = slaveByUuid(f->adapter, bus.at(index).uuid);
    QVERIFY(module);
    SlaveInfoView view;
    view.resize(660, 483);
    DetailBus::show(view, module);
    view.show();
    QVERIFY(view.count() >= 3);
    for (int tab = 0; tab < view.count(); ++tab) {
        view.setCurrentIndex(tab);
        // Lets the events posted by the tab change run before the picture is taken.
        QCoreApplication::processEvents();
        // Spaces in the tab title become underscores: a tab "BASIC INFO" of model M gives
        // detail_M_BASIC_INFO.png.
        save(&view, QStringLiteral("detail_%1_%2").arg(bus.at(index).model, view.tabText(tab).replace(' ', '_')));
    }
}

void tst_RenderDetailViews::adapterBasicInfo()
{
    SlaveInfoView view;
    view.resize(660, 483);
    view.showAdapter(f->adapter);
    view.show();
    QCoreApplication::processEvents();
    save(&view, QStringLiteral("detail_adapter_BASIC_INFO"));
}

void tst_RenderDetailViews::standaloneDialogs()
{
    Slave *module = slaveByUuid(f->adapter, bus.first().uuid);
    SlaveAllInfo raw;
    raw.fill(module->stationNumber(), module->configRecord());
    raw.show();
    save(&raw, QStringLiteral("rawtable_%1").arg(bus.first().model));

    BasicView basic;
    basic.module = module;
    // These rows are made up rather than read from the module: one empty value, one abnormal and
    // one normal.
    basic.fill({{QStringLiteral("Module ID"), QString()}, {QStringLiteral("故障1"), QStringLiteral("异常")},
                {QStringLiteral("主电源"), QStringLiteral("normal")}});
    basic.show();
    save(&basic, QStringLiteral("paramlist_%1").arg(bus.first().model));
}

QTEST_MAIN(tst_RenderDetailViews)
#include "tst_render_detailviews.moc"
