/*
 * Splits an adapter's modules into those that keep their station and those that get a table row
 * for a new one. setDevices must run first: it fills the rows and records the occupied stations
 * that both buttons rely on. Each row's line edit carries the module's UUID and old station as
 * properties, so the send step works from the table alone. Tasks are emitted only when every row
 * passes, and the dialog then closes.
 */
#include "tools/repair/UnAllocation.h"

#include "widgets/dialogs/Loading.h"
#include "widgets/dialogs/MessageBox.h"
#include "widgets/dialogs/mainWindowManagement.h"
#include "tools/LightTheme.h"
#include "widgets/UiNotify.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int MaxStation = 128;
// Despite its name, this property holds the task's raw UUID bytes; the table's second column shows
// only their formatted text.
const char *const MacProperty = "mac";
const char *const OldSidProperty = "oldSid";
} // namespace

UnAllocation::UnAllocation(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UnAllocation"));
    resize(492, 370);
    setWindowTitle(tr("批量配置重复站号"));
    CommonDialogs::applySheetFlags(this, false);

    auto *layout = new QVBoxLayout(this);
    tableWidget = new QTableWidget(this);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->setStyleSheet(LightTheme::tableStyleSheet());
    tableWidget->setColumnCount(3);
    tableWidget->setHorizontalHeaderLabels({tr("类型"), QStringLiteral("UUID"), tr("站号")});
    tableWidget->verticalHeader()->setHidden(true);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *header = tableWidget->horizontalHeader();
    header->setMinimumSectionSize(100);
    header->setDefaultSectionSize(100);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->resizeSection(0, 150);
    header->resizeSection(1, 200);
    layout->addWidget(tableWidget);

    auto *buttons = new QHBoxLayout();
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButton_2 = new QPushButton(tr("自动生成站号"), this);
    pushButton_2->setObjectName(QStringLiteral("pushButton_2"));
    pushButton = new QPushButton(tr("下发配置"), this);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    buttons->addWidget(pushButton_2);
    buttons->addWidget(pushButton);
    layout->addLayout(buttons);
    // Connects the on_..._clicked slots by object name, so the buttons must already be named
    // children of the dialog, and renaming one silently cuts its slot off.
    QMetaObject::connectSlotsByName(this);
}

UnAllocation::~UnAllocation()
{
    qDebug() << "~UnAllocation";
}

QLineEdit *UnAllocation::stationEdit(int row) const
{
    return qobject_cast<QLineEdit *>(tableWidget->cellWidget(row, 2));
}

// Counts the users of each valid station first, because whether a module is a duplicate is known
// only after the whole list is seen. Stations 3, 5, 5 and 0 leave 3 occupied and make three rows.
// Station 5 is not occupied then, so one of the two modules may keep it.
bool UnAllocation::setDevices(const RepeatSidTaskList &devices)
{
    repairTasks.clear();
    occupiedStations.clear();
    highestOccupied = 0;
    tableWidget->setRowCount(0);

    // One slot more than MaxStation lets the station number serve as the index; the range test
    // guards each access.
    int users[MaxStation + 1] = {};
    for (const RepeatSidTask &task : devices)
        if (task.sid >= 1 && task.sid <= MaxStation)
            ++users[task.sid];
    for (const RepeatSidTask &task : devices) {
        if (task.sid >= 1 && task.sid <= MaxStation && users[task.sid] == 1) {
            occupiedStations.append(task.sid);
            highestOccupied = qMax(highestOccupied, task.sid);
        } else {
            repairTasks.append(task);
            addDeviceRow(task);
        }
    }
    return !repairTasks.isEmpty();
}

void UnAllocation::addDeviceRow(const RepeatSidTask &task)
{
    const int row = tableWidget->rowCount();
    tableWidget->insertRow(row);
    auto *name = new QTableWidgetItem(task.name);
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    tableWidget->setItem(row, 0, name);
    auto *uuid = new QTableWidgetItem(uuidText(task.uuid));
    uuid->setFlags(uuid->flags() & ~Qt::ItemIsEditable);
    tableWidget->setItem(row, 1, uuid);
    auto *edit = new QLineEdit(QString::number(task.sid));
    // The validator limits typing but not text set by code, so an old station of 0 or 200 still
    // shows, and the send step has to check the range itself.
    edit->setValidator(new QIntValidator(1, MaxStation, edit));
    edit->setProperty(MacProperty, task.uuid);
    edit->setProperty(OldSidProperty, task.sid);
    tableWidget->setCellWidget(row, 2, edit);
    resetCells();
}

void UnAllocation::markInvalidCell(int row, const QString &message)
{
    if (QLineEdit *edit = stationEdit(row)) {
        edit->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid #d93025;background:#fff0f0;}"));
        edit->setToolTip(message.toHtmlEscaped());
    }
}

// Takes back the red marks of an earlier attempt and restores the tooltip that explains the old
// station. A duplicate within 1 to 128 gets no tooltip.
void UnAllocation::resetCells()
{
    for (int row = 0; row < tableWidget->rowCount(); ++row) {
        QLineEdit *edit = stationEdit(row);
        if (!edit)
            continue;
        edit->setStyleSheet(QString());
        const int old = edit->property(OldSidProperty).toInt();
        edit->setToolTip(old == 0 ? tr("站号未设置") : old > MaxStation ? tr("站号超出1～128范围") : QString());
    }
}

void UnAllocation::on_pushButton_2_clicked()
{
    const int rows = tableWidget->rowCount();
    if (rows == 0)
        return;
    // Numbers are handed out upwards from the highest occupied station, so they cannot meet an
    // occupied one and gaps below stay unused. With 126 as the highest, two rows get 127 and 128,
    // while three rows are refused.
    if (rows + highestOccupied > MaxStation) {
        UiNotify::warning(this, tr("警告"), tr("可用站号不足，无法完成自动生成。"));
        return;
    }
    resetCells();
    for (int row = 0; row < rows; ++row)
        if (QLineEdit *edit = stationEdit(row))
            edit->setText(QString::number(highestOccupied + 1 + row));
}

// Checks all rows before sending anything: every failing row is marked, but only the first is
// reported in the message. A row enters the accepted sets only after passing, so of two equal
// stations the upper row is accepted and the lower one marked.
void UnAllocation::on_pushButton_clicked()
{
    const int rows = tableWidget->rowCount();
    if (rows == 0) {
        UiNotify::information(this, tr("提示"), tr("当前没有需要配置站号的设备。"));
        return;
    }
    resetCells();
    QSet<QByteArray> acceptedUuids;
    QSet<int> acceptedStations;
    RepeatSidTaskList tasks;
    QString firstFailure;
    for (int row = 0; row < rows; ++row) {
        QLineEdit *edit = stationEdit(row);
        const QByteArray uuid = edit ? edit->property(MacProperty).toByteArray() : QByteArray();
        bool isNumber = false;
        const int station = edit ? edit->text().toInt(&isNumber, 10) : 0;
        QString failure;
        // A row without an editor also ends here, since its UUID stays empty; the later use of
        // `edit` depends on that.
        if (uuid.isEmpty())
            failure = tr("UUID为空，不能下发配置。");
        else if (!isNumber || station < 1 || station > MaxStation)
            failure = tr("站号必须是1～128之间的十进制整数。");
        else if (acceptedUuids.contains(uuid))
            failure = tr("UUID重复。");
        else if (acceptedStations.contains(station))
            failure = tr("新站号与表格中的其他设备重复。");
        else if (occupiedStations.contains(station))
            failure = tr("新站号已被正常设备占用。");
        if (!failure.isEmpty()) {
            markInvalidCell(row, failure);
            if (firstFailure.isEmpty())
                firstFailure = tr("第%1行：%2").arg(QString::number(row + 1), failure);
            continue;
        }
        acceptedUuids.insert(uuid);
        acceptedStations.insert(station);
        const QTableWidgetItem *name = tableWidget->item(row, 0);
        tasks.append({name ? name->text() : QString(), uuid, edit->property(OldSidProperty).toInt(), station});
    }
    if (!firstFailure.isEmpty()) {
        UiNotify::warning(this, tr("警告"), firstFailure);
        return;
    }
    // Both buttons are locked and the loading display is raised before the signal, since a
    // directly connected receiver runs inside the emit, while the dialog is still open.
    pushButton->setEnabled(false);
    pushButton_2->setEnabled(false);
    if (Loading *loading = mainWindowManagement::instance()->loading)
        loading->showLading();
    emit sigSetRepeatSid(tasks);
    accept();
}
