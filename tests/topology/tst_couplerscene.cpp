// A drawing built as the adapter controller builds it, from a simulated bus read by the real engine.
#include "tests/adapter/BusFixture.h"
#include "tests/ui/ShellFixture.h"

#include "comm/ZBProtocol.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "topology/GraphicsView.h"
#include "topology/SVGManagement.h"
#include "topology/SvgDevice.h"
#include "views/iotest/IoTestWindows.h"
#include "views/iotest/SettingRegisterData.h"
#include "tests/support/NotifyRecorder.h"
#include "adapter/Adapter.h"
#include "topology/SvgCache.h"
#include "app/TopologyDrawing.h"

#include <QDir>
#include <QGraphicsItemGroup>
#include <QGraphicsView>
#include <QTabWidget>
#include <QPainter>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QtTest>

class tst_CouplerScene : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { loadShippedLibrary(); }
    void busOfThreeWithOverlap();
    void clearedSceneShowsOnlyTheAdapter();
    void picturesOutsideTheFolderAreNotOpened();
    void doubleClickUsesTheSharedOpener();
    void renderThreeRows();
    void doubleClickOpensOneIoTestWindow();
    void rebuildKeepsThePicturesOfModulesThatStay();
    void filesAreReadOncePerProcess();
    void newSceneSpansEveryPicture();
    void redrawnSceneSpansWhatANewOneWould();
    void fullReReadKeepsThePicturesOfModulesThatStay_data();
    void fullReReadKeepsThePicturesOfModulesThatStay();
    void picturesOfADrawingNotShownFollowTheList_data();
    void picturesOfADrawingNotShownFollowTheList();

private:
    struct Picture
    {
        SvgDevice *picture = nullptr;
        SvgDevice *lamp = nullptr;
        QPointF groupPos;
    };
    static QList<Picture> modulePictures(QGraphicsScene *scene);
    static QString text(const SvgDevice *item, const QString &id)
    {
        return FileXml::findById(item->document().documentElement(), "text", "id", id).text();
    }
    static QString numberFill(const SvgDevice *item)
    {
        return FileXml::findById(item->document().documentElement(), "text", "id", "number").attribute("fill");
    }
};

QList<tst_CouplerScene::Picture> tst_CouplerScene::modulePictures(QGraphicsScene *scene)
{
    QList<Picture> out;
    for (QGraphicsItem *item : scene->items(Qt::AscendingOrder)) {
        auto *group = dynamic_cast<QGraphicsItemGroup *>(item);
        if (!group)
            continue;
        const QList<QGraphicsItem *> children = group->childItems();
        if (children.size() != 3)
            continue;
        out.append({dynamic_cast<SvgDevice *>(children.at(1)), dynamic_cast<SvgDevice *>(children.at(2)), group->pos()});
    }
    std::sort(out.begin(), out.end(), [](const Picture &a, const Picture &b) { return a.groupPos.x() < b.groupPos.x(); });
    return out;
}

static CouplerScene *drawAsTheController(Adapter *adapter, const QList<Slave *> &list)
{
    SVGManagement *m = SVGManagement::instance();
    CouplerScene *scene = m->createAdapterScene(adapter->totalIoLengths());
    if (!list.isEmpty())
        m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
    int position = 0;
    for (Slave *s : list)
        m->addSlave(scene, s->imagePath(), position++, s->stationNumber(), s, adapter->ioOccupancyMap(0));
    return scene;
}

void tst_CouplerScene::busOfThreeWithOverlap()
{
    AdapterFixture<> f;
    // Station 2's inputs 8..23 overlap station 1's 0..15; station 3 is the wide module.
    QVERIFY(loadBus(f, {busModule(1, CodeDI16, 1, area(0, 16)), busModule(2, CodeDI16, 2, area(8, 16)),
                        busModule(3, 0x3112, 3, area(32, 8), area(32, 8))}));
    QList<Slave *> list;
    f.inThread([&] { list = f.adapter->slaveList(); });
    QCOMPARE(list.size(), 3);

    GraphicsView view;
    std::unique_ptr<CouplerScene> scene(drawAsTheController(f.adapter, list));
    view.setScene(scene.get());
    const QList<Picture> pictures = modulePictures(scene.get());
    QCOMPARE(pictures.size(), 3);

    QCOMPARE(pictures[0].groupPos, QPointF(160, 0));
    QCOMPARE(pictures[1].groupPos, QPointF(240, 0));
    QCOMPARE(pictures[2].groupPos, QPointF(320, 0));
    QStringList stations, names, fills;
    for (const Picture &p : pictures) {
        QVERIFY(p.picture && p.lamp);
        QVERIFY(!p.picture->isPlaceholder());
        QVERIFY(!p.lamp->isPlaceholder());
        stations << text(p.picture, "number");
        names << text(p.picture, "name");
        fills << numberFill(p.picture);
        QCOMPARE(p.lamp->boundingRect().size(), QSizeF(16, 16)); // never covers the picture
        QCOMPARE(p.lamp->pos(), p.picture->pos());
        QVERIFY(p.lamp->zValue() > p.picture->zValue());
        QVERIFY(p.lamp->isLampTimerActive() == false);
    }
    QCOMPARE(stations, (QStringList{"1", "2", "3"}));
    QCOMPARE(names, (QStringList{list[0]->modelName(), list[1]->modelName(), list[2]->modelName()}));
    QCOMPARE(fills[0], QStringLiteral("#FF0000"));
    QCOMPARE(fills[1], QStringLiteral("#FF0000"));
    QVERIFY(fills[2] != QStringLiteral("#FF0000"));
    QCOMPARE(pictures[2].picture->boundingRect().width(), 141.0); // the wide picture
    QCOMPARE(pictures[0].picture->mac, list[0]->uuid());

    // The indicator stays hidden: 40 input and 8 output bits.
    bool indicatorFound = false;
    for (QGraphicsItem *item : scene->items())
        if (auto *svg = dynamic_cast<SvgDevice *>(item); svg && item->pos() == QPointF(0, 230)) {
            indicatorFound = true;
            QCOMPARE(FileXml::findById(svg->document().documentElement(), "rect", "id", "mess").attribute("visibility"),
                     QStringLiteral("hidden"));
        }
    QVERIFY(indicatorFound);

    // A press on a picture selects by UUID; the lamp asks the bus to locate the module and closes
    // the other lamps.
    QSignalSpy selects(SVGManagement::instance(), &SVGManagement::sigClickEvent);
    QSignalSpy closes(SVGManagement::instance(), &SVGManagement::sigCloseLamp);
    QSignalSpy inScene(SVGManagement::instance(), &SVGManagement::sigClickInScene);
    QGraphicsSceneMouseEvent pressEvent(QEvent::GraphicsSceneMousePress);
    pressEvent.setButton(Qt::LeftButton);
    scene->sendEvent(pictures[1].picture, &pressEvent);
    QCOMPARE(selects.count(), 1);
    QCOMPARE(selects.at(0).at(0).toByteArray(), list[1]->uuid());
    QCOMPARE(inScene.count(), 1);
    QCOMPARE(inScene.at(0).at(0).value<QGraphicsScene *>(), static_cast<QGraphicsScene *>(scene.get()));
    QCOMPARE(inScene.at(0).at(1).toByteArray(), list[1]->uuid());
    const int before = f.sim->framesReceived().size();
    QGraphicsSceneMouseEvent lampPress(QEvent::GraphicsSceneMousePress);
    lampPress.setButton(Qt::LeftButton);
    scene->sendEvent(pictures[1].lamp, &lampPress);
    QCOMPARE(closes.count(), 1);
    QCOMPARE(closes.at(0).at(0).toByteArray(), list[1]->uuid());
    const QByteArray lighting = ZBProtocol::buildLighting(list[1]->uuid());
    QTRY_VERIFY_WITH_TIMEOUT(f.sim->framesReceived().mid(before).contains(lighting), 3000);

    // The module's own close request reaches its lamp across threads.
    emit list[1]->sigCloseLamp();
    QTRY_VERIFY_WITH_TIMEOUT(!pictures[1].lamp->isBlinking(), 2000);

    // Force mode: a press on the lamp sends nothing and does not blink.
    list[0]->setStatusWord(6, 1);
    const int framesBefore = f.sim->framesReceived().size();
    QGraphicsSceneMouseEvent forcedPress(QEvent::GraphicsSceneMousePress);
    forcedPress.setButton(Qt::LeftButton);
    scene->sendEvent(pictures[0].lamp, &forcedPress);
    QVERIFY(!pictures[0].lamp->isBlinking());
    QTest::qWait(50);
    QVERIFY(!f.sim->framesReceived().mid(framesBefore).contains(ZBProtocol::buildLighting(list[0]->uuid())));
    view.setScene(nullptr);
}

void tst_CouplerScene::clearedSceneShowsOnlyTheAdapter()
{
    std::unique_ptr<Slave> module(SlaveFactory::createSlave(QStringLiteral("#00003101"), 4));
    SVGManagement *m = SVGManagement::instance();
    std::unique_ptr<CouplerScene> scene(m->createAdapterScene(0));
    m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene.get(), 78, 0);
    m->addSlave(scene.get(), module->imagePath(), 0, 0, module.get(), QByteArray(1024, '\0'));
    QVERIFY(scene->items().size() > 3);
    m->clearScene(scene.get());
    QCOMPARE(scene->items().size(), 0);
    QCOMPARE(scene->layout.nextX, 0);
    m->drawAdapter(scene.get(), 0);
    QCOMPARE(scene->items().size(), 2); // adapter picture and hidden indicator
    m->clearScene(nullptr);
    m->drawAdapter(nullptr, 0);
    // A module without station is labelled 0; position 0 restarts the chain at 160.
    m->addSlave(scene.get(), module->imagePath(), 0, 0, module.get(), QByteArray());
    const QList<Picture> pictures = modulePictures(scene.get());
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(pictures[0].groupPos, QPointF(160, 0));
    QCOMPARE(text(pictures[0].picture, "number"), QStringLiteral("0"));
}

void tst_CouplerScene::picturesOutsideTheFolderAreNotOpened()
{
    QVERIFY(SVGManagement::insideDrawingFolder("./SVG/VozaVud/VZ-DI16-P.svg"));
    QVERIFY(!SVGManagement::insideDrawingFolder("./SVG/../Xml/VozaVud-Digital.xml"));
    QVERIFY(!SVGManagement::insideDrawingFolder("/etc/hostname"));
    QVERIFY(!SVGManagement::insideDrawingFolder("./SVG"));
    QVERIFY(!SVGManagement::insideDrawingFolder(QString()));

    std::unique_ptr<Slave> module(SlaveFactory::createSlave(QStringLiteral("#00003101"), 4));
    std::unique_ptr<CouplerScene> scene(SVGManagement::instance()->createAdapterScene(0));
    SVGManagement::instance()->addSlave(scene.get(), "./SVG/../Xml/VozaVud-Digital.xml", 0, 4, module.get(),
                                        QByteArray());
    const QList<Picture> pictures = modulePictures(scene.get());
    QCOMPARE(pictures.size(), 1);
    QVERIFY(pictures[0].picture->isPlaceholder());
    QCOMPARE(text(pictures[0].picture, "number"), QStringLiteral("4"));
}

void tst_CouplerScene::doubleClickUsesTheSharedOpener()
{
    NotifyRecorder notes;
    std::unique_ptr<Slave> module(SlaveFactory::createSlave(QStringLiteral("#00003101"), 4));
    QList<Slave *> opened;
    SVGManagement::instance()->setIoTestOpener([&](AdapterSession *, Slave *s) { opened.append(s); });
    std::unique_ptr<CouplerScene> scene(SVGManagement::instance()->createAdapterScene(0));
    SVGManagement::instance()->addSlave(scene.get(), module->imagePath(), 0, 4, module.get(), QByteArray());
    const QList<Picture> pictures = modulePictures(scene.get());
    QGraphicsSceneMouseEvent doubleClick(QEvent::GraphicsSceneMouseDoubleClick);
    doubleClick.setButton(Qt::LeftButton);
    scene->sendEvent(pictures[0].picture, &doubleClick);
    QCOMPARE(opened, QList<Slave *>{module.get()});
    module.reset(); // a picture whose module is gone warns instead
    scene->sendEvent(pictures[0].picture, &doubleClick);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(notes.texts("about"), QStringList{QStringLiteral("站点数据异常!")});
    SVGManagement::instance()->setIoTestOpener(nullptr);
}

void tst_CouplerScene::renderThreeRows()
{
    // 45 modules over three rows, wide ones in a leftward and a rightward row, an overfull image.
    std::vector<std::unique_ptr<Slave>> modules;
    const char *idents[] = {"#00003101", "#00003102", "#00003103", "#00003104", "#00003201"};
    for (int i = 0; i < 45; ++i) {
        const bool wide = i == 3 || i == 25 || i == 44;
        modules.emplace_back(SlaveFactory::createSlave(QString::fromLatin1(wide ? "#00003112" : idents[i % 5]), uchar(i + 1)));
    }
    QByteArray map(1024, '\0');
    map[0] = 2;
    SVGManagement *m = SVGManagement::instance();
    std::unique_ptr<CouplerScene> scene(m->createAdapterScene(int(600u << 16 | 100u)));
    m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene.get(), 78, 0);
    for (int i = 0; i < 45; ++i)
        m->addSlave(scene.get(), modules[size_t(i)]->imagePath(), i, i == 7 ? 0 : i + 1, modules[size_t(i)].get(), map);
    const QRectF bounds = scene->itemsBoundingRect();
    QVERIFY(bounds.width() > 1800 && bounds.height() > 600);
    QImage image(bounds.size().toSize(), QImage::Format_ARGB32);
    image.fill(QColor("#E1E4E6"));
    QPainter painter(&image);
    scene->render(&painter, QRectF(), bounds);
    painter.end();
    QVERIFY(QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR)));
    QVERIFY(image.save(QStringLiteral(VOZAVUD_RENDER_DIR "/topology_three_rows.png")));
}

void tst_CouplerScene::doubleClickOpensOneIoTestWindow()
{
    NotifyRecorder notes;
    std::unique_ptr<Slave> module(SlaveFactory::createSlave(QStringLiteral("#00003101"), 6));
    module->setUuid(QByteArray::fromHex("5a0131010000000000000606"));
    auto reset = QSharedPointer<QAtomicInt>::create(0);
    module->setResetBusyToken(reset);
    std::unique_ptr<CouplerScene> scene(SVGManagement::instance()->createAdapterScene(0));
    SVGManagement::instance()->addSlave(scene.get(), module->imagePath(), 0, 6, module.get(), QByteArray());
    SvgDevice *picture = modulePictures(scene.get()).at(0).picture;
    QGraphicsSceneMouseEvent doubleClick(QEvent::GraphicsSceneMouseDoubleClick);
    doubleClick.setButton(Qt::LeftButton);
    // The opener the shell gives the drawing.
    TopologyDrawing::instance();

    scene->sendEvent(picture, &doubleClick); // offline: refused with the card's message
    QCOMPARE(IoTestWindows::openCount(), 0);
    QCOMPARE(notes.texts("about"), QStringList{QStringLiteral("站点不存在，不可操作!")});
    module->setStatusWord(1, 1);
    reset->storeRelease(1); // a reset runs: nothing opens
    scene->sendEvent(picture, &doubleClick);
    QCOMPARE(IoTestWindows::openCount(), 0);
    reset->storeRelease(0);
    scene->sendEvent(picture, &doubleClick);
    scene->sendEvent(picture, &doubleClick); // the second finds the window open
    QCOMPARE(IoTestWindows::openCount(), 1);
    QPointer<SettingRegisterData> window = IoTestWindows::find(nullptr, module->uuid());
    QVERIFY(window);
    IoTestWindows::close(nullptr, module->uuid());
    QCOMPARE(IoTestWindows::openCount(), 0);
    delete window.data(); // if it does not delete itself on close
}

namespace {
std::unique_ptr<Slave> moduleWithUuid(const char *ident, int station, char tag)
{
    std::unique_ptr<Slave> m(SlaveFactory::createSlave(QString::fromLatin1(ident), uchar(station)));
    m->setUuid(QByteArray(11, '\x5a') + tag);
    return m;
}

// A rebuild into the same drawing, as the controller makes it on a list change.
void redraw(CouplerScene *scene, const QList<Slave *> &list, const QList<int> &stations)
{
    SVGManagement *m = SVGManagement::instance();
    m->clearScene(scene);
    m->drawAdapter(scene, 0);
    m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
    for (int i = 0; i < list.size(); ++i)
        m->addSlave(scene, list[i]->imagePath(), i, stations[i], list[i], QByteArray(1024, '\0'));
}

QImage rendered(QGraphicsScene *scene)
{
    QImage image(1000, 500, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene->render(&painter, QRectF(), QRectF(0, 0, 1000, 500));
    return image;
}

QList<QPointer<SvgDevice>> devices(QGraphicsScene *scene)
{
    QList<QPointer<SvgDevice>> out;
    for (QGraphicsItem *item : scene->items(Qt::AscendingOrder))
        if (auto *svg = dynamic_cast<SvgDevice *>(item))
            out.append(svg);
    return out;
}
} // namespace

// A list change that keeps modules (by UUID) keeps their pictures and lamps, updates what changed
// in place, makes a picture for a new module and drops the one of a gone module; the drawing
// then looks exactly like one built afresh from the new list.
void tst_CouplerScene::rebuildKeepsThePicturesOfModulesThatStay()
{
    auto a = moduleWithUuid("#00003101", 1, 'a');
    auto b = moduleWithUuid("#00003102", 2, 'b');
    auto gone = moduleWithUuid("#00003103", 3, 'c');
    auto c = moduleWithUuid("#00003112", 4, 'd');
    auto added = moduleWithUuid("#00003104", 5, 'e');
    SVGManagement *m = SVGManagement::instance();
    std::unique_ptr<CouplerScene> scene(m->createAdapterScene(0));
    redraw(scene.get(), {a.get(), b.get(), gone.get(), c.get()}, {1, 2, 3, 4});
    QList<Picture> before = modulePictures(scene.get());
    QCOMPARE(before.size(), 4);
    const int itemsBefore = scene->items().size();
    QPointer<SvgDevice> pictureA = before[0].picture, lampA = before[0].lamp, pictureB = before[1].picture;
    QPointer<SvgDevice> pictureGone = before[2].picture, pictureC = before[3].picture;
    const QList<QPointer<SvgDevice>> adapterAndIndicator = devices(scene.get()).mid(0, 2);

    // A blinking lamp goes dark with the rebuild, as a new lamp would be.
    QGraphicsSceneMouseEvent lampPress(QEvent::GraphicsSceneMousePress);
    lampPress.setButton(Qt::LeftButton);
    scene->sendEvent(lampA, &lampPress);
    QVERIFY(lampA->isBlinking());

    // The same modules again: no picture is made or drawn again.
    const int parsesBefore = SvgCache::parses();
    const QList<QPointer<SvgDevice>> all = devices(scene.get());
    redraw(scene.get(), {a.get(), b.get(), gone.get(), c.get()}, {1, 2, 3, 4});
    QCOMPARE(devices(scene.get()), all);
    QCOMPARE(scene->items().size(), itemsBefore);
    QCOMPARE(SvgCache::parses(), parsesBefore);
    QVERIFY(!lampA->isBlinking());
    QVERIFY(!lampA->isLampTimerActive());

    // One module leaves, one is added, one changes its station.
    redraw(scene.get(), {a.get(), b.get(), c.get(), added.get()}, {1, 12, 4, 5});
    const QList<Picture> after = modulePictures(scene.get());
    QCOMPARE(after.size(), 4);
    QCOMPARE(after[0].picture, pictureA.data());
    QCOMPARE(after[0].lamp, lampA.data());
    QCOMPARE(after[1].picture, pictureB.data());
    QCOMPARE(text(after[1].picture, "number"), QStringLiteral("12"));
    QCOMPARE(after[2].picture, pictureC.data());
    QCOMPARE(after[2].groupPos, QPointF(320, 0)); // moved up into the gone module's place
    QVERIFY(after[3].picture != pictureGone.data());
    QCOMPARE(after[3].picture->mac, added->uuid());
    QCOMPARE(devices(scene.get()).mid(0, 2), adapterAndIndicator);
    for (QGraphicsItem *item : scene->items())
        if (auto *svg = dynamic_cast<SvgDevice *>(item))
            QVERIFY(svg != pictureGone.data());
    // The gone module's picture is deleted once the rebuild is over.
    QVERIFY(pictureGone);
    QTRY_VERIFY_WITH_TIMEOUT(!pictureGone, CouplerScene::parkedLifeMs * 3);
    QVERIFY(pictureA);

    // Pressing a kept picture still selects its module.
    QSignalSpy selects(SVGManagement::instance(), &SVGManagement::sigClickEvent);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    scene->sendEvent(pictureB, &press);
    QCOMPARE(selects.count(), 1);
    QCOMPARE(selects.at(0).at(0).toByteArray(), b->uuid());

    std::unique_ptr<CouplerScene> fresh(m->createAdapterScene(0));
    redraw(fresh.get(), {a.get(), b.get(), c.get(), added.get()}, {1, 12, 4, 5});
    QCOMPARE(scene->items().size(), fresh->items().size());
    QCOMPARE(rendered(scene.get()), rendered(fresh.get()));

    // A station that goes back renders as it did at first.
    redraw(scene.get(), {a.get(), b.get(), c.get(), added.get()}, {1, 2, 4, 5});
    redraw(fresh.get(), {a.get(), b.get(), c.get(), added.get()}, {1, 2, 4, 5});
    QCOMPARE(rendered(scene.get()), rendered(fresh.get()));
}

void tst_CouplerScene::filesAreReadOncePerProcess()
{
    auto a = moduleWithUuid("#00003101", 1, 'f');
    auto b = moduleWithUuid("#00003101", 2, 'g');
    std::unique_ptr<CouplerScene> first(SVGManagement::instance()->createAdapterScene(0));
    redraw(first.get(), {a.get()}, {1});
    const int parses = SvgCache::parses();
    std::unique_ptr<CouplerScene> second(SVGManagement::instance()->createAdapterScene(int(600u << 16)));
    redraw(second.get(), {a.get(), b.get()}, {1, 2});
    QCOMPARE(SvgCache::parses(), parses);
    // Unedited pictures share one renderer; a lamp that blinks draws on its own.
    const QList<Picture> pictures = modulePictures(second.get());
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures[0].lamp->renderer(), pictures[1].lamp->renderer());
    QVERIFY(pictures[0].picture->renderer() != pictures[1].picture->renderer());
    pictures[0].lamp->onUpdateLampStatus(); // red phase
    QVERIFY(pictures[0].lamp->renderer() != pictures[1].lamp->renderer());
    pictures[0].lamp->onCloseLamp();
    QCOMPARE(pictures[0].lamp->renderer(), pictures[1].lamp->renderer());
}

namespace {
// The module groups of a drawing by the UUID their picture shows.
QHash<QByteArray, ModuleGroup *> groupsByUuid(QGraphicsScene *scene)
{
    QHash<QByteArray, ModuleGroup *> out;
    for (QGraphicsItem *item : scene->items())
        if (auto *group = dynamic_cast<ModuleGroup *>(item); group && group->picture)
            out.insert(group->picture->mac, group);
    return out;
}

// The whole drawing, as far as its view scrolls.
QImage renderedWhole(QGraphicsScene *scene)
{
    const QRectF rect = scene->sceneRect();
    QImage image(rect.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene->render(&painter, QRectF(), rect);
    return image;
}

// The window of the drawing on screen, with the drawing's tab the current one.
void showDrawing(QGraphicsView *view)
{
    for (QWidget *w = view->parentWidget(); w; w = w->parentWidget())
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(view))
                    tabs->setCurrentIndex(i);
            break;
        }
    view->window()->resize(1200, 700);
    view->window()->show();
}
} // namespace

// The view of a drawing of three rows scrolls over all of it, also when the scene was filled
// while its view was not on screen, and a module group covers its picture.
void tst_CouplerScene::newSceneSpansEveryPicture()
{
    std::vector<std::unique_ptr<Slave>> modules;
    for (int i = 0; i < 45; ++i)
        modules.push_back(moduleWithUuid(i % 9 == 4 ? "#00003112" : "#00003102", i + 1, char('a' + i)));
    SVGManagement *m = SVGManagement::instance();
    GraphicsView view;
    auto *scene = m->createAdapterScene(0);
    view.setScene(scene);
    m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
    for (int i = 0; i < 45; ++i) {
        m->addSlave(scene, modules[size_t(i)]->imagePath(), i, i + 1, modules[size_t(i)].get(), QByteArray(1024, '\0'));
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QVERIFY(scene->itemsBoundingRect().height() > 2 * TopologyLayout::rowHeight + 200);
    QCOMPARE(scene->sceneRect(), scene->itemsBoundingRect());
    QCOMPARE(view.sceneRect(), scene->itemsBoundingRect());
    for (const Picture &p : modulePictures(scene)) {
        auto *group = static_cast<QGraphicsItem *>(p.picture->parentItem());
        QVERIFY(group->sceneBoundingRect().contains(p.picture->sceneBoundingRect()));
    }
    view.setScene(nullptr);
    delete scene;
}

// A drawing cleared and drawn again with fewer modules spans only what it shows, as a new one
// does: its view does not scroll over the places of modules that left.
void tst_CouplerScene::redrawnSceneSpansWhatANewOneWould()
{
    std::vector<std::unique_ptr<Slave>> modules;
    QList<Slave *> list;
    QList<int> stations;
    for (int i = 0; i < 24; ++i) {
        modules.push_back(moduleWithUuid(i == 6 ? "#00003112" : "#00003101", i + 1, char('A' + i)));
        list << modules.back().get();
        stations << i + 1;
    }
    SVGManagement *m = SVGManagement::instance();
    GraphicsView view;
    auto *scene = m->createAdapterScene(0);
    view.setScene(scene);
    redraw(scene, list, stations); // two rows
    const QRectF tworows = scene->sceneRect();
    QCOMPARE(tworows, scene->itemsBoundingRect());

    // Down to one row: the rect follows once the rebuild is over.
    redraw(scene, list.mid(0, 12), stations.mid(0, 12));
    std::unique_ptr<CouplerScene> fresh(m->createAdapterScene(0));
    redraw(fresh.get(), list.mid(0, 12), stations.mid(0, 12));
    QVERIFY(fresh->sceneRect().height() < tworows.height());
    QTRY_COMPARE_WITH_TIMEOUT(scene->sceneRect(), fresh->sceneRect(), CouplerScene::parkedLifeMs * 3);
    QCOMPARE(view.sceneRect(), fresh->sceneRect());
    QCOMPARE(renderedWhole(scene), renderedWhole(fresh.get()));

    // While a rebuild runs, what it adds widens the drawing at once; nothing it parked goes.
    scene->setRebuilding(true);
    m->clearScene(scene);
    m->drawAdapter(scene, 0);
    m->addSvgItem(QStringLiteral("./SVG/line.svg"), scene, 78, 0);
    for (int i = 0; i < 22; ++i)
        m->addSlave(scene, list[i]->imagePath(), i, stations[i], list[i], QByteArray(1024, '\0'));
    const QRectF during = scene->sceneRect();
    QCOMPARE(during, scene->itemsBoundingRect());
    QCOMPARE(scene->parkedCount(), 0); // the twelve came back, ten are new
    // A rebuild that has drawn only the adapter so far: the modules wait, and so does the extent.
    m->clearScene(scene);
    m->drawAdapter(scene, 0);
    QTest::qWait(CouplerScene::parkedLifeMs + 200);
    QCOMPARE(scene->parkedCount(), 24); // the indicator, the connector and the modules
    QCOMPARE(scene->sceneRect(), during);
    // Its end lets the rest go, and the drawing shrinks to the adapter.
    scene->setRebuilding(false);
    QTRY_COMPARE(scene->parkedCount(), 0);
    QCOMPARE(scene->sceneRect(), scene->itemsBoundingRect());
    view.setScene(nullptr);
    delete scene;
}

void tst_CouplerScene::fullReReadKeepsThePicturesOfModulesThatStay_data()
{
    QTest::addColumn<bool>("drawingShown");
    QTest::newRow("drawing tab not shown") << false;
    QTest::newRow("drawing tab shown") << true;
}

// A full re-read makes every module object again; the drawing is drawn into the same scene and
// each module read again keeps its picture, which now shows and opens the new module. The
// drawing then looks like one made afresh from the new list.
void tst_CouplerScene::fullReReadKeepsThePicturesOfModulesThatStay()
{
    QFETCH(bool, drawingShown);
    ShellBus bus;
    QList<SimModule> modules;
    // 21 modules: two rows, station 2 shares station 1's inputs, station 4 is wide.
    for (int i = 1; i <= 21; ++i)
        modules << busModule(i, i == 4 ? 0x3112 : (i % 2 ? CodeDI16 : CodeDO16), 0xD00 + i,
                             i % 2 ? area(i == 3 ? 0 : 16 * i, 16) : 0, i % 2 ? 0 : area(16 * i, 16));
    const QByteArray leaving = modules.at(9).uuid;
    auto sim = bus.add(QStringLiteral("VZ-DRAW"), modules);
    NotifyRecorder notes;
    ShellTreeFixture trees;
    TabWidget tabs;
    tabs.onCreateAdapterSlaveView(QStringLiteral("T"), AdapterVendorId, AdapterProductId, QStringLiteral("VZ-DRAW"));
    AdapterManage *c = tabs.controllers().last();
    QVERIFY(QTest::qWaitFor([c] { return listShown(c); }, 8000));
    auto *scene = qobject_cast<CouplerScene *>(c->scene());
    QVERIFY(scene);
    if (drawingShown) {
        showDrawing(scene->views().first());
        QVERIFY(QTest::qWaitForWindowExposed(scene->views().first()->window()));
        QVERIFY(TopologyDrawing::isShown(scene));
    } else {
        QVERIFY(!TopologyDrawing::isShown(scene));
    }
    const QHash<QByteArray, ModuleGroup *> before = groupsByUuid(scene);
    QCOMPARE(before.size(), 21);
    QHash<QByteArray, QPointer<SvgDevice>> pictures, lamps;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        pictures.insert(it.key(), it.value()->picture);
        lamps.insert(it.key(), it.value()->lamp);
    }
    QList<QPointer<Slave>> oldModules;
    for (Slave *s : c->adapter->slaveList())
        oldModules << s;

    // Station 10 leaves the bus, station 12 is given number 40; then the user reads it all again.
    QVERIFY(sim->removeModule(leaving));
    QVERIFY(sim->setModuleStation(modules.at(11).uuid, 40));
    const int loads = shellPage(c).messages().count(QStringLiteral("加载从站模块完成"));
    c->updateSlave(0);
    QVERIFY(QTest::qWaitFor([&] {
        return shellPage(c).messages().count(QStringLiteral("加载从站模块完成")) > loads && !c->rebuildRunning();
    }, 8000));
    QCOMPARE(c->scene(), static_cast<QGraphicsScene *>(scene));
    const QList<Slave *> list = c->adapter->slaveList();
    QCOMPARE(list.size(), 20);
    const QHash<QByteArray, ModuleGroup *> after = groupsByUuid(scene);
    QCOMPARE(after.size(), 20);
    for (Slave *s : list) {
        QVERIFY(!oldModules.contains(s)); // a new object for every module
        ModuleGroup *group = after.value(s->uuid());
        QVERIFY(group);
        QCOMPARE(group->picture, pictures.value(s->uuid()).data());
        QCOMPARE(group->lamp, lamps.value(s->uuid()).data());
        QCOMPARE(group->picture->slave.data(), s);
    }
    Slave *renumbered = c->adapter->findSlaveByUuid(modules.at(11).uuid);
    QCOMPARE(text(after.value(renumbered->uuid())->picture, "number"), QStringLiteral("40"));
    // The picture of the module that left goes; the old module objects are let go.
    QTRY_VERIFY(!pictures.value(leaving));
    for (const QPointer<Slave> &old : oldModules)
        QTRY_VERIFY(!old);

    // A kept picture opens and blinks for the new module.
    ModuleGroup *first = after.value(list.first()->uuid());
    QList<Slave *> opened;
    SVGManagement::instance()->setIoTestOpener([&](AdapterSession *, Slave *s) { opened << s; });
    emit first->picture->sigDoubleClickEvent(QString());
    SVGManagement::instance()->setIoTestOpener(
        [](AdapterSession *adapter, Slave *module) { IoTestWindows::open(adapter, module); });
    QCOMPARE(opened, QList<Slave *>{list.first()});
    QGraphicsSceneMouseEvent lampPress(QEvent::GraphicsSceneMousePress);
    lampPress.setButton(Qt::LeftButton);
    scene->sendEvent(first->lamp, &lampPress);
    QVERIFY(first->lamp->isBlinking());
    emit list.first()->sigCloseLamp();
    QTRY_VERIFY(!first->lamp->isBlinking());

    // Pixel for pixel the drawing of the list made afresh, over the same extent.
    std::unique_ptr<CouplerScene> fresh(drawAsTheController(c->adapter, list));
    QTRY_COMPARE(scene->sceneRect(), fresh->sceneRect());
    QCOMPARE(scene->items().size(), fresh->items().size());
    QCOMPARE(renderedWhole(scene), renderedWhole(fresh.get()));
    tabs.releaseAdapters();
}

namespace {
// The project tree of the shell, noting how many module pictures the drawing has each time a
// module's row is put in place.
struct RowProbe : ProjectViewSink
{
    using ProjectViewSink::ProjectViewSink;
    QTreeWidgetItem *placeSlaveItem(const QString &text, int adapterIndex, int position, int sid,
                                    const QByteArray &uuid) override
    {
        if (onRow)
            onRow(position);
        return ProjectViewSink::placeSlaveItem(text, adapterIndex, position, sid, uuid);
    }
    std::function<void(int)> onRow;
};
} // namespace

void tst_CouplerScene::picturesOfADrawingNotShownFollowTheList_data()
{
    QTest::addColumn<int>("shownFromRow"); // -1: never
    QTest::addColumn<QList<int>>("picturesAtRow");
    QList<int> never, always, midway;
    for (int row = 0; row < 21; ++row) {
        never << 0;
        always << row;
        midway << (row <= 5 ? 0 : row);
    }
    QTest::newRow("drawing tab not shown") << -1 << never;
    QTest::newRow("drawing tab shown") << 0 << always;
    QTest::newRow("drawing tab shown during the rebuild") << 5 << midway;
}

// While the drawing is not on screen a rebuild puts the module list in place first and draws
// after it; on screen, each picture comes with its card, and a drawing shown half-way first
// catches up with the list.
void tst_CouplerScene::picturesOfADrawingNotShownFollowTheList()
{
    QFETCH(int, shownFromRow);
    QFETCH(QList<int>, picturesAtRow);
    ShellBus bus;
    QList<SimModule> modules;
    for (int i = 1; i <= 21; ++i)
        modules << busModule(i, i % 2 ? CodeDI16 : CodeDO16, 0xE00 + i, i % 2 ? area(16 * i, 16) : 0,
                             i % 2 ? 0 : area(16 * i, 16));
    bus.add(QStringLiteral("VZ-ORDER"), modules);
    NotifyRecorder notes;
    ProjectView tree;
    RowProbe rows(&tree);
    ShellTree::setCurrent(&rows);
    {
        TabWidget tabs;
        tabs.onCreateAdapterSlaveView(QStringLiteral("T"), AdapterVendorId, AdapterProductId,
                                      QStringLiteral("VZ-ORDER"));
        AdapterManage *c = tabs.controllers().last();
        QVERIFY(QTest::qWaitFor([c] { return listShown(c); }, 8000));
        QGraphicsScene *scene = c->scene();
        QCOMPARE(groupsByUuid(scene).size(), 21);
        if (shownFromRow == 0)
            showDrawing(scene->views().first());
        QList<int> seen;
        rows.onRow = [&](int row) {
            seen << groupsByUuid(scene).size();
            if (row == shownFromRow)
                showDrawing(scene->views().first());
        };
        c->onAdapterUpdateData(MSG_SLAVE_LIST_CHANGED, c->adapter->status(), c->adapter->slaveList(), 0);
        QVERIFY(QTest::qWaitFor([c] { return !c->rebuildRunning(); }, 8000));
        rows.onRow = nullptr;
        QCOMPARE(seen, picturesAtRow);
        QCOMPARE(groupsByUuid(scene).size(), 21);
        QCOMPARE(TopologyDrawing::isShown(scene), shownFromRow >= 0);
        tabs.releaseAdapters();
    }
    ShellTree::setCurrent(nullptr);
}

QTEST_MAIN(tst_CouplerScene)
#include "tst_couplerscene.moc"
