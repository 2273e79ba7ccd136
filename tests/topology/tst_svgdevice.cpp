// The picture item: DOM edits, the locate lamp's state machine, and what presses emit.
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "model/DeviceXmlLodaing.h"
#include "topology/SvgCache.h"
#include "topology/SvgDevice.h"

#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Drives SvgDevice items through scene events and timer ticks, then checks the signals they emit
// and the SVG document they hold. One module, created in initTestCase, is shared by several lamp
// tests, so a test that sets its status word 6 has to set it back to 0. lamp() builds an item
// ready to blink, press() delivers a mouse event through a short-lived scene, and pathFills()
// reduces the document to its distinct path colours. Other tests write drawings to a temporary
// directory to look at placeholders and at the sharing of parsed files.
class tst_SvgDevice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void setTextByIdChangesFirstOnly();
    void refreshSerialisesEdits();
    void missingAndMalformedFilesDrawAFrame();
    void lampBlinksAndStops();
    void pressesThatOnlySelect_data();
    void pressesThatOnlySelect();
    void forceStopsABlinkingLamp();
    void closeWhileRedRestartsGrey();
    void doubleClickEmitsMacText();
    void goneModuleActsLikeNone();
    void picturesOfOneFileAreIndependentCopies();

private:
    std::unique_ptr<SvgDevice> lamp(Slave *module, int interval = 40);
    static void press(SvgDevice *item, Qt::MouseButton button,
                      QEvent::Type type = QEvent::GraphicsSceneMousePress);
    static QStringList pathFills(const SvgDevice &item);
    std::unique_ptr<Slave> module;
};

void tst_SvgDevice::initTestCase()
{
    // Picture paths such as ./SVG/lamp.svg are relative, so the working directory has to be the
    // source tree before an item loads one.
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
    module.reset(SlaveFactory::createSlave(QStringLiteral("#00003101"), 3));
    module->setUuid(QByteArray::fromHex("5a0131010000000000000003"));
    module->setOnBus(true);
    module->setStatusWord(1, 1);
}

std::unique_ptr<SvgDevice> tst_SvgDevice::lamp(Slave *m, int interval)
{
    auto item = std::make_unique<SvgDevice>();
    item->slave = m;
    item->initLampTimer();
    item->initLampTimer(); // idempotent
    item->setLampInterval(interval);
    item->loadFile(QStringLiteral("./SVG/lamp.svg"));
    item->refresh();
    return item;
}

void tst_SvgDevice::press(SvgDevice *item, Qt::MouseButton button, QEvent::Type type)
{
    // Items take mouse events only through a scene.
    QGraphicsScene scene;
    scene.addItem(item);
    QGraphicsSceneMouseEvent event(type);
    event.setButton(button);
    event.setButtons(button);
    scene.sendEvent(item, &event);
    // addItem gives the scene ownership, and a scene deletes its items when destroyed. Taking the
    // item out again leaves it with the caller, who holds it in a unique_ptr; without this line it
    // would be deleted twice.
    scene.removeItem(item);
}

QStringList tst_SvgDevice::pathFills(const SvgDevice &item)
{
    QStringList fills;
    const QDomNodeList paths = item.document().elementsByTagName("path");
    for (int i = 0; i < paths.size(); ++i)
        fills << paths.at(i).toElement().attribute("fill");
    // One entry left means the paths agree on a colour, so a single compare covers the whole lamp.
    // A path without a fill would add an empty string and make that compare fail.
    fills.removeDuplicates();
    return fills;
}

void tst_SvgDevice::setTextByIdChangesFirstOnly()
{
    QDomDocument doc;
    QVERIFY(doc.setContent(QByteArray("<svg><g><text id=\"n\">a</text></g><text id=\"n\">b</text>"
                                      "<text>c</text><rect id=\"n\"/></svg>")));
    // Two text elements and a rect share the id n. The edit must take the first text in document
    // order, here the one nested in the group, and leave the second with b.
    FileXml::setTextById(doc.documentElement(), "text", "id", "n", "Z");
    const QDomNodeList texts = doc.elementsByTagName("text");
    QCOMPARE(texts.at(0).toElement().text(), QStringLiteral("Z"));
    QCOMPARE(texts.at(1).toElement().text(), QStringLiteral("b"));
    FileXml::setAttributeById(doc.documentElement(), "text", "id", "", "fill", "#123456");
    QCOMPARE(texts.at(2).toElement().attribute("fill"), QStringLiteral("#123456")); // no id reads as ""
    QVERIFY(!texts.at(0).toElement().hasAttribute("fill"));
    FileXml::setTextById(doc.documentElement(), "text", "id", "missing", "Q"); // nothing matches
    QCOMPARE(texts.at(1).toElement().text(), QStringLiteral("b"));
}

void tst_SvgDevice::refreshSerialisesEdits()
{
    auto item = lamp(module.get());
    QCOMPARE(pathFills(*item), QStringList{"#666666"});
    item->onUpdateLampStatus(); // red phase
    QCOMPARE(pathFills(*item), QStringList{"#e53935"});
    QVERIFY(item->document().toByteArray(1).contains("fill=\"#e53935\""));
    QVERIFY(item->renderer()->isValid());
}

void tst_SvgDevice::missingAndMalformedFilesDrawAFrame()
{
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.svg"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("<svg><text id=\"name\">");
    bad.close();

    SvgDevice missing;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("missing.*nothing-here.svg"));
    QVERIFY(!missing.loadFile(dir.filePath("nothing-here.svg")));
    SvgDevice again; // logged once per path
    QVERIFY(!again.loadFile(dir.filePath("nothing-here.svg")));
    SvgDevice malformed;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("malformed.*bad.svg"));
    // The result tells whether the file was there, not whether it could be parsed: the malformed
    // file returns true, yet its item is a placeholder just like the missing one.
    QVERIFY(malformed.loadFile(bad.fileName()));
    for (SvgDevice *item : {&missing, &malformed}) {
        QVERIFY(item->isPlaceholder());
        // A placeholder still has a text element with the id name, so a module's name can be
        // written into the frame as into a normal drawing.
        item->setElementText("text", "name", "VZ-DI16");
        item->refresh();
        QVERIFY(item->renderer()->isValid());
        QCOMPARE(item->boundingRect().size(), QSizeF(76, 206));
        QCOMPARE(FileXml::findById(item->document().documentElement(), "text", "id", "name").text(),
                 QStringLiteral("VZ-DI16"));
    }
}

void tst_SvgDevice::lampBlinksAndStops()
{
    // A grey phase long enough to be seen on a loaded machine; the red phase is caught by its signal.
    auto item = lamp(module.get(), 200);
    QSignalSpy clicks(item.get(), &SvgDevice::sigClickLamp);
    QSignalSpy selects(item.get(), &SvgDevice::sigClickEvent);
    // The spy counts trace the cycle: the press requests true (1), the red phase requests true
    // again (2), the grey phase adds nothing, and the second press requests false (3). Each press
    // also emits one selection, hence 2 in selects at the end.
    press(item.get(), Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toBool(), true);
    QVERIFY(item->isBlinking());
    QVERIFY(item->isLampTimerActive());
    QCOMPARE(pathFills(*item), QStringList{"#666666"}); // no change at the press
    QVERIFY(clicks.wait(2000)); // the red phase repeats the request
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(clicks.at(1).at(0).toBool(), true);
    QVERIFY(item->isRedPhase());
    QCOMPARE(pathFills(*item), QStringList{"#e53935"});
    QTRY_VERIFY_WITH_TIMEOUT(!item->isRedPhase(), 2000);
    QCOMPARE(clicks.count(), 2); // the grey phase asks nothing
    QCOMPARE(pathFills(*item), QStringList{"#666666"});
    press(item.get(), Qt::LeftButton);
    QCOMPARE(clicks.count(), 3);
    QCOMPARE(clicks.at(2).at(0).toBool(), false);
    QVERIFY(!item->isBlinking());
    QVERIFY(!item->isLampTimerActive());
    QCOMPARE(pathFills(*item), QStringList{"#666666"});
    QCOMPARE(selects.count(), 2);
}

// Each row changes one condition that keeps a press from starting the lamp: the button, the forced
// state of the module, or the event type. The button travels as int and is cast back to
// Qt::MouseButton in the test.
void tst_SvgDevice::pressesThatOnlySelect_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("doubleClickType");
    QTest::newRow("right button") << int(Qt::RightButton) << false << false;
    QTest::newRow("forced module") << int(Qt::LeftButton) << true << false;
    QTest::newRow("press of a double-click") << int(Qt::LeftButton) << false << true;
}

void tst_SvgDevice::pressesThatOnlySelect()
{
    QFETCH(int, button);
    QFETCH(bool, forced);
    QFETCH(bool, doubleClickType);
    module->setStatusWord(6, forced ? 1 : 0);
    auto item = lamp(module.get());
    item->mac = module->uuid();
    QSignalSpy clicks(item.get(), &SvgDevice::sigClickLamp);
    QSignalSpy selects(item.get(), &SvgDevice::sigClickEvent);
    press(item.get(), Qt::MouseButton(button),
          doubleClickType ? QEvent::GraphicsSceneMouseDoubleClick : QEvent::GraphicsSceneMousePress);
    // The shared module is reset before the compares, because a failing QCOMPARE returns from the
    // function and would leave it forced for the tests that follow.
    module->setStatusWord(6, 0);
    if (!doubleClickType) {
        QCOMPARE(selects.count(), 1);
        QCOMPARE(selects.at(0).at(0).toByteArray(), module->uuid());
    }
    QCOMPARE(clicks.count(), 0);
    QVERIFY(!item->isBlinking());
}

void tst_SvgDevice::forceStopsABlinkingLamp()
{
    auto item = lamp(module.get());
    QSignalSpy clicks(item.get(), &SvgDevice::sigClickLamp);
    press(item.get(), Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    // The lamp is already blinking here, and the test makes no call on the item after this change.
    // The item has to notice it within 1000 ms, stop its timer and return to grey, without a
    // request that would raise the count from 1.
    module->setStatusWord(6, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!item->isBlinking(), 1000);
    module->setStatusWord(6, 0);
    QCOMPARE(clicks.count(), 1); // no locate request once forced
    QVERIFY(!item->isLampTimerActive());
    QCOMPARE(pathFills(*item), QStringList{"#666666"});
}

void tst_SvgDevice::closeWhileRedRestartsGrey()
{
    auto item = lamp(module.get());
    QSignalSpy first(item.get(), &SvgDevice::sigClickLamp);
    press(item.get(), Qt::LeftButton);
    QVERIFY(first.wait(2000));
    QVERIFY(item->isRedPhase());
    item->onCloseLamp();
    QVERIFY(!item->isRedPhase());
    QVERIFY(!item->isBlinking());
    QCOMPARE(pathFills(*item), QStringList{"#666666"});
    // A fresh spy counts from zero, so index 0 is the request made by the new press. It must be
    // true: closing has cleared the blinking state, so this press starts a cycle.
    QSignalSpy clicks(item.get(), &SvgDevice::sigClickLamp);
    press(item.get(), Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toBool(), true); // a new blink, not the off of the old one
    QCOMPARE(pathFills(*item), QStringList{"#666666"});
    QVERIFY(clicks.wait(2000));
    QVERIFY(item->isRedPhase());
}

void tst_SvgDevice::doubleClickEmitsMacText()
{
    SvgDevice item;
    // The explicit length 5 keeps the zero byte and the two letters after it in the array. The
    // emitted text ends at that zero byte, so AB is expected.
    item.mac = QByteArray("AB\0CD", 5);
    QSignalSpy doubles(&item, &SvgDevice::sigDoubleClickEvent);
    QSignalSpy selects(&item, &SvgDevice::sigClickEvent);
    QGraphicsScene scene;
    scene.addItem(&item);
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    event.setButton(Qt::LeftButton);
    scene.sendEvent(&item, &event);
    scene.removeItem(&item);
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(doubles.at(0).at(0).toString(), QStringLiteral("AB"));
    QCOMPARE(selects.count(), 0); // the press handler does not run for it
}

void tst_SvgDevice::goneModuleActsLikeNone()
{
    std::unique_ptr<Slave> temporary(SlaveFactory::createSlave(QStringLiteral("#00003101"), 9));
    auto item = lamp(temporary.get());
    temporary.reset();
    // Destroying the module clears the item's pointer, so a later press finds null rather than a
    // dangling address: it still selects but sends no lamp request.
    QVERIFY(!item->slave);
    QSignalSpy clicks(item.get(), &SvgDevice::sigClickLamp);
    QSignalSpy selects(item.get(), &SvgDevice::sigClickEvent);
    press(item.get(), Qt::LeftButton);
    QCOMPARE(selects.count(), 1);
    QCOMPARE(clicks.count(), 0);
}


// The file is read once for all its pictures, each picture edits a copy of its own, and a file
// rewritten on disk is read again by the pictures made after that.
void tst_SvgDevice::picturesOfOneFileAreIndependentCopies()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("module.svg");
    auto write = [&](const QByteArray &text) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
          "<text id=\"name\">old</text></svg>");
    // The counter is shared by the whole process, so the test compares with the value taken here.
    // Two loads of one path must add 1, not 2.
    const int parses = SvgCache::parses();
    SvgDevice first, second;
    QVERIFY(first.loadFile(path));
    QVERIFY(second.loadFile(path));
    QCOMPARE(SvgCache::parses(), parses + 1);
    first.setElementText("text", "name", "edited");
    first.refresh();
    second.refresh();
    auto name = [](const SvgDevice &item) {
        return FileXml::findById(item.document().documentElement(), "text", "id", "name").text();
    };
    QCOMPARE(name(first), QStringLiteral("edited"));
    QCOMPARE(name(second), QStringLiteral("old"));
    // The edit leaves first with a renderer of its own, while the unedited second and third share
    // one, as the pointer comparison below shows.
    QVERIFY(first.renderer() != second.renderer());
    SvgDevice third;
    QVERIFY(third.loadFile(path));
    third.refresh();
    QCOMPARE(third.renderer(), second.renderer()); // both show the file as it is

    write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
          "<text id=\"name\">new text</text></svg>");
    SvgDevice fourth;
    QVERIFY(fourth.loadFile(path));
    fourth.refresh();
    QCOMPARE(name(fourth), QStringLiteral("new text"));
    QCOMPARE(fourth.boundingRect().size(), QSizeF(20, 20));
    // Items made before the rewrite keep what they loaded: second still has the old text and its
    // size of 10 by 10, while fourth shows 20 by 20.
    QCOMPARE(name(second), QStringLiteral("old"));
    QCOMPARE(second.boundingRect().size(), QSizeF(10, 10));
}

QTEST_MAIN(tst_SvgDevice)
#include "tst_svgdevice.moc"
