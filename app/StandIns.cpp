/*
 * Draws an adapter's modules as a table of cards and as plain boxes in a graphics scene, using
 * stock Qt widgets. The page builds its whole widget tree in the constructor, and later calls push
 * state into it: addSlaveItem() fills one table row and the same row of three parallel lists, and
 * calls that take a Slave or a UUID look the row up in those lists. Clicks on a card travel the
 * other way, out through sigSlaveClick. The drawing class declares no fields and works on the
 * scene it is handed.
 */
#include "app/StandIns.h"

#include "adapter/Adapter.h"
#include "model/Slave.h"
#include "views/card/SlaveItemView.h"
#include "views/detail/SlaveInfoView.h"
#include "views/memorymap/MessageWidget.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString statusText(const AdapterStatus &s)
{
    // Each arg() fills the lowest-numbered marker still left, so the calls must stay in the order
    // of %1 to %7.
    return QStringLiteral("总线电源 %1  输入电源 %2  通信 %3  从站状态 %4  从站数 %5  %6 W  %7 °C")
        .arg(s.busPower)
        .arg(s.inputPower)
        .arg(s.commStatus)
        .arg(s.slaveStatus)
        .arg(s.slaveCount)
        .arg(s.power)
        .arg(s.temperature);
}

} // namespace

// --- page ---------------------------------------------------------------------------------------

StandInPage::StandInPage()
{
    auto *w = new QWidget;
    m_widget = w;
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(w);
    layout->addWidget(m_stack);

    // The order of the addWidget() calls fixes the numbers setStackedPage() takes: 0 is this view,
    // 1 the body with table and details, 2 an empty page.
    auto *overview = new QGraphicsView;
    m_stack->addWidget(overview);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    m_header = new QLabel(body);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setAutoFillBackground(true);
    bodyLayout->addWidget(m_header);
    auto *split = new QSplitter(Qt::Vertical, body);
    m_table = new QTableWidget(0, 1, split);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *middle = new QSplitter(Qt::Horizontal, split);
    m_view = new QGraphicsView(middle);
    m_view->setObjectName(QStringLiteral("graphicsView"));
    m_info = new SlaveInfoView(middle);
    m_info->setObjectName(QStringLiteral("tabWidget"));
    m_messages = new MessageWidget(split);
    m_messages->setObjectName(QStringLiteral("messWidget"));
    connect(m_messages, &MessageWidget::sigOpenAllOut, this, &AdapterPage::sigOpenAllOut);
    split->setSizes({260, 300, 240});
    bodyLayout->addWidget(split, 1);
    m_stack->addWidget(body);
    m_stack->addWidget(new QWidget);

    setForceState(false);
}

StandInPage::~StandInPage()
{
    // m_widget is a QPointer, so if a parent widget has already deleted the tree it reads null and
    // this delete does nothing.
    delete m_widget;
}

QWidget *StandInPage::widget() const
{
    return m_widget;
}

void StandInPage::setStackedPage(int page)
{
    m_stack->setCurrentIndex(page);
}

int StandInPage::stackedPage() const
{
    return m_stack->currentIndex();
}

void StandInPage::setAdapterStatus(const AdapterStatus &status)
{
    m_header->setText(statusText(status));
}

void StandInPage::setForceState(bool forced)
{
    // Shares the label's one style sheet with setCommunicationLost(), so whichever was called last
    // decides the colour.
    m_header->setStyleSheet(forced ? QStringLiteral("background:#F5D547;") : QStringLiteral("background:#7BC67B;"));
}

void StandInPage::setCommunicationLost()
{
    m_header->setStyleSheet(QStringLiteral("background:#B0B0B0;"));
}

QString StandInPage::headerText() const
{
    return m_header->text();
}

void StandInPage::clearAll()
{
    ++clearAllCount;
    clearSlaveList();
    clearInfoView();
}

void StandInPage::clearSlaveList()
{
    // A row number indexes the table and all three lists, so they are emptied together; dropping
    // the table rows also deletes their card widgets.
    m_cards.clear();
    m_cardUuids.clear();
    m_configuring.clear();
    m_table->setRowCount(0);
}

void StandInPage::addSlaveItem(int row, Slave *slave, Adapter *adapter, int configuring)
{
    if (!slave || row < 0)
        return;
    // Pads the lists up to row, so rows may arrive with gaps: row 2 on empty lists leaves entries
    // 0 and 1 with a null Slave and an empty UUID.
    while (m_cards.size() <= row) {
        m_cards.append(QPointer<Slave>());
        m_cardUuids.append(QByteArray());
        m_configuring.append(false);
    }
    m_cards[row] = slave;
    m_cardUuids[row] = slave->uuid();
    m_configuring[row] = configuring != 0;
    m_table->setRowCount(row + 1);
    auto *card = new SlaveItemView;
    card->setAdapter(adapter);
    card->setManualAdapter(adapter && adapter->isStaticAdapter() ? 1 : 0);
    card->setSlave(m_index, slave->stationNumber(), slave->modelName(), slave);
    card->setSlaveStatus(slave->statusWords(), configuring);
    if (configuring)
        card->setConfiguring(true);
    // The row is looked up by UUID when the click comes, not captured now, so it follows the lists
    // as they are then; a UUID no longer listed gives -1.
    connect(card, &SlaveItemView::sigSlaveClick, this, [this](int, int, QByteArray uuid) {
        emit sigSlaveClick(m_index, m_cardUuids.indexOf(uuid), uuid);
    });
    connect(slave, &Slave::sigFaultChange, card, &SlaveItemView::onUpdateFault);
    if (adapter)
        connect(adapter, &Adapter::sigOFFLamp, card, &SlaveItemView::onOFFLamp);
    // The table takes ownership of the card and deletes it when the row goes or another widget
    // replaces it.
    m_table->setCellWidget(row, 0, card);
    m_table->setRowHeight(row, 30);
}

SlaveItemView *StandInPage::card(int row) const
{
    // Gives null for a row without a card, which callers must check.
    return qobject_cast<SlaveItemView *>(m_table->cellWidget(row, 0));
}

void StandInPage::paintCard(int row)
{
    Slave *s = m_cards.value(row);
    SlaveItemView *c = card(row);
    // The Slave pointer reads null for a row out of range, a padded entry or a module destroyed
    // since it was added.
    if (!s || !c)
        return;
    c->setSlave(m_index, s->stationNumber(), s->modelName(), s);
    c->setSlaveStatus(s->statusWords(), 0);
}

void StandInPage::updateSlaveItem(Slave *slave)
{
    // A null slave can match an entry whose module is gone; paintCard() then returns without
    // drawing.
    const int row = m_cards.indexOf(slave);
    if (row >= 0)
        paintCard(row);
}

void StandInPage::setSlaveConfiguring(const QByteArray &uuid, bool on)
{
    // Goes by the stored UUID rather than the Slave, so the row is still found after the module
    // object has been destroyed.
    const int row = m_cardUuids.indexOf(uuid);
    if (row < 0)
        return;
    m_configuring[row] = on;
    if (SlaveItemView *c = card(row))
        c->setConfiguring(on);
}

void StandInPage::restoreSlaveItemState(const QByteArray &uuid)
{
    const int row = m_cardUuids.indexOf(uuid);
    if (row < 0)
        return;
    m_configuring[row] = false;
    if (SlaveItemView *c = card(row))
        c->restoreState();
}

bool StandInPage::configuring(const QByteArray &uuid) const
{
    const int row = m_cardUuids.indexOf(uuid);
    return row >= 0 && m_configuring.value(row);
}

void StandInPage::showSlaveInfo(Slave *slave, int tabIndex, int manual)
{
    if (slave)
        m_info->showSlave(slave, slave->itemGroups(), tabIndex, manual);
}

void StandInPage::showAdapterInfo(Adapter *adapter)
{
    if (adapter)
        m_info->showAdapter(adapter);
}

void StandInPage::clearInfoView()
{
    m_info->clearView();
}

QString StandInPage::infoText() const
{
    QStringList titles;
    for (int i = 0; i < m_info->count(); ++i)
        titles << m_info->tabText(i);
    return titles.join(QLatin1Char(','));
}

void StandInPage::addMessage(int kind, const QString &text)
{
    m_lines.append(text);
    m_messages->addMessage(kind, QString(), text);
}

void StandInPage::showSwapMemoryView(const QByteArray &map, int addressUnit)
{
    ++memoryPaints;
    int in = 0, out = 0;
    // Counts the non-zero bytes in each 512-byte half; a shorter map is read to its end and bytes
    // from 1024 on are ignored.
    for (int i = 0; i < qMin(1024, map.size()); ++i)
        (i < 512 ? in : out) += map.at(i) != 0;
    m_messages->setCurrentMap(map);
    // Neither count exceeds 512, so both fit in 16 bits: 3 in the first half and 5 in the second
    // pack to 196613, the layout drawAdapter() splits again.
    m_messages->showSwapMemoryView(map, (in << 16) | out, addressUnit);
}

void StandInPage::showSlaveSwapMemory(const QByteArray &mapWithoutModule, const QByteArray &fullMap, Slave *slave)
{
    m_messages->setCurrentMap(mapWithoutModule);
    m_messages->showSlaveSwapMemory(fullMap, slave ? slave->stationNumber() : 0, slave);
}

QGraphicsView *StandInPage::topologyView() const
{
    return m_view;
}

void StandInPage::repaint()
{
    m_table->viewport()->update();
}

// --- drawing ------------------------------------------------------------------------------------

StandInDrawing::StandInDrawing() = default;

QGraphicsScene *StandInDrawing::createAdapterScene(int usage)
{
    // The scene has no parent and is not kept here, so the caller has to delete it.
    auto *scene = new QGraphicsScene;
    drawAdapter(scene, usage);
    return scene;
}

void StandInDrawing::drawAdapter(QGraphicsScene *scene, int usage)
{
    if (!scene)
        return;
    scene->addRect(0, 0, 78, 120, QPen(Qt::darkGray), QBrush(QColor(0x4A, 0x6F, 0x8F)));
    auto *label = scene->addSimpleText(QStringLiteral("VozaVUD\n%1/%2").arg(usage >> 16).arg(usage & 0xFFFF));
    label->setBrush(Qt::white);
    label->setPos(6, 40);
}

void StandInDrawing::clearScene(QGraphicsScene *scene)
{
    if (scene)
        scene->clear();
}

void StandInDrawing::addSvgItem(const QString &, QGraphicsScene *scene, int x, int y)
{
    // The path is ignored. At y 0 the block spans 56 to 64, the middle of the 120-high boxes.
    if (scene)
        scene->addRect(x, y + 56, 12, 8, QPen(Qt::darkGray), QBrush(Qt::gray));
}

void StandInDrawing::addSlave(QGraphicsScene *scene, const QString &, int position, int station, Slave *slave,
                              const QByteArray &)
{
    if (!scene || !slave)
        return;
    // Boxes are 56 wide on a 64 pitch, leaving gaps of 8, and start 12 past the 78-wide adapter:
    // position 2 begins at 218 and ends at 274.
    const int x = 90 + position * 64;
    scene->addRect(x, 0, 56, 120, QPen(Qt::darkGray), QBrush(QColor(0xE8, 0xEC, 0xEF)));
    auto *t = scene->addSimpleText(QStringLiteral("%1\n%2").arg(station).arg(slave->modelName()));
    t->setPos(x + 4, 8);
}
