// The adapter page as the controller drives it: the status header, the module cards from a
// simulated first read, presses on the list and the batch dialog it opens.
#include "PageFixture.h"

#include "app/ShellDialogs.h"
#include "tests/comm/LogCapture.h"

#include "tests/adapter/BusFixture.h"
#include "tests/support/NotifyRecorder.h"
#include "tools/batch/BatchConfigDialog.h"
#include "model/SlaveFactory.h"
#include "views/card/SlaveItemView.h"
#include "views/detail/SlaveInfoView.h"
#include "views/page/MainProductView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QHash>
#include <QHeaderView>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

using namespace PageTest;

class tst_SlaveMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { bus.reset(); }
    void headerImages_data();
    void headerImages();
    void headerBackground();
    void countChangeLeavesIndicatorsStyled();
    void manualAdapterHeader();
    void headerRepaintsOnlyWhatChanged();
    void headerIndicatorsShareOneSize();
    void cardsFromFirstRead();
    void rebuildKeepsCardsOfRemainingModules();
    void listRefreshKeepsCards();
    void adapterLampOffReachesCards();
    void cardTextsNeverOverlap_data();
    void cardTextsNeverOverlap();
    void newPageLogsNoWarnings();
    void thirdPageDetailMadeOnFirstUse();
    void comboPopupHighlightReadable_data();
    void comboPopupHighlightReadable();
    void pressOnEmptySpot();
    void batchDialogOpensOnce();
    void powerButton();

private:
    static QString style(SlaveMainWindow &page, const char *name)
    {
        return page.findChild<QLabel *>(name)->styleSheet();
    }
    static QString text(SlaveMainWindow &page, const char *name) { return page.findChild<QLabel *>(name)->text(); }
    std::unique_ptr<Bus> bus;
};

static SimModule module(int station, quint16 code, int serial, quint16 in = 0, quint16 out = 0)
{
    return busModule(station, code, serial, in, out);
}

void tst_SlaveMainWindow::initTestCase()
{
    loadLibrary();
    bus = std::make_unique<Bus>();
    auto healthy = std::make_shared<SimAdapter>(QStringLiteral("VZ-PAGE-A"));
    healthy->setModules({module(1, CodeDI16, 1, area(0, 16)), module(2, CodeDO16, 2, 0, area(0, 16)),
                         module(3, CodeDI16, 3, area(16, 16))});
    auto faulty = std::make_shared<SimAdapter>(QStringLiteral("VZ-PAGE-B"));
    faulty->setStatusByte(0x15); // input power missing
    faulty->setModules({module(1, CodeDI16, 11, area(0, 16)), module(2, CodeDI16, 12, area(16, 16))});
    auto analog = std::make_shared<SimAdapter>(QStringLiteral("VZ-PAGE-C"));
    analog->setModules({module(1, CodeAI4, 21, area(0, 64))});
    bus->addSim(healthy);
    bus->addSim(faulty);
    bus->addSim(analog);
    QVERIFY(bus->start());
}

void tst_SlaveMainWindow::headerImages_data()
{
    QTest::addColumn<int>("adapter"); // -1: link lost
    QTest::addColumn<QStringList>("images"); // bus power, input power, communication, module status
    QTest::addColumn<QString>("count");
    const QString ok = QStringLiteral("image: url(:/image/1.png);");
    const QString warn = QStringLiteral("image: url(:/image/0.png);");
    QTest::newRow("healthy") << 0 << QStringList{ok, ok, ok, ok} << "3";
    QTest::newRow("partly faulty") << 1 << QStringList{ok, warn, ok, ok} << "2";
    QTest::newRow("lost") << -1 << QStringList{warn, warn, warn, warn} << "0";
}

void tst_SlaveMainWindow::headerImages()
{
    QFETCH(int, adapter);
    QFETCH(QStringList, images);
    QFETCH(QString, count);
    SlaveMainWindow page;
    AdapterStatus status;
    if (adapter >= 0) {
        status = bus->adapters[size_t(adapter)]->adapter->status();
    } else {
        page.setCommunicationLost();
        status.clearAll();
    }
    page.setAdapterStatus(status);
    QCOMPARE(style(page, "buspower"), images[0]);
    QCOMPARE(style(page, "inputpower"), images[1]);
    QCOMPARE(style(page, "commStatus"), images[2]);
    QCOMPARE(style(page, "slaveStatus"), images[3]);
    QCOMPARE(text(page, "slaveNum"), count);
    QCOMPARE(text(page, "power"), QString::number(status.power) + " W");
    QCOMPARE(text(page, "temp"), QString::number(status.temperature) + " °C");
}

namespace {
// Counts the restyles of each widget it watches.
class StyleChanges : public QObject
{
public:
    QHash<QObject *, int> count;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count[watched];
        return false;
    }
};
} // namespace

// Status after status of a first read changes the module count and little else: the indicators
// keep their pictures without being styled again, and one that changes is restyled alone.
void tst_SlaveMainWindow::countChangeLeavesIndicatorsStyled()
{
    SlaveMainWindow page;
    page.resize(1366, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    AdapterStatus status = bus->adapters[0]->adapter->status();
    page.setAdapterStatus(status);
    StyleChanges changes;
    QList<QWidget *> indicators;
    for (const char *name : {"buspower", "inputpower", "commStatus", "slaveStatus"}) {
        indicators << page.findChild<QWidget *>(name);
        indicators.last()->installEventFilter(&changes);
    }
    for (int count = 1; count <= 5; ++count) {
        status.slaveCount = count;
        page.setAdapterStatus(status);
        QCOMPARE(text(page, "slaveNum"), QString::number(count));
    }
    QCOMPARE(changes.count.size(), 0);
    status.commStatus = status.commStatus == 1 ? 0 : 1;
    page.setAdapterStatus(status);
    QCOMPARE(style(page, "commStatus"), SlaveMainWindow::indicatorStyle(status.commStatus));
    QVERIFY(changes.count.value(indicators.at(2)) > 0);
    QCOMPARE(changes.count.size(), 1);
}

void tst_SlaveMainWindow::headerBackground()
{
    SlaveMainWindow page;
    auto *header = page.findChild<QWidget *>("groupBox_3");
    page.setCommunicationLost();
    page.setForceState(false);
    QCOMPARE(header->styleSheet(), QStringLiteral("background-color: rgb(00,153,99);"));
    page.setForceState(true);
    QCOMPARE(header->styleSheet(), QStringLiteral("background-color: rgb(255, 205, 55);"));
    page.setCommunicationLost();
    QCOMPARE(header->styleSheet(), QStringLiteral("background-color: rgb(204, 204, 204);"));
}

// A manual adapter's header: the module count of its list, whatever the status says, and none of
// the bus state, power or temperature; turned back, the header is whole again.
void tst_SlaveMainWindow::manualAdapterHeader()
{
    SlaveMainWindow page;
    auto *header = page.findChild<QWidget *>("groupBox_3");
    const QStringList measured{"label_2", "label_5", "buspower", "label_3", "inputpower", "label",
                               "commStatus", "label_11", "slaveStatus", "label_7", "power", "label_8", "temp"};
    const auto shown = [&](const QString &name) { return header->findChild<QLabel *>(name)->isVisibleTo(&page); };
    page.setManualAdapter(true);
    QVERIFY(page.isManualAdapter());
    AdapterStatus status; // what the engine reports for a manual adapter: nothing measured
    status.slaveCount = 0;
    status.power = 1;
    page.setAdapterStatus(status);
    QCOMPARE(text(page, "slaveNum"), QStringLiteral("0"));
    RunningAdapter &r = *bus->adapters[0];
    fillPage(&page, r);
    QCOMPARE(text(page, "slaveNum"), QString::number(r.list.size()));
    page.setAdapterStatus(status);
    QCOMPARE(text(page, "slaveNum"), QString::number(r.list.size()));
    for (const QString &name : measured)
        QVERIFY2(!shown(name), qPrintable(name));
    QVERIFY(!header->findChild<QPushButton *>("pushButton")->isVisibleTo(&page));
    QVERIFY(shown("label_4") && shown("slaveNum"));
    page.clearSlaveList();
    QCOMPARE(text(page, "slaveNum"), QStringLiteral("0"));

    page.setManualAdapter(false);
    page.setAdapterStatus(status);
    for (const QString &name : measured)
        QVERIFY2(shown(name), qPrintable(name));
    QCOMPARE(text(page, "power"), QStringLiteral("1 W"));
}

// Every message of the adapter carries its status and header colour: the header takes a new style
// sheet only when what it shows changes, and it keeps the status it shows.
void tst_SlaveMainWindow::headerRepaintsOnlyWhatChanged()
{
    SlaveMainWindow page;
    auto *header = page.findChild<QWidget *>("groupBox_3");
    QLabel *inputPower = page.findChild<QLabel *>("inputpower");
    StyleChanges changes;
    header->installEventFilter(&changes);
    inputPower->installEventFilter(&changes);
    const auto colourCount = [&] { return changes.count.value(header); };
    const auto indicatorCount = [&] { return changes.count.value(inputPower); };
    AdapterStatus status = bus->adapters[0]->adapter->status();
    page.setAdapterStatus(status);
    QVERIFY(page.adapterStatus() == status);
    const int first = indicatorCount();
    QVERIFY(first > 0);
    for (int i = 0; i < 3; ++i)
        page.setAdapterStatus(status);
    QCOMPARE(indicatorCount(), first);
    status.inputPower = 0;
    status.power = 7;
    page.setAdapterStatus(status);
    QVERIFY(indicatorCount() > first);
    QVERIFY(page.adapterStatus() == status);
    QCOMPARE(style(page, "inputpower"), QStringLiteral("image: url(:/image/0.png);"));
    QCOMPARE(text(page, "power"), QStringLiteral("7 W"));

    for (int i = 0; i < 3; ++i)
        page.setForceState(false);
    const int green = colourCount();
    QVERIFY(green > 0);
    page.setForceState(false);
    QCOMPARE(colourCount(), green);
    page.setCommunicationLost();
    page.setCommunicationLost();
    QCOMPARE(header->styleSheet(), QStringLiteral("background-color: rgb(204, 204, 204);"));
    const int grey = colourCount();
    QVERIFY(grey > green);
    page.setForceState(true);
    QCOMPARE(header->styleSheet(), QStringLiteral("background-color: rgb(255, 205, 55);"));
    QVERIFY(colourCount() > grey);

    // A manual header counts its cards; turned back, the same status shows the bus's count again.
    status.slaveCount = 5;
    page.setAdapterStatus(status);
    page.setManualAdapter(true);
    page.setAdapterStatus(status);
    QCOMPARE(text(page, "slaveNum"), QStringLiteral("0"));
    page.setManualAdapter(false);
    page.setAdapterStatus(status);
    QCOMPARE(text(page, "slaveNum"), QStringLiteral("5"));
}

// The four indicators of the header draw their pictures in boxes of one size.
void tst_SlaveMainWindow::headerIndicatorsShareOneSize()
{
    SlaveMainWindow page;
    page.setAdapterStatus(bus->adapters[0]->adapter->status());
    page.resize(1366, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QSize expected = page.findChild<QLabel *>("buspower")->size();
    QCOMPARE(expected, QSize(23, 16));
    for (const char *name : {"inputpower", "commStatus", "slaveStatus"})
        QVERIFY2(page.findChild<QLabel *>(name)->size() == expected,
                 qPrintable(QStringLiteral("%1 is %2 x %3")
                                .arg(QLatin1String(name))
                                .arg(page.findChild<QLabel *>(name)->width())
                                .arg(page.findChild<QLabel *>(name)->height())));
}

void tst_SlaveMainWindow::cardsFromFirstRead()
{
    SlaveMainWindow page;
    page.setIndex(2);
    RunningAdapter &r = *bus->adapters[0];
    fillPage(&page, r);
    auto *table = page.findChild<QTableWidget *>("tableWidget");
    QCOMPARE(table->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        auto *card = qobject_cast<SlaveItemView *>(table->cellWidget(row, 0));
        QVERIFY(card);
        QCOMPARE(card->slave(), r.list.at(row));
        QCOMPARE(table->rowHeight(row), 40);
        QCOMPARE(page.findSlaveItemView(r.list.at(row)), card);
    }
    QCOMPARE(page.liveModules(), r.list);
    QVERIFY(!page.findSlaveItemView(nullptr));

    // A card reports its press with the page's tab index.
    QSignalSpy clicks(&page, &SlaveMainWindow::sigSlaveClick);
    auto *first = qobject_cast<SlaveItemView *>(table->cellWidget(0, 0));
    emit first->sigSlaveClick(page.tabIndex(), 1, r.list.at(0)->uuid());
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 2);

    // The same module twice: two cards, one module entry, the lower row found first.
    page.addSlaveItem(3, 1, r.list.at(0)->modelName(), r.list.at(0)->statusWords(), r.list.at(0), r.adapter, 0);
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(page.liveModules().size(), 3);
    QCOMPARE(page.findSlaveItemView(r.list.at(0)), qobject_cast<SlaveItemView *>(table->cellWidget(0, 0)));

    // The drawing of the same read, installed in the page's view.
    QVERIFY(page.getGraphicsView()->scene());
    QVERIFY(page.getGraphicsView()->scene()->items().size() >= 2 + 1 + 3 * 4);

    page.clearSlaveList();
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(page.liveModules().isEmpty());
}

void tst_SlaveMainWindow::rebuildKeepsCardsOfRemainingModules()
{
    SlaveMainWindow page;
    page.setIndex(1);
    RunningAdapter &r = *bus->adapters[0];
    fillPage(&page, r);
    auto *table = page.findChild<QTableWidget *>("tableWidget");
    QPointer<SlaveItemView> gone = qobject_cast<SlaveItemView *>(table->cellWidget(0, 0));
    QPointer<SlaveItemView> kept = qobject_cast<SlaveItemView *>(table->cellWidget(1, 0));
    QVERIFY(gone && kept);
    page.setSlaveConfiguring(r.list.at(1)->uuid(), true);
    QCOMPARE(kept->findChild<QLabel *>("action")->text(), QString("配置"));

    // The first module left the bus: the list is rebuilt from the two that remain.
    page.clearAll();
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(!page.findSlaveItemView(r.list.at(1)));
    for (int row = 0; row < 2; ++row) {
        Slave *s = r.list.at(row + 1);
        page.addSlaveItem(row, s->stationNumber(), s->modelName(), s->statusWords(), s, r.adapter, 0);
    }
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(qobject_cast<SlaveItemView *>(table->cellWidget(0, 0)), kept.data());
    QCOMPARE(page.findSlaveItemView(r.list.at(1)), kept.data());
    QCOMPARE(page.findSlaveItemView(r.list.at(2))->slave(), r.list.at(2));
    QVERIFY(!page.findSlaveItemView(r.list.at(0)));
    // Shown as a new card would be: the configuring state belonged to the old list.
    QCOMPARE(kept->findChild<QLabel *>("action")->text(), QString("在线"));
    QVERIFY(kept->isVisibleTo(table->viewport()));
    QCOMPARE(kept->findChild<QLabel *>("MAC")->text(), QString::fromLatin1(r.list.at(1)->uuid().toHex().toUpper()));
    QTRY_VERIFY(!gone);
    QCOMPARE(page.liveModules(), (QList<Slave *>{r.list.at(1), r.list.at(2)}));
}

// A list refresh compares the list with the cards: a card that stays is the same object in its
// new row, a gone module's card goes, a new module gets one; and a rebuild that spans several
// turns of the event loop after a clear still finds the cleared cards.
void tst_SlaveMainWindow::listRefreshKeepsCards()
{
    SlaveMainWindow page;
    RunningAdapter &r = *bus->adapters[0];
    fillPage(&page, r);
    auto *table = page.findChild<QTableWidget *>("tableWidget");
    const auto cards = [table] {
        QList<SlaveItemView *> out;
        for (int row = 0; row < table->rowCount(); ++row)
            out << qobject_cast<SlaveItemView *>(table->cellWidget(row, 0));
        return out;
    };
    const auto refresh = [&page, &r](const QList<Slave *> &list, bool turnsBetween) {
        page.beginSlaveList(list);
        int row = 0;
        for (Slave *s : list) {
            page.addSlaveItem(row++, s->stationNumber(), s->modelName(), s->statusWords(), s, r.adapter, 0);
            if (turnsBetween)
                QCoreApplication::processEvents();
        }
        page.endSlaveList(row);
    };
    const QList<SlaveItemView *> first = cards();
    const int made = page.cardsCreated();
    Slave *a = r.list.at(0);
    Slave *b = r.list.at(1);
    Slave *c = r.list.at(2);

    // The same modules in another order: the same cards, moved.
    refresh({c, a, b}, false);
    QCOMPARE(cards(), (QList<SlaveItemView *>{first.at(2), first.at(0), first.at(1)}));
    QCOMPARE(page.liveModules(), (QList<Slave *>{c, a, b}));
    QCOMPARE(page.cardsCreated(), made);
    QVERIFY(first.at(2)->isVisibleTo(table->viewport()));

    // One gone: its card is deleted, the others stay.
    QPointer<SlaveItemView> gone = first.at(0);
    refresh({c, b}, false);
    QVERIFY(!gone);
    QCOMPARE(cards(), (QList<SlaveItemView *>{first.at(2), first.at(1)}));

    // It comes back: only it gets a new card.
    refresh({a, b, c}, false);
    QCOMPARE(page.cardsCreated(), made + 1);
    QCOMPARE(cards().at(1), first.at(1));
    QCOMPARE(cards().at(2), first.at(2));
    QCOMPARE(cards().at(0)->slave(), a);

    // Cleared, then rebuilt one card per turn of the event loop: every card is found again.
    const QList<SlaveItemView *> before = cards();
    page.clearSlaveList();
    refresh({a, b, c}, true);
    QCOMPARE(cards(), before);
    QCOMPARE(page.cardsCreated(), made + 1);
    // A press reports the page's index as it is now, not as it was when the card was made.
    page.setIndex(4);
    QSignalSpy clicks(&page, &SlaveMainWindow::sigSlaveClick);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(before.at(1), &press);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 4);
    QCOMPARE(clicks.at(0).at(2).toByteArray(), b->uuid());
}

// The adapter's word that one module lamps now darkens every other card's lamp, on the cards of the
// first list and on a card the page gives again to a module re-read as a new object.
void tst_SlaveMainWindow::adapterLampOffReachesCards()
{
    SlaveMainWindow page;
    RunningAdapter &r = *bus->adapters[0];
    fillPage(&page, r);
    auto *table = page.findChild<QTableWidget *>("tableWidget");
    auto card = [table](int row) { return qobject_cast<SlaveItemView *>(table->cellWidget(row, 0)); };
    auto blinking = [](SlaveItemView *c) { return c->findChild<QTimer *>("blinkTimer")->isActive(); };
    auto uuidText = [&r](int i) { return QString::fromLatin1(r.list.at(i)->uuid().toHex().toUpper()); };
    for (int row = 0; row < 2; ++row)
        card(row)->onLighting(true);
    QVERIFY(blinking(card(0)) && blinking(card(1)));
    // Sent from this thread the word arrives at once, before any blink tick could stop a lamp.
    emit r.adapter->sigOFFLamp(uuidText(0));
    QVERIFY(!blinking(card(1)));
    QVERIFY(blinking(card(0)));
    card(0)->onLighting(false);

    // A card that goes back to the same module on another object keeps listening to its adapter.
    std::unique_ptr<Slave> copy(SlaveFactory::createSlave(r.list.at(1)->moduleIdent(), uchar(r.list.at(1)->stationNumber())));
    copy->setUuid(r.list.at(1)->uuid());
    QPointer<SlaveItemView> reused = card(1);
    page.addSlaveItem(1, copy->stationNumber(), copy->modelName(), copy->statusWords(), copy.get(), r.adapter, 0);
    QCOMPARE(card(1), reused.data());
    QCOMPARE(reused->slave(), copy.get());
    copy->setStatusWord(1, 1);
    reused->onLighting(true);
    QVERIFY(blinking(reused));
    emit r.adapter->sigOFFLamp(uuidText(0));
    QVERIFY(!blinking(reused));
    page.clearAll();
}

void tst_SlaveMainWindow::cardTextsNeverOverlap_data()
{
    QTest::addColumn<int>("width");
    for (int width : {1045, 1200, 1400, 1600})
        QTest::addRow("%d px", width) << width;
}

// Every caption and value of a card keeps its whole text inside its own box, and no two boxes
// share a pixel, at the widths the page is shown at.
void tst_SlaveMainWindow::cardTextsNeverOverlap()
{
    QFETCH(int, width);
    SlaveMainWindow page;
    RunningAdapter &r = *bus->adapters[0];
    fillPage(&page, r);
    page.resize(width, 860);
    page.show();
    auto *table = page.findChild<QTableWidget *>("tableWidget");
    auto *card = qobject_cast<SlaveItemView *>(table->cellWidget(0, 0));
    QVERIFY(card);
    QTRY_VERIFY(card->isVisible() && card->width() > 0);
    QCoreApplication::processEvents();
    QList<QLabel *> labels;
    for (QLabel *label : card->findChildren<QLabel *>())
        if (label->isVisible())
            labels.append(label);
    for (QLabel *label : qAsConst(labels)) {
        if (label->text().isEmpty())
            continue;
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
        QVERIFY2(label->contentsRect().width() + 2 * label->margin() >= needed,
                 qPrintable(QStringLiteral("%1 is %2 px wide, its text needs %3 (card %4 px)")
                                .arg(label->objectName())
                                .arg(label->width())
                                .arg(needed)
                                .arg(card->width())));
        QVERIFY2(label->geometry().right() < card->width(), qPrintable(label->objectName()));
    }
    for (int i = 0; i < labels.size(); ++i)
        for (int j = i + 1; j < labels.size(); ++j)
            QVERIFY2(!labels.at(i)->geometry().intersects(labels.at(j)->geometry()),
                     qPrintable(labels.at(i)->objectName() + QLatin1Char('/') + labels.at(j)->objectName()));
}

// A new tab's page and its detail view bind their slots without a complaint in the log: a slot
// named like an automatic connection but without its widget is reported on every new tab.
void tst_SlaveMainWindow::newPageLogsNoWarnings()
{
    LogCapture log;
    SlaveMainWindow page;
    fillPage(&page, *bus->adapters[0]);
    page.resize(1366, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(log.warnings().filter(QStringLiteral("connectSlotsByName")), QStringList());
}

// The tab page's third page, a detail view of its own, is made when it is first asked for or
// shown, once, and then fills its page like the form's widgets do.
void tst_SlaveMainWindow::thirdPageDetailMadeOnFirstUse()
{
    const auto detailViews = [](const QWidget &w) { return w.findChildren<SlaveInfoView *>().size(); };
    {
        MainProductView view;
        // Only the adapter page's own detail view.
        QCOMPARE(detailViews(view), 1);
        SlaveInfoView *third = view.getSlaveInfoView();
        QVERIFY(third);
        QVERIFY(third != view.getSlaveMainWindow()->getSlaveInfoView());
        QCOMPARE(view.getSlaveInfoView(), third);
        QCOMPARE(detailViews(view), 2);
        QCOMPARE(third->parentWidget(), view.getStackedWidget()->widget(2));
        QCOMPARE(third->count(), 0);
    }
    {
        MainProductView view;
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.getStackedWidget()->setCurrentIndex(2);
        QCOMPARE(detailViews(view), 2);
        SlaveInfoView *third = view.getSlaveInfoView();
        QWidget *page = view.getStackedWidget()->widget(2);
        QTRY_COMPARE(third->geometry(), page->rect());
        QVERIFY(third->isVisible());
    }
}

// The highlighted entry of a combo box's list in the detail view, in the page's own style: its
// text stands out from the highlight (dark on light or light on dark), in BASIC INFO and in
// CONFIG-DATA alike.
void tst_SlaveMainWindow::comboPopupHighlightReadable_data()
{
    QTest::addColumn<bool>("module");
    QTest::newRow("BASIC INFO") << false;
    QTest::newRow("CONFIG-DATA") << true;
}

void tst_SlaveMainWindow::comboPopupHighlightReadable()
{
    QFETCH(bool, module);
    SlaveMainWindow page;
    RunningAdapter &r = *bus->adapters[2];
    fillPage(&page, r);
    auto *detail = page.findChild<SlaveInfoView *>();
    if (module)
        page.showSlaveInfo(r.list.at(0), r.list.at(0)->itemGroups(), 0, 0);
    else
        page.showAdapterInfo(r.adapter);
    page.resize(1366, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QString tab = module ? QStringLiteral("CONFIG-DATA") : QStringLiteral("BASIC INFO");
    for (int i = 0; i < detail->count(); ++i)
        if (detail->tabText(i) == tab)
            detail->setCurrentIndex(i);
    QCOMPARE(detail->tabText(detail->currentIndex()), tab);
    auto *box = detail->currentWidget()->findChild<QComboBox *>();
    QVERIFY(box);
    QVERIFY(box->count() >= 2);
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    const QModelIndex entry = list->model()->index(box->currentIndex() == 0 ? 1 : 0, 0);
    list->setCurrentIndex(entry);
    QTest::qWait(20);
    const QImage row = list->viewport()->grab(list->visualRect(entry)).toImage();
    box->hidePopup();
    QVERIFY(!row.isNull());
    // The most common colour is the highlight; the text must differ from it clearly somewhere.
    QHash<QRgb, int> counts;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x)
            ++counts[row.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    int strongest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = qMax(strongest, qAbs(qGray(it.key()) - qGray(background)));
    QVERIFY2(strongest >= 120, qPrintable(QStringLiteral("text differs from the highlight by %1 grey levels").arg(strongest)));
}

void tst_SlaveMainWindow::pressOnEmptySpot()
{
    SlaveMainWindow page;
    page.setIndex(1);
    page.resize(1000, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *table = page.findChild<QTableWidget *>("tableWidget");
    QSignalSpy clicks(&page, &SlaveMainWindow::sigSlaveClick);
    QTest::mouseClick(table->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(clicks.count(), 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 1);
    QCOMPARE(clicks.at(0).at(1).toInt(), 0);
    QVERIFY(clicks.at(0).at(2).toByteArray().isEmpty());
}

void tst_SlaveMainWindow::batchDialogOpensOnce()
{
    NotifyRecorder notes;
    SlaveMainWindow page;
    page.setBatchDialogFactory(&ShellDialogs::batchConfig);
    RunningAdapter &r = *bus->adapters[0];
    fillPage(&page, r);
    page.openBatchConfigDialog(nullptr);
    QVERIFY(!page.batchDialog());
    page.openBatchConfigDialog(r.list.at(2)); // already listed: the list keeps its order
    auto *dialog = qobject_cast<BatchConfigDialog *>(page.batchDialog());
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    auto *targets = dialog->findChild<QTableWidget *>("targetTable");
    QStringList stations;
    for (int row = 0; row < targets->rowCount(); ++row)
        stations << targets->item(row, 1)->text();
    QCOMPARE(stations, (QStringList{"1", "3"})); // the DO module is another model
    page.openBatchConfigDialog(r.list.at(0)); // only raises the open one
    QCOMPARE(page.batchDialog(), dialog);
    dialog->close();
    QTRY_VERIFY(!page.batchDialog());

    // A page destroyed with its dialog open takes the dialog with it.
    auto *other = new SlaveMainWindow;
    other->setBatchDialogFactory(&ShellDialogs::batchConfig);
    fillPage(other, r);
    other->openBatchConfigDialog(r.list.at(0));
    QPointer<BatchConfigDialog> open = qobject_cast<BatchConfigDialog *>(other->batchDialog());
    QVERIFY(open);
    delete other;
    QVERIFY(!open);
}

void tst_SlaveMainWindow::powerButton()
{
    SlaveMainWindow page;
    QSignalSpy power(&page, &SlaveMainWindow::sigUpdatePower);
    page.findChild<QPushButton *>("pushButton")->click();
    QCOMPARE(power.count(), 1);
}

QTEST_MAIN(tst_SlaveMainWindow)
#include "tst_slavemainwindow.moc"
