#include "views/page/SlaveMainWindow.h"
#include "ui_SlaveMainWindow.h"

#include "adapter/Adapter.h"
#include "tools/batch/BatchConfigDialog.h"
#include "topology/GraphicsView.h"
#include "views/card/SlaveItemView.h"
#include "views/detail/SlaveInfoView.h"
#include "views/memorymap/MessageWidget.h"
#include "widgets/UiNotify.h"

#include <QApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWheelEvent>

#include <utility>

// A rebuild after every list change would otherwise create, style and lay out every card again,
// although nearly always the same modules come back. The list hands a removed row's card to its
// delegate; this one keeps the cards for the page instead of deleting them.
class CardKeeper : public QStyledItemDelegate
{
public:
    explicit CardKeeper(SlaveMainWindow *page) : QStyledItemDelegate(page), m_page(page) {}

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        auto *card = qobject_cast<SlaveItemView *>(editor);
        if (!card || !card->slave()) {
            QStyledItemDelegate::destroyEditor(editor, index);
            return;
        }
        card->hide();
        card->releaseForReuse();
        if (m_page->m_spareCards.isEmpty())
            QTimer::singleShot(0, m_page, [page = m_page] { page->dropSpareCards(); });
        m_page->m_spareCards.append(card);
    }

private:
    SlaveMainWindow *m_page;
};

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

    // Header, module area and message list one above the other, the list beside the detail view.
    auto *vertical = new QSplitter(Qt::Vertical, this);
    vertical->setHandleWidth(5);
    vertical->setChildrenCollapsible(false);
    auto *horizontal = new QSplitter(Qt::Horizontal, vertical);
    horizontal->setHandleWidth(5);
    horizontal->setChildrenCollapsible(false);
    vertical->addWidget(ui->groupBox_3);
    vertical->addWidget(horizontal);
    horizontal->addWidget(ui->groupBox);
    horizontal->addWidget(ui->groupBox_2);
    vertical->addWidget(ui->messWidget);
    vertical->setStretchFactor(0, 1);
    vertical->setStretchFactor(1, 8);
    vertical->setStretchFactor(2, 2);
    horizontal->setStretchFactor(0, 6);
    horizontal->setStretchFactor(1, 4);
    m_listAndDetail = horizontal;
    ui->verticalLayout->addWidget(vertical);
}

SlaveMainWindow::~SlaveMainWindow()
{
    dropSpareCards();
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
    for (const QPointer<Slave> &m : m_modules)
        if (m)
            out.append(m.data());
    return out;
}

void SlaveMainWindow::addSlaveItem(int row, int sid, const QString &name, const SlaveStatusWords &words,
                                   Slave *module, Adapter *adapter, int configured)
{
    if (row < 0)
        return;
    if (module && !liveModules().contains(module))
        m_modules.append(module);
    if (ui->tableWidget->rowCount() != row + 1)
        ui->tableWidget->setRowCount(row + 1);
    SlaveItemView *card = takeSpareCard(module);
    bool fresh = false;
    if (!card) {
        // Made in the viewport it will live in, so it is styled once rather than again when the
        // list takes it.
        card = new SlaveItemView(ui->tableWidget->viewport());
        connect(card, &SlaveItemView::sigSlaveClick, this, &SlaveMainWindow::sigSlaveClick);
        connect(card, &SlaveItemView::sigBatchConfigRequested, this, &SlaveMainWindow::openBatchConfigDialog);
        fresh = true;
    }
    card->setManualAdapter(adapter && adapter->isStaticAdapter() ? 1 : 0);
    card->setAdapter(adapter);
    if (adapter)
        connect(adapter, &Adapter::sigOFFLamp, card, &SlaveItemView::onOFFLamp, Qt::UniqueConnection);
    if (module)
        connect(module, &Slave::sigFaultChange, card, &SlaveItemView::onUpdateFault, Qt::UniqueConnection);
    card->setSlave(m_tabIndex, sid, name, module);
    card->setSlaveStatus(words, configured);
    ui->tableWidget->setRowHeight(row, 40);
    ui->tableWidget->setCellWidget(row, 0, card);
    // A list narrower than a card scrolls sideways rather than squeezing its texts over each other.
    if (fresh) {
        QHeaderView *header = ui->tableWidget->horizontalHeader();
        // The cell is a few pixels narrower than its section.
        const int minimum = card->minimumSizeHint().width() + 8;
        if (minimum > header->minimumSectionSize())
            header->setMinimumSectionSize(minimum);
    }
}

void SlaveMainWindow::removeAllRows()
{
    m_modules.clear();
    ui->tableWidget->setRowCount(0);
}

void SlaveMainWindow::clearAll()
{
    removeAllRows();
    ui->tabWidget->clearView();
    ui->tableWidget->clear();
}

void SlaveMainWindow::clearSlaveList()
{
    removeAllRows();
    ui->tableWidget->clear();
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
    ui->buspower->setStyleSheet(indicatorStyle(status.busPower));
    ui->inputpower->setStyleSheet(indicatorStyle(status.inputPower));
    ui->slaveStatus->setStyleSheet(indicatorStyle(status.slaveStatus));
    ui->commStatus->setStyleSheet(indicatorStyle(status.commStatus));
    ui->slaveNum->setText(QString::number(status.slaveCount));
    ui->power->setText(QString::number(status.power) + QStringLiteral(" W"));
    ui->temp->setText(QString::number(status.temperature) + QStringLiteral(" °C"));
    update();
}

void SlaveMainWindow::setForceState(bool forced)
{
    ui->groupBox_3->setStyleSheet(forced ? QStringLiteral("background-color: rgb(255, 205, 55);")
                                         : QStringLiteral("background-color: rgb(00,153,99);"));
}

void SlaveMainWindow::setCommunicationLost()
{
    ui->groupBox_3->setStyleSheet(QStringLiteral("background-color: rgb(204, 204, 204);"));
}

void SlaveMainWindow::showSlaveInfo(Slave *module, Slave::ItemGroups *groups, int unused, int staticAdapter)
{
    qDebug() << "createTabView" << 206;
    ui->tabWidget->showSlave(module, groups, unused, staticAdapter);
}

void SlaveMainWindow::showAdapterInfo(Adapter *adapter)
{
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

BatchConfigDialog *SlaveMainWindow::batchDialog() const
{
    return m_batchDialog.data();
}

SlaveInfoView *SlaveMainWindow::getSlaveInfoView() const
{
    return ui->tabWidget;
}

void SlaveMainWindow::openBatchConfigDialog(Slave *reference)
{
    if (!reference)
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
    m_batchDialog = new BatchConfigDialog(reference, modules, this);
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
