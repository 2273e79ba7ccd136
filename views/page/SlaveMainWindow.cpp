#include "views/page/SlaveMainWindow.h"
#include "ui_SlaveMainWindow.h"

#include "topology/GraphicsView.h"
#include "views/card/SlaveItemView.h"
#include "views/detail/SlaveInfoView.h"
#include "views/memorymap/MessageWidget.h"
#include "widgets/PaneSplitter.h"
#include "widgets/UiNotify.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>

#include <utility>

// The list hands a removed row's card to its delegate, which would delete it. This one hides the
// card that is only moving to another row, and keeps a cleared list's cards for the page until
// the rebuild that follows has taken the ones whose module is still there.
class CardKeeper : public QStyledItemDelegate
{
public:
    explicit CardKeeper(SlaveMainWindow *page) : QStyledItemDelegate(page), m_page(page) {}

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        auto *card = qobject_cast<SlaveItemView *>(editor);
        if (card && card == m_page->m_movingCard) {
            card->hide();
            return;
        }
        if (!card || !card->slave()) {
            QStyledItemDelegate::destroyEditor(editor, index);
            return;
        }
        card->hide();
        card->releaseForReuse();
        if (m_page->m_spareCards.isEmpty())
            m_page->scheduleSpareDrop();
        m_page->m_spareCards.append(card);
    }

    // Every layout pass of the list shows each card and then places it here.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        if (auto *card = qobject_cast<SlaveItemView *>(editor))
            card->reviewSight();
    }

private:
    SlaveMainWindow *m_page;
};

namespace {

// The message pane's style sheet. It is given once the pane stands in its splitter: a pane that
// moves with a style sheet of its own is styled again with everything in it, and this one holds
// most of the page's widgets.
const char *const MessagePaneStyle =
    "QTabWidget{background:#F5F5F5;color:#000000;}QTabWidget::pane{border:1px solid #B2B6B9;"
    "background:#F5F5F5;}"
    "QTabBar::tab{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #E1E4E6,stop:1 #CCD3D9);"
    "border:1px solid #B2B6B9;border-bottom:none;padding:4px 12px;color:#000000;}"
    "QTabBar::tab:selected{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #F2F3F4,stop:1 #E7E9EB);"
    "border-top:2px solid #00BB9E;}QTabBar::tab:hover{color:#00BB9E;}"
    "QHeaderView::section{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #E1E4E6,stop:1 #CCD3D9);"
    "border:1px solid #B2B6B9;padding:2px;}"
    "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #E1E4E6,stop:1 #CCD3D9);"
    "border:1px solid #B2B6B9;border-radius:3px;padding:2px 8px;}"
    "QPushButton:hover{border-color:#00BB9E;}"
    "QPushButton:pressed{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #F2F3F4,stop:1 #E7E9EB);"
    "}QLineEdit,QComboBox{border:1px solid #B2B6B9;background:#FFFFFF;}"
    "QLineEdit:focus,QComboBox:focus{border-color:#00BB9E;}";

} // namespace

SlaveMainWindow::SlaveMainWindow(QWidget *parent) : QWidget(parent), ui(new Ui::SlaveMainWindow)
{
    ui->setupUi(this);
    setAcceptDrops(true);
    ui->tableWidget->setColumnCount(1);
    ui->tableWidget->setShowGrid(false);
    ui->tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The list has one column: scrolled by items, a card wider than the list would never scroll
    // sideways, and its status rows would stay out of reach.
    ui->tableWidget->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui->tableWidget->viewport()->installEventFilter(this);
    ui->tableWidget->setItemDelegate(new CardKeeper(this));
    ui->pushButton->setCursor(Qt::PointingHandCursor);
    for (QLabel *label : {ui->slaveNum, ui->power, ui->temp})
        label->setTextFormat(Qt::PlainText);

    connect(ui->tabWidget, &SlaveInfoView::sigOffLine, this, [this] {
        UiNotify::message(nullptr, tr("警告"), tr("模块已离线，无法操作！"), false, 210);
    });
    connect(ui->tabWidget, &SlaveInfoView::sigShowCurrSwapMemoryView, ui->messWidget,
            &MessageWidget::onShowCurrSwapMemoryView);
    // A manual adapter's module count is the list's: it follows every row added or removed.
    QAbstractItemModel *rows = ui->tableWidget->model();
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, changed, this, &SlaveMainWindow::showManualCount);
    connect(rows, &QAbstractItemModel::modelReset, this, &SlaveMainWindow::showManualCount);

    // Header, module area and message list one above the other, the list beside the detail view.
    // Both splitters stand in the page before the panes move in: a pane moved is styled again
    // with everything in it, so each moves once, and the message pane gets its style sheet after.
    QSplitter *vertical = makePaneSplitter(Qt::Vertical, 5, {}, this);
    QSplitter *horizontal = makePaneSplitter(Qt::Horizontal, 5, {}, vertical);
    vertical->addWidget(ui->groupBox_3);
    vertical->addWidget(horizontal);
    vertical->addWidget(ui->messWidget);
    horizontal->addWidget(ui->groupBox);
    horizontal->addWidget(ui->groupBox_2);
    setPaneStretch(vertical, {1, 8, 2});
    setPaneStretch(horizontal, {6, 4});
    m_listAndDetail = horizontal;
    ui->verticalLayout->addWidget(vertical);
    ui->messWidget->setStyleSheet(QString::fromUtf8(MessagePaneStyle));
}

SlaveMainWindow::~SlaveMainWindow()
{
    dropSpareCards();
    // The list empties itself while the children go, after the form is gone.
    ui->tableWidget->model()->disconnect(this);
    delete ui;
}

SlaveItemView *SlaveMainWindow::takeSpareCard(Slave *module)
{
    if (!module)
        return nullptr;
    for (int i = 0; i < m_spareCards.size(); ++i) {
        SlaveItemView *card = m_spareCards.at(i).data();
        if (card && card->slave() == module) {
            m_spareCards.removeAt(i);
            return card;
        }
    }
    return nullptr;
}

// A rebuild runs in slices of the event loop: the spare cards wait for its end rather than for the
// next turn of the loop, or only the first slice would find them.
void SlaveMainWindow::scheduleSpareDrop()
{
    QTimer::singleShot(0, this, [this] {
        if (!m_listRefreshing)
            dropSpareCards();
    });
}

void SlaveMainWindow::dropSpareCards()
{
    const QList<QPointer<SlaveItemView>> spare = std::exchange(m_spareCards, {});
    for (const QPointer<SlaveItemView> &card : spare)
        delete card.data();
}

QString SlaveMainWindow::indicatorStyle(qint32 value)
{
    return value == 1 ? QStringLiteral("image: url(:/image/1.png);") : QStringLiteral("image: url(:/image/0.png);");
}

SlaveItemView *SlaveMainWindow::cardAt(int row) const
{
    return qobject_cast<SlaveItemView *>(ui->tableWidget->cellWidget(row, 0));
}

QList<Slave *> SlaveMainWindow::liveModules() const
{
    QList<Slave *> out;
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row)
        if (SlaveItemView *card = cardAt(row); card && card->slave() && !out.contains(card->slave()))
            out.append(card->slave());
    return out;
}

void SlaveMainWindow::setIndex(int index)
{
    m_tabIndex = index;
}

SlaveItemView *SlaveMainWindow::newCard()
{
    // Made in the viewport it will live in, so it is styled once rather than again when the list
    // takes it. A press reports the page's tab index as it is at the press, not as it was when
    // the card was made: closing an earlier tab renumbers the pages.
    auto *card = new SlaveItemView(ui->tableWidget->viewport());
    connect(card, &SlaveItemView::sigSlaveClick, this,
            [this](int, int sid, QByteArray uuid) { emit sigSlaveClick(m_tabIndex, sid, uuid); });
    connect(card, &SlaveItemView::sigBatchConfigRequested, this, &SlaveMainWindow::openBatchConfigDialog);
    ++m_cardsCreated;
    return card;
}

// The card of the module in a row below `row`, taken out of the list without being released.
SlaveItemView *SlaveMainWindow::takeCardBelow(int row, Slave *module)
{
    if (!module)
        return nullptr;
    QTableWidget *table = ui->tableWidget;
    int found = -1;
    for (int r = row + 1; r < table->rowCount() && found < 0; ++r)
        if (SlaveItemView *card = cardAt(r); card && card->slave() == module)
            found = r;
    if (found < 0) {
        const QByteArray uuid = module->uuid();
        for (int r = row + 1; r < table->rowCount() && found < 0; ++r)
            if (SlaveItemView *card = cardAt(r); card && card->matchesUuid(uuid))
                found = r;
    }
    if (found < 0)
        return nullptr;
    SlaveItemView *card = cardAt(found);
    m_movingCard = card;
    table->removeRow(found);
    m_movingCard = nullptr;
    return card;
}

void SlaveMainWindow::addSlaveItem(int row, int sid, const QString &name, const SlaveStatusWords &words,
                                   Slave *module, AdapterSession *adapter, int configured)
{
    if (row < 0)
        return;
    QTableWidget *table = ui->tableWidget;
    if (table->rowCount() < row)
        table->setRowCount(row);
    SlaveItemView *card = cardAt(row);
    bool fresh = false;
    if (!card || !card->matchesSlave(module)) {
        card = takeCardBelow(row, module);
        if (!card)
            card = takeSpareCard(module);
        if (!card) {
            card = newCard();
            fresh = true;
        }
        table->insertRow(row);
        table->setCellWidget(row, 0, card);
    }
    // The same UUID on another object (a re-read made the modules again): the card starts over.
    if (card->slave() && card->slave() != module)
        card->releaseForReuse();
    card->setManualAdapter(adapter && adapter->isManualAdapter() ? 1 : 0);
    card->setAdapter(adapter);
    if (module)
        connect(module, &Slave::sigFaultChange, card, &SlaveItemView::onUpdateFault, Qt::UniqueConnection);
    card->setSlave(m_tabIndex, sid, name, module);
    card->setSlaveStatus(words, configured);
    table->setRowHeight(row, 40);
    // A list narrower than a card scrolls sideways rather than squeezing its texts over each other.
    if (fresh) {
        QHeaderView *header = table->horizontalHeader();
        // The cell is a few pixels narrower than its section.
        const int minimum = card->minimumSizeHint().width() + 8;
        if (minimum > header->minimumSectionSize())
            header->setMinimumSectionSize(minimum);
    }
}

void SlaveMainWindow::beginSlaveList(const QList<Slave *> &modules)
{
    m_listRefreshing = true;
    // Only compared: the list's modules stay alive until the page has been rebuilt from it.
    QSet<Slave *> objects;
    QSet<QByteArray> uuids;
    for (Slave *m : modules) {
        if (!m)
            continue;
        objects.insert(m);
        const QByteArray uuid = m->uuid();
        if (!uuid.isEmpty())
            uuids.insert(uuid);
    }
    for (int row = ui->tableWidget->rowCount() - 1; row >= 0; --row) {
        SlaveItemView *card = cardAt(row);
        Slave *s = card ? card->slave() : nullptr;
        if (!s || (!objects.contains(s) && !uuids.contains(s->uuid())))
            ui->tableWidget->removeRow(row);
    }
}

void SlaveMainWindow::endSlaveList(int rows)
{
    removeRows(qMax(0, rows));
    m_listRefreshing = false;
    dropSpareCards();
}

void SlaveMainWindow::removeRows(int from)
{
    if (ui->tableWidget->rowCount() > from)
        ui->tableWidget->setRowCount(from);
}

void SlaveMainWindow::removeAllRows()
{
    removeRows(0);
    ui->tableWidget->clear();
    // A cleared list is not refreshed any more; its cards wait for the next rebuild only.
    m_listRefreshing = false;
    if (!m_spareCards.isEmpty())
        scheduleSpareDrop();
}

void SlaveMainWindow::clearAll()
{
    removeAllRows();
    m_detailUuid.clear();
    ++m_detailGeneration;
    ui->tabWidget->clearView();
}

void SlaveMainWindow::clearSlaveList()
{
    removeAllRows();
}

SlaveItemView *SlaveMainWindow::findSlaveItemView(Slave *module) const
{
    if (!module)
        return nullptr;
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row)
        if (SlaveItemView *card = cardAt(row); card && card->matchesSlave(module))
            return card;
    return nullptr;
}

SlaveItemView *SlaveMainWindow::findByUuid(const QByteArray &uuid) const
{
    if (uuid.isEmpty())
        return nullptr;
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row)
        if (SlaveItemView *card = cardAt(row); card && card->matchesUuid(uuid))
            return card;
    return nullptr;
}

void SlaveMainWindow::updateSlaveItem(Slave *module)
{
    SlaveItemView *card = findSlaveItemView(module);
    if (!card)
        return;
    card->setSlave(m_tabIndex, module->stationNumber(), module->modelName(), module);
    card->setSlaveStatus(module->statusWords(), 0);
}

void SlaveMainWindow::setSlaveConfiguring(const QByteArray &uuid, bool on)
{
    if (SlaveItemView *card = findByUuid(uuid))
        card->setConfiguring(on);
}

void SlaveMainWindow::restoreSlaveItemState(const QByteArray &uuid)
{
    if (SlaveItemView *card = findByUuid(uuid))
        card->restoreState();
}

void SlaveMainWindow::setAdapterStatus(AdapterStatus status)
{
    if (m_statusShown && status == m_status)
        return;
    m_statusShown = true;
    m_status = status;
    // Setting a style sheet styles its widget again even when the text is the same; a first read
    // changes the module count with every module, the indicators seldom.
    const std::pair<QLabel *, qint32> indicators[] = {{ui->buspower, status.busPower},
                                                      {ui->inputpower, status.inputPower},
                                                      {ui->slaveStatus, status.slaveStatus},
                                                      {ui->commStatus, status.commStatus}};
    for (const auto &indicator : indicators) {
        const QString style = indicatorStyle(indicator.second);
        if (indicator.first->styleSheet() != style)
            indicator.first->setStyleSheet(style);
    }
    ui->power->setText(QString::number(status.power) + QStringLiteral(" W"));
    ui->temp->setText(QString::number(status.temperature) + QStringLiteral(" °C"));
    if (m_manual)
        showManualCount();
    else
        ui->slaveNum->setText(QString::number(status.slaveCount));
    update();
}

void SlaveMainWindow::setManualAdapter(bool manual)
{
    m_manual = manual;
    // The count in the header comes from elsewhere now: the next status fills it again.
    m_statusShown = false;
    for (QWidget *w : std::initializer_list<QWidget *>{ui->label_2, ui->label_5, ui->buspower, ui->label_3,
                                                       ui->inputpower, ui->label, ui->commStatus, ui->label_11,
                                                       ui->slaveStatus, ui->widget_2})
        w->setVisible(!manual);
    // The fixed gaps between the hidden groups would push the count to the right.
    for (QSpacerItem *gap : {ui->horizontalSpacer_0, ui->horizontalSpacer_1, ui->horizontalSpacer_2,
                             ui->horizontalSpacer_3, ui->horizontalSpacer_4, ui->horizontalSpacer_5})
        gap->changeSize(manual ? 0 : 20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    ui->horizontalLayout->invalidate();
    if (manual)
        showManualCount();
}

void SlaveMainWindow::showManualCount()
{
    if (m_manual)
        ui->slaveNum->setText(QString::number(ui->tableWidget->rowCount()));
}

void SlaveMainWindow::setForceState(bool forced)
{
    setHeaderColour(forced ? QStringLiteral("background-color: rgb(255, 205, 55);")
                           : QStringLiteral("background-color: rgb(00,153,99);"));
}

void SlaveMainWindow::setCommunicationLost()
{
    setHeaderColour(QStringLiteral("background-color: rgb(204, 204, 204);"));
}

// Every message sets the colour again; a style sheet set anew polishes the whole header, so it is
// set only when it changes.
void SlaveMainWindow::setHeaderColour(const QString &styleSheet)
{
    if (ui->groupBox_3->styleSheet() != styleSheet)
        ui->groupBox_3->setStyleSheet(styleSheet);
}

namespace {

// The scroll areas of a detail tab in the order they were made (a combo box's popup list does not
// count), and where each one stands.
QList<QAbstractScrollArea *> scrollAreas(QWidget *page)
{
    QList<QAbstractScrollArea *> areas;
    if (!page)
        return areas;
    if (auto *self = qobject_cast<QAbstractScrollArea *>(page))
        areas.append(self);
    for (QAbstractScrollArea *area : page->findChildren<QAbstractScrollArea *>()) {
        bool inCombo = false;
        for (QObject *up = area->parent(); up && up != page && !inCombo; up = up->parent())
            inCombo = qobject_cast<QComboBox *>(up) != nullptr;
        if (!inCombo)
            areas.append(area);
    }
    return areas;
}

QList<QPoint> scrollPositions(QWidget *page)
{
    QList<QPoint> positions;
    for (QAbstractScrollArea *area : scrollAreas(page))
        positions.append(QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()));
    return positions;
}

// True when every area could be put back; a tab that is not laid out yet has no range to scroll.
bool restoreScrollPositions(QWidget *page, const QList<QPoint> &positions)
{
    const QList<QAbstractScrollArea *> areas = scrollAreas(page);
    bool all = true;
    for (int i = 0; i < areas.size() && i < positions.size(); ++i) {
        QScrollBar *h = areas.at(i)->horizontalScrollBar();
        QScrollBar *v = areas.at(i)->verticalScrollBar();
        h->setValue(positions.at(i).x());
        v->setValue(positions.at(i).y());
        all = all && h->value() == positions.at(i).x() && v->value() == positions.at(i).y();
    }
    return all;
}

} // namespace

void SlaveMainWindow::showSlaveInfo(Slave *module, Slave::ItemGroups *groups, int unused, int staticAdapter)
{
    // The same module shown again (its list was refreshed): the detail view comes back on the
    // tab it showed and scrolled where it was.
    const QByteArray uuid = module ? module->uuid() : QByteArray();
    QList<QPoint> positions;
    if (!uuid.isEmpty() && uuid == m_detailUuid)
        positions = scrollPositions(ui->tabWidget->currentWidget());
    ui->tabWidget->showSlave(module, groups, unused, staticAdapter);
    m_detailUuid = uuid;
    const quint64 generation = ++m_detailGeneration;
    bool moved = false;
    for (const QPoint &p : qAsConst(positions))
        moved = moved || !p.isNull();
    if (!moved || restoreScrollPositions(ui->tabWidget->currentWidget(), positions))
        return;
    QTimer::singleShot(0, this, [this, generation, positions] {
        if (generation == m_detailGeneration)
            restoreScrollPositions(ui->tabWidget->currentWidget(), positions);
    });
}

void SlaveMainWindow::showAdapterInfo(AdapterSession *adapter)
{
    m_detailUuid.clear();
    ++m_detailGeneration;
    ui->tabWidget->showAdapter(adapter);
}

MessageWidget *SlaveMainWindow::getMessageWidget() const
{
    return ui->messWidget;
}

GraphicsView *SlaveMainWindow::getGraphicsView() const
{
    return ui->graphicsView;
}

QWidget *SlaveMainWindow::batchDialog() const
{
    return m_batchDialog.data();
}

SlaveInfoView *SlaveMainWindow::getSlaveInfoView() const
{
    return ui->tabWidget;
}

void SlaveMainWindow::openBatchConfigDialog(Slave *reference)
{
    if (!reference || !m_batchFactory)
        return;
    if (m_batchDialog) {
        m_batchDialog->showNormal();
        m_batchDialog->raise();
        m_batchDialog->activateWindow();
        return;
    }
    QList<Slave *> modules = liveModules();
    if (!modules.contains(reference))
        modules.prepend(reference);
    // The guarded pointer clears itself when the dialog goes. A handler on its destroyed signal
    // would also run while this page is being destroyed, after its members are gone.
    m_batchDialog = m_batchFactory(reference, modules, this);
    if (m_batchDialog)
        m_batchDialog->show();
}

void SlaveMainWindow::on_pushButton_clicked()
{
    emit sigUpdatePower();
}

void SlaveMainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Left to their size hints the detail pane would open at its narrowest, cutting the names and
    // values of its tables; it starts with its share of the width instead (the user's later
    // drags stand).
    if (!m_splitApplied && m_listAndDetail && m_listAndDetail->width() > 0) {
        m_splitApplied = true;
        const int width = m_listAndDetail->width() - m_listAndDetail->handleWidth();
        const int detail = width * kDetailSharePercent / 100;
        m_listAndDetail->setSizes({width - detail, detail});
    }
}

bool SlaveMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tableWidget->viewport() && event->type() == QEvent::Wheel) {
        // Shift and the wheel scroll the list sideways, as in other programs.
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ShiftModifier) {
            const QPoint delta = wheel->angleDelta();
            const int steps = delta.y() != 0 ? delta.y() : delta.x();
            QScrollBar *bar = ui->tableWidget->horizontalScrollBar();
            bar->setValue(bar->value() - steps * QApplication::wheelScrollLines() * kSidewaysWheelStep / 120);
            return true;
        }
    }
    if (watched == ui->tableWidget->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && !ui->tableWidget->indexAt(mouse->localPos().toPoint()).isValid()) {
            ui->tableWidget->clearSelection();
            emit sigSlaveClick(m_tabIndex, 0, QByteArray());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SlaveMainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    qDebug() << "SlaveMainWindow:dragEnterEvent";
    event->accept();
}

void SlaveMainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    qDebug() << "SlaveMainWindow::dragMoveEvent";
    event->accept();
}

void SlaveMainWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
    qDebug() << "dragLeaveEvent_______________";
}

void SlaveMainWindow::dropEvent(QDropEvent *event)
{
    qDebug() << "SlaveMainWindow::dropEvent";
    event->accept();
}
