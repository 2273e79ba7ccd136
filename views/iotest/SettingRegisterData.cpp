/*
 * Shows a module's input and output values, writes edited outputs to it and runs a timed output
 * test. setSlave() copies the groups, builds the tables and starts the refresh timer; edits pass
 * outputEditAccepted() before they are stored. The test is a step machine over m_position, driven
 * by m_loopTimer: onLoopSendData() sets outputs and emits sigSlaveDataTest, while onShareChannel()
 * adds up the answers that are judged at the end. m_slave turns null when the module dies, so code
 * that runs on a signal checks it before use; closing the window clears it and stops both timers.
 */
#include "views/iotest/SettingRegisterData.h"

#include "model/Slave.h"
#include "ui_SettingRegisterData.h"
#include "widgets/QCheckBoxRefresh.h"
#include "widgets/UiNotify.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

namespace {

const QColor kActiveBackground(255, 255, 255);
const QColor kActiveText(17, 17, 17);
const QColor kInactiveBackground(204, 204, 204);
const QColor kInactiveText(255, 255, 255);

int decimal(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

SettingRegisterData::SettingRegisterData(const QString &title, QWidget *parent)
    : QDialog(parent), ui(new Ui::SettingRegisterData), m_title(title), m_refreshTimer(new QTimer(this)),
      m_loopTimer(new QTimer(this))
{
    ui->setupUi(this);
    // close() also deletes the dialog, so it must be created with new, and a pointer kept
    // elsewhere has to be a QPointer or be dropped on closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::WindowStaysOnTopHint);
    setWindowTitle(title);
    m_refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    m_loopTimer->setObjectName(QStringLiteral("loopTimer"));
    connect(m_refreshTimer, &QTimer::timeout, this, &SettingRegisterData::onUpdateDataItem);
    connect(m_loopTimer, &QTimer::timeout, this, &SettingRegisterData::onLoopSendData);
    setFocus();
    ui->looppushButton->setFocusPolicy(Qt::NoFocus);
}

SettingRegisterData::~SettingRegisterData()
{
    qDebug() << this << "------delete";
    m_refreshTimer->stop();
    m_loopTimer->stop();
    delete ui;
}

bool SettingRegisterData::moduleUsable() const { return m_slave && !m_slave->isResetBusy(); }

void SettingRegisterData::setSlave(Slave *slave)
{
    m_slave = slave;
    if (!slave)
        return;
    const bool changeable = slave->suportChangeableChannel();
    const int inputRows = slave->inputChannelCount() + slave->inputOffset();
    const int outputRows = slave->outputChannelCount() + slave->outputOffset();
    const int inputOffset = slave->inputOffset();
    m_outputOffset = slave->outputOffset();

    QList<Group> groups;
    bool present = false;
    m_outputItemCount = 0;
    // The callback only copies: no pointer into the module's groups is kept, and the widgets are
    // built after it has returned.
    slave->inspectGroups([&](const Slave::ItemGroups *g) {
        if (!g)
            return;
        present = true;
        for (auto it = g->cbegin(); it != g->cend(); ++it) {
            const ItemsInfo *info = it.value();
            if (!info)
                continue;
            // Output writes are bounded by this count. Without a TXPDO group it stays 0 and each
            // output edit is refused.
            if (it.key() == QLatin1String("TXPDO"))
                m_outputItemCount = info->items.size();
            if (info->groupClass != GROUP_OUTPUT_PDO && info->groupClass != GROUP_INPUT_PDO)
                continue;
            Group group;
            group.name = info->name;
            group.groupClass = info->groupClass;
            for (const ItemInfo *item : info->items) {
                Row row;
                // A null item still adds a default row, so that table row i stays item i of the
                // group, the index that setOutputValue() and inputValueText() are given.
                if (item) {
                    row = Row{item->name,     item->bitAddress, item->dataTypeName, item->paramType,
                              item->writable != 0, item->channels, item->value};
                }
                group.rows.append(row);
            }
            groups.append(group);
        }
    });
    m_hasGroups = present;
    if (!present)
        return;

    while (ui->tabWidget->count() > 0)
        ui->tabWidget->removeTab(0);
    ui->groupBox->hide();
    if (changeable || slave->deviceType() == DEVICE_DIDO)
        ui->lineEdit_3->setText(QString::number(slave->configuredStation()));
    m_readBackCounts = QList<int>();
    m_ownOutputs.clear();

    for (const Group &group : groups) {
        const int items = group.rows.size();
        const bool output = group.groupClass == GROUP_OUTPUT_PDO;
        // A changeable module shows its channels plus offset, but no more than the group has
        // items: 8 channels, offset 4 and 16 items give 12 rows. Others show all items.
        const int rows = std::min(changeable ? (output ? outputRows : inputRows) : items, items);
        QList<bool> active;
        for (int i = 0; i < rows; ++i) {
            const int channels = group.rows[i].channels;
            // Active rows start at the top, except for the outputs of a module that is not
            // changeable, which sit at the end: with 16 rows, 8 channels and offset 0, rows 8 to
            // 15 are active.
            if (!output)
                active.append(i < channels + inputOffset);
            else if (changeable)
                active.append(i < channels + m_outputOffset);
            else
                active.append(i >= rows - channels + m_outputOffset);
        }
        QTableWidget *table = buildTable(group, rows, active);
        if (output) {
            // The running light switches the module's own channels only (the shown, active rows
            // past the offset items), and counts one read-back per channel it switches.
            QList<int> own;
            // Any non-zero offset skips four rows. On a changeable module with 12 rows, 8 channels
            // and offset 4, own becomes rows 4 to 11.
            const int first = m_outputOffset != 0 ? 4 : 0;
            for (int i = first; i < rows; ++i) {
                if (active[i])
                    own.append(i);
            }
            m_ownOutputs.append(own);
            while (m_readBackCounts.size() < own.size())
                m_readBackCounts.append(0);
            // Inputs go in at 0 and outputs at 1, where an index past the end appends, so an input
            // tab ends up first in either order of groups; onUpdateDataItem() relies on that.
            ui->tabWidget->insertTab(1, table, group.name);
            resize(388, 30 * rows + 200);
            addOutputCells(table, group, active);
            ui->groupBox->show();
        } else {
            ui->tabWidget->insertTab(0, table, group.name);
            resize(388, 30 * rows + 100);
        }
    }
    m_refreshTimer->start(kRefreshMs);
}

QTableWidget *SettingRegisterData::buildTable(const Group &group, int rowCount, const QList<bool> &active)
{
    auto *table = new QTableWidget(this);
    table->setColumnCount(4);
    const int widths[] = {60, 100, 100, 100};
    for (int c = 0; c < 4; ++c)
        table->setColumnWidth(c, widths[c]);
    table->setHorizontalHeaderLabels({tr("IO类型"), tr("地址"), tr("数据类型"), tr("值")});
    table->verticalHeader()->setVisible(false);
    table->setRowCount(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        const Row &row = group.rows[i];
        const bool on = active[i];
        const QString address = on ? QStringLiteral("[%1]").arg(row.bitAddress) : QStringLiteral("[--]");
        const QString cells[] = {row.name, address, row.dataTypeName, ZarnBase::valueToText(row.value)};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            item->setBackground(on ? kActiveBackground : kInactiveBackground);
            item->setForeground(on ? kActiveText : kInactiveText);
            table->setItem(i, c, item);
        }
    }
    return table;
}

void SettingRegisterData::addOutputCells(QTableWidget *table, const Group &group, const QList<bool> &active)
{
    for (int i = 0; i < table->rowCount(); ++i) {
        const Row &row = group.rows[i];
        if (row.paramType != PARAM_OUTPUT)
            continue;
        if (row.dataTypeName == QLatin1String("Bits")) {
            auto *field = new QLineEdit(table);
            field->setAlignment(Qt::AlignCenter);
            field->setEnabled(row.writable);
            connect(field, &QLineEdit::textChanged, field, [this, i, field] { onBitsField(i, field, false); });
            connect(field, &QLineEdit::returnPressed, field, [this, i, field] { onBitsField(i, field, true); });
            // Stored before setText(), which can already fire textChanged: if onBitsField()
            // refuses that first call, it puts back this same text.
            m_bitsTexts.insert(i, ZarnBase::valueToText(row.value));
            field->setText(ZarnBase::valueToText(row.value));
            table->setCellWidget(i, 3, field);
        } else {
            auto *box = new QCheckBoxRefresh(table);
            // Set before the connection, so filling in the current value does not count as a
            // user's switch.
            box->setChecked(ZarnBase::valueToInt(row.value) != 0);
            box->setEnabled(active[i]);
            box->setBackgroundColor(active[i] ? kActiveBackground : kInactiveBackground);
            connect(box, &QCheckBoxRefresh::oStateChange, box, [this, i, box](bool on) { onSwitch(i, on, box); },
                    Qt::DirectConnection);
            table->setCellWidget(i, 3, box);
        }
    }
}

bool SettingRegisterData::outputEditAccepted(bool closeWhenOffline)
{
    // The order matters: a missing or resetting module is refused silently, an offline one with a
    // message, and an online one is accepted only when isForced() holds.
    if (!moduleUsable())
        return false;
    if (!m_slave->isStatusOnline()) {
        emit sigOffLine();
        UiNotify::message(nullptr, tr("警告"), tr("模块已离线，无法操作！"), false, 210);
        if (closeWhenOffline)
            close();
        return false;
    }
    return m_slave->isForced();
}

void SettingRegisterData::onSwitch(int row, bool on, QCheckBoxRefresh *box)
{
    // A refused switch goes back, so the window never shows an output that was not stored.
    const QPointer<QCheckBoxRefresh> guard(box);
    if (row >= m_outputItemCount || !outputEditAccepted(true)) {
        // The checks above can show a message and close the window, so the box is set back only if
        // it still exists.
        if (guard)
            guard->setChecked(!on);
        return;
    }
    onDODataEdit(row, on ? 1 : 0);
    emit m_slave->sigSetWriteIO();
}

void SettingRegisterData::onBitsField(int row, QLineEdit *field, bool send)
{
    const QPointer<QLineEdit> guard(field);
    if (row >= m_outputItemCount || !outputEditAccepted(false)) {
        if (guard) {
            // Without the block, putting the old text back would fire textChanged and enter this
            // method again.
            const QSignalBlocker block(field);
            field->setText(m_bitsTexts.value(row));
        }
        return;
    }
    m_bitsTexts.insert(row, field->text());
    onAODataEdit(row, field->text());
    if (send)
        emit m_slave->sigSetWriteIO();
}

void SettingRegisterData::onDODataEdit(int index, int value)
{
    if (!moduleUsable() || index < 0 || index >= m_outputItemCount)
        return;
    m_slave->setOutputValue(index, value);
}

void SettingRegisterData::onAODataEdit(int index, QString value)
{
    if (!moduleUsable() || index < 0 || index >= m_outputItemCount)
        return;
    bool ok = false;
    // Empty, negative or non-numeric text becomes 0. Numbers above the int range keep their 32
    // bits, so 4294967295 is passed as -1.
    const uint number = value.trimmed().toUInt(&ok);
    m_slave->setOutputValue(index, ok ? int(number) : 0);
}

void SettingRegisterData::onUpdateDataItem()
{
    // A module without inputs has an output group in tab 0; the name check keeps input values from
    // being written over it.
    if (!m_slave || ui->tabWidget->count() == 0 || ui->tabWidget->tabText(0) != QLatin1String("RXPDO"))
        return;
    auto *table = qobject_cast<QTableWidget *>(ui->tabWidget->widget(0));
    if (!table)
        return;
    for (int i = 0; i < table->rowCount(); ++i) {
        QTableWidgetItem *cell = table->item(i, 3);
        if (!cell)
            continue;
        const QString text = m_slave->inputValueText(i);
        const bool on = text == QLatin1String("TRUE");
        cell->setText(text);
        QFont font = cell->font();
        font.setWeight(on ? QFont::Bold : QFont::Normal);
        cell->setFont(font);
        cell->setForeground(QColor(on ? "#36965D" : "#333333"));
    }
}

void SettingRegisterData::onShareChannel(QByteArray values, int station)
{
    if (station != m_inputStation)
        return;
    // Byte i belongs to the i-th own channel, not to table row i, and is added as a signed number;
    // bytes past the counters are dropped.
    for (int i = 0; i < values.size() && i < m_readBackCounts.size(); ++i)
        m_readBackCounts[i] += qint8(values.at(i));
}

int SettingRegisterData::fieldInterval() const
{
    const int v = decimal(ui->lineEdit->text());
    return v >= kMinIntervalMs ? v : -1;
}

void SettingRegisterData::on_looppushButton_clicked()
{
    if (!moduleUsable())
        return;
    const int interval = fieldInterval();
    m_loopCount = decimal(ui->lineEdit_2->text());
    m_inputStation = decimal(ui->lineEdit_3->text());
    ui->lineEdit_4->clear();
    for (int &c : m_readBackCounts)
        c = 0;
    // Both refusals come before m_looping flips, so they leave the running state as it was, with
    // the counters and the result field already cleared.
    if (interval < 0) {
        UiNotify::about(this, tr("警告"), tr("时间间隔不可小于500ms"));
        return;
    }
    if (m_loopCount <= 0) {
        UiNotify::about(this, tr("警告"), tr("循环次数不可小于零!"));
        return;
    }
    m_looping = !m_looping;
    if (m_looping) {
        m_intervalMs = interval;
        onLoopSendData();
        m_loopTimer->start(m_intervalMs);
        emit sigSlaveDataTest(m_inputStation, 0, m_position);
        ui->looppushButton->setText(tr("结束"));
    } else {
        m_loopTimer->stop();
        ui->looppushButton->setText(tr("开始"));
        m_loopsDone = 0;
        m_position = 0;
    }
}

void SettingRegisterData::stopTest()
{
    m_loopTimer->stop();
    m_looping = false;
    ui->looppushButton->setText(tr("开始"));
}

void SettingRegisterData::onLoopSendData()
{
    if (!m_slave || !m_hasGroups || m_slave->isResetBusy()) {
        stopTest();
        return;
    }
    // The timer is rearmed for each step, so a changed interval field takes effect without a
    // restart of the test.
    m_loopTimer->stop();
    // For a group of 8, positions 0 to 7 light one channel each, 8 none, and 9 and 10 all of them;
    // at 10 the position becomes -1, which marks the end of a pass.
    for (const QList<int> &own : qAsConst(m_ownOutputs)) {
        const int n = own.size();
        for (int k = 0; k < n; ++k)
            onDODataEdit(own.at(k), (k == m_position || m_position > n) ? 1 : 0);
        if (m_position > n + 1)
            m_position = -1;
    }
    // An interval below the minimum would flood the adapter with data-test requests: keep the
    // one in use.
    const int interval = fieldInterval();
    if (interval > 0)
        m_intervalMs = interval;
    if (m_position == -1)
        ++m_loopsDone;
    if (m_loopsDone < m_loopCount) {
        m_loopTimer->start(m_intervalMs);
        const int p = m_position;
        emit sigSlaveDataTest(m_inputStation, 1, p);
        // After a finished pass p is -1, so the next step starts again at channel 0.
        m_position = p + 1;
        return;
    }
    QString faulty;
    for (int i = 0; i < m_readBackCounts.size(); ++i) {
        const int count = m_readBackCounts[i];
        m_readBackCounts[i] = 0;
        // A pass switches a channel on at its own position and again with all the others; fewer
        // than two counts per pass puts its index on the list. With 3 loops, a count of 5 is
        // listed and 6 is not.
        if (count < 2 * m_loopCount)
            faulty += QString::number(i) + QLatin1Char(' ');
    }
    ui->lineEdit_4->setText(faulty);
    stopTest();
    // stopTest() leaves these two alone; without the reset the next test would start with its
    // passes already used up.
    m_loopsDone = 0;
    m_position = 0;
    emit sigSlaveDataTest(m_inputStation, 0, 0);
}

void SettingRegisterData::on_lineEdit_returnPressed()
{
    if (!moduleUsable())
        return;
    const int interval = fieldInterval();
    if (interval < 0) {
        UiNotify::about(this, tr("警告"), tr("时间间隔不可小于500ms"));
        return;
    }
    m_intervalMs = interval;
    // Restarting drops the time already waited: the next step comes one full new interval from
    // now.
    if (m_looping)
        m_loopTimer->start(m_intervalMs);
}

void SettingRegisterData::onDeleteSlave()
{
    m_refreshTimer->stop();
    m_loopTimer->stop();
    m_slave = nullptr;
    m_hasGroups = false;
    close();
}

void SettingRegisterData::closeEvent(QCloseEvent *event)
{
    m_refreshTimer->stop();
    m_loopTimer->stop();
    m_looping = false;
    m_slave = nullptr;
    m_hasGroups = false;
    // The window registry drops its entry on this signal, so the module can get a new window
    // before this one is destroyed.
    emit sigClosed();
    event->accept();
}
