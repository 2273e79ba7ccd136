/*
 * Lists modules in a modal, fixed-size dialog, one coloured row each, after a configuration
 * attempt. The constructor builds the empty table and the button, then setResults sizes the table
 * and has addRow make the cells. setResults may run again on the same dialog, since it sets the
 * row count and the cells afresh.
 */
#include "tools/results/LocalConfigView.h"

#include "widgets/dialogs/MessageBox.h"
#include "model/Slave.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

LocalConfigView::LocalConfigView(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LocalConfigView"));
    setWindowTitle(tr("参数配置"));
    resize(433, 272);
    setFixedSize(433, 272);
    CommonDialogs::applySheetFlags(this, false);
    setWindowModality(Qt::ApplicationModal);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    tableWidget = new QTableWidget(this);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->setColumnCount(3);
    tableWidget->horizontalHeader()->setDefaultSectionSize(200);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalLayout->addWidget(tableWidget);
    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButton = new QPushButton(tr("关闭"), this);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    horizontalLayout->addWidget(pushButton);
    verticalLayout->addLayout(horizontalLayout);
    // Ties the button to on_pushButton_clicked by its object name, so it has to run after the
    // button exists and is named.
    QMetaObject::connectSlotsByName(this);
}

void LocalConfigView::setResults(const QList<Slave *> &succeeded, const QList<Slave *> &failed)
{
    tableWidget->setHorizontalHeaderLabels({tr("站号"), tr("类型"), tr("配置状态")});
    QHeaderView *header = tableWidget->horizontalHeader();
    // Stretch goes to the whole header first; set after the two Fixed calls it would undo them.
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(0, 60);
    header->resizeSection(2, 60);
    tableWidget->verticalHeader()->setHidden(true);
    tableWidget->setRowCount(failed.size() + succeeded.size());
    // One counter runs through both lists: with 2 failed and 3 succeeded modules, rows 0 and 1 are
    // red and rows 2 to 4 green.
    int row = 0;
    for (Slave *slave : failed)
        addRow(row++, slave, false);
    for (Slave *slave : succeeded)
        addRow(row++, slave, true);
    tableWidget->viewport()->update();
}

// A null module still gets a row, with -- as its station and no model, so the row count stays
// right.
void LocalConfigView::addRow(int row, Slave *slave, bool success)
{
    // A module is read through its own locked accessors only.
    const QString station = slave ? QString::number(slave->stationNumber()) : QStringLiteral("--");
    const QString model = slave ? slave->modelName() : QString();
    const QColor colour = success ? QColor(0, 204, 0) : QColor(255, 0, 0);
    const QString texts[] = {station, model, success ? tr("成功") : tr("失败")};
    for (int column = 0; column < 3; ++column) {
        auto *item = new QTableWidgetItem(texts[column]);
        item->setBackground(colour);
        // The table takes ownership and deletes the cell that stood there before.
        tableWidget->setItem(row, column, item);
    }
}

void LocalConfigView::on_pushButton_clicked()
{
    close();
}
