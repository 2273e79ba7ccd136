// A drawing built as the adapter controller builds it, from a simulated bus read by the real engine.
#include "tests/adapter/BusFixture.h"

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

#include <QDir>
#include <QGraphicsItemGroup>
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
    SVGManagement::instance()->setIoTestOpener([&](Adapter *, Slave *s) { opened.append(s); });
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

QTEST_MAIN(tst_CouplerScene)
#include "tst_couplerscene.moc"
