/*
 * Paints two maps of 8 by 64 bits, one for inputs and one for outputs, and keeps a list of timed
 * messages. m_currentMap holds a count per bit, the input half first and the output half from
 * kBits on. showSwapMemoryView() replaces it; showSlaveSwapMemory() paints one module's share,
 * leaves the kept map as it was and remembers the module, which onShowCurrSwapMemoryView() needs
 * to preview a range against that map. The constructor paints an empty map, so the cells exist
 * before other calls.
 */
#include "views/memorymap/MessageWidget.h"

#include "model/Slave.h"
#include "ui_MessageWidget.h"

#include <QDateTime>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidgetItem>

#include <algorithm>

namespace {

const QColor kUsedColour(0x3C, 0xC4, 0x57);
const QColor kConflictColour(0xE7, 0x08, 0x08);

// No claim leaves a bit white, one is normal use, and two or more are a conflict.
QColor usageColour(quint8 count)
{
    if (count == 0)
        return Qt::white;
    return count == 1 ? kUsedColour : kConflictColour;
}

// A cell of the map: the bit's number on its usage colour. A new cell is made whole before the
// table takes it; every property set on a cell the table holds is a change the view processes,
// and a page builds 1,024 of them.
QTableWidgetItem *cellAt(QTableWidget *table, int bit, const QColor &background)
{
    // The layout is row by row: bit 130 lands in row 2, column 2.
    const int row = bit / 64;
    const int column = bit % 64;
    if (QTableWidgetItem *item = table->item(row, column)) {
        item->setBackground(background);
        return item;
    }
    QFont font;
    font.setPixelSize(8);
    font.setFamily(QStringLiteral("Arial"));
    auto *item = new QTableWidgetItem(QString::number(bit));
    item->setFont(font);
    item->setTextAlignment(Qt::AlignCenter);
    item->setForeground(Qt::black);
    item->setBackground(background);
    table->setItem(row, column, item);
    return item;
}

} // namespace

MessageWidget::MessageWidget(QWidget *parent) : QWidget(parent), ui(new Ui::MessageWidget)
{
    ui->setupUi(this);
    QHeaderView *header = ui->MessWidget->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    // The fixed columns hold texts of a known shape; a larger font widens them rather than cut.
    const QFontMetrics fm(ui->MessWidget->font());
    const int pad = 16;
    const int widths[] = {std::max(60, fm.horizontalAdvance(QStringLiteral("Inform")) + pad),
                          std::max(80, fm.horizontalAdvance(QStringLiteral("站号:128")) + pad),
                          std::max(150, fm.horizontalAdvance(QStringLiteral("0000/00/00/ 00:00:00")) + pad)};
    for (int c = 0; c < 3; ++c) {
        // This overrules the stretch mode set for the whole header, so the width left over goes to
        // the message text.
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        ui->MessWidget->setColumnWidth(c, widths[c]);
    }
    setUpMap(ui->INTable);
    setUpMap(ui->OUTTable);
    ui->checkBox->setText(tr("一键值1"));
    connect(ui->checkBox, &QCheckBoxRefresh::oStateChange, this,
            [this](bool value) { emit sigOpenAllOut(value); }, Qt::DirectConnection);
    showSwapMemoryView(QByteArray(kMapSize, '\0'), 0, 1);
}

MessageWidget::~MessageWidget() { delete ui; }

void MessageWidget::setUpMap(QTableWidget *table)
{
    // The headers are hidden and sized before the sections exist: a visible header measures the
    // text of every section it is given.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setVisible(false);
    table->horizontalHeader()->setEnabled(false);
    table->horizontalHeader()->setFocusPolicy(Qt::NoFocus);
    table->verticalHeader()->setVisible(false);
    for (QHeaderView *h : {table->horizontalHeader(), table->verticalHeader()}) {
        h->setMinimumSectionSize(10);
        h->setDefaultSectionSize(23);
    }
    table->setColumnCount(64);
    table->setRowCount(8);
}

// Cuts or zero-fills to exactly kMapSize, so the at() calls on both halves stay in range for a map
// of any length.
QByteArray MessageWidget::padded(QByteArray map)
{
    map.resize(std::min(map.size(), kMapSize));
    if (map.size() < kMapSize)
        map.append(QByteArray(kMapSize - map.size(), '\0'));
    return map;
}

void MessageWidget::showSwapMemoryView(SwapMemoryMap map, int, int alignment)
{
    m_currentMap = padded(map);
    int used[2] = {0, 0};
    QTableWidget *tables[2] = {ui->INTable, ui->OUTTable};
    for (int side = 0; side < 2; ++side) {
        // The first paint makes every cell; the view learns of them at once from an update of the
        // whole table rather than cell by cell. Later a cell whose colour changes repaints
        // itself, and a map that did not change repaints nothing: the panel is shown again after
        // every polling round, and painting its thousand numbers takes milliseconds.
        const bool first = !tables[side]->item(0, 0);
        {
            // A blocker on nullptr does nothing, so later paints signal normally.
            const QSignalBlocker quiet(first ? tables[side]->model() : nullptr);
            for (int b = 0; b < kBits; ++b) {
                const quint8 count = quint8(m_currentMap.at(side * kBits + b));
                cellAt(tables[side], b, usageColour(count));
                // A conflicting bit adds one, however many claims it has: this is a tally of bits
                // in use.
                if (count)
                    ++used[side];
            }
        }
        if (first)
            tables[side]->viewport()->update();
    }
    auto usage = [alignment](int bits) {
        // Whole bytes are shown, rounded down: with alignment 8, 20 bits appear as 2.
        return alignment == 8 ? tr("已使用:%1Byte/64Byte").arg(bits / 8)
                              : tr("已使用:%1Bit/512Bit").arg(bits);
    };
    ui->label_15->setText(usage(used[0]));
    ui->label_14->setText(usage(used[1]));
}

void MessageWidget::showSlaveSwapMemory(SwapMemoryMap map, int, Slave *slave)
{
    if (!slave)
        return;
    const QByteArray full = padded(map);
    // Four 16-bit fields, lowest first: 0x0004001000080000 means input start 0 and length 8,
    // output start 16 and length 4.
    const quint64 areas = slave->swapMemoryAreas();
    const int inStart = int(areas & 0xFFFF);
    const int inLength = int((areas >> 16) & 0xFFFF);
    const int outStart = int((areas >> 32) & 0xFFFF);
    const int outLength = int((areas >> 48) & 0xFFFF);
    QByteArray own(kMapSize, '\0');
    const bool shown = slave->stationNumber() != 0 && slave->linkState() == 2
                       && (slave->isLocal() || slave->isStatusOnline());
    // A module that fails this test is still painted, as an empty map, so the previous module's
    // bits do not stay on screen.
    if (shown) {
        // Both ends are clamped: with kBits at 512, start 500 and length 20 paint bits 500 to 511,
        // and a start past the end paints none.
        for (int b = std::min(inStart, kBits); b < std::min(inStart + inLength, kBits); ++b)
            own[b] = full.at(b);
        for (int b = std::min(outStart, kBits); b < std::min(outStart + outLength, kBits); ++b)
            own[kBits + b] = full.at(kBits + b);
    }
    // The paint stores the module's part as m_currentMap. The full map is put back because a range
    // preview has to see the claims of other modules as well.
    const QByteArray kept = m_currentMap;
    showSwapMemoryView(own, 0, slave->alignment());
    m_currentMap = kept;
    m_selectedSlave = slave;
}

void MessageWidget::addMessage(int type, const QString &target, const QString &text)
{
    QString typeText;
    QColor colour;
    switch (type) {
    case 1:
        typeText = QStringLiteral("Error");
        colour = QColor(0xC7, 0x28, 0x28);
        break;
    case 2:
        typeText = QStringLiteral("Waring");
        colour = QColor(0xFF, 0x99, 0x00);
        break;
    case 3:
        typeText = QStringLiteral("Inform");
        colour = QColor(0x34, 0xAA, 0x7A);
        break;
    default:
        typeText = QStringLiteral("None");
        break;
    }
    QTableWidget *list = ui->MessWidget;
    const int row = list->rowCount();
    list->insertRow(row);
    const QString cells[] = {typeText, target,
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd/ hh:mm:ss")),
                             text};
    for (int c = 0; c < 4; ++c) {
        auto *item = new QTableWidgetItem(cells[c]);
        if (c < 3)
            item->setTextAlignment(Qt::AlignCenter);
        item->setForeground(colour);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        list->setItem(row, c, item);
    }
    list->scrollToBottom();
}

void MessageWidget::onShowCurrSwapMemoryView(int, int start, int leng, XML_ItemParamType type)
{
    Slave *slave = m_selectedSlave.data();
    if (!slave || slave->stationNumber() == 0 || slave->linkState() != 2 || start < 0)
        return;
    // start counts bits, leng counts units of bitSize(): start 16, leng 2 and bitSize 8 end at 32.
    // A negative length gives an empty range, a zero size counts as 1, and a range that runs over
    // the map is refused rather than cut.
    const int end = start + std::max(leng, 0) * std::max(slave->bitSize(), 1);
    if (end > kBits)
        return;
    m_currentMap = padded(m_currentMap);
    QTableWidget *table = ui->INTable;
    int base = 0;
    if (type == PARAM_OUTPUT) {
        ui->tabWidget->setCurrentIndex(2);
        table = ui->OUTTable;
        base = kBits;
    } else if (type == PARAM_INPUT) {
        ui->tabWidget->setCurrentIndex(1);
    }
    // The table is wiped first, so the preview shows just the range: green where the bit is free
    // in the kept map, red where it is already claimed. The preview is not entered in
    // m_currentMap.
    for (int b = 0; b < kBits; ++b)
        cellAt(table, b, Qt::white);
    for (int b = start; b < end; ++b)
        cellAt(table, b, m_currentMap.at(base + b) ? kConflictColour : kUsedColour);
}

void MessageWidget::on_MessWidget_customContextMenuRequested(const QPoint &)
{
    // popup() returns at once, so the menu has to outlive this call; it deletes itself on closing.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *clear = menu->addAction(QIcon(QStringLiteral(":/image/brush.svg")), tr("清空消息"));
    connect(clear, &QAction::triggered, this, [this] { ui->MessWidget->setRowCount(0); });
    menu->popup(QCursor::pos());
}
