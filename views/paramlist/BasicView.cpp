#include "views/paramlist/BasicView.h"

#include "model/Slave.h"
#include "ui_BasicView.h"

#include <QHeaderView>
#include <QTableWidgetItem>

BasicView::BasicView(QWidget *parent) : QDialog(parent), ui(new Ui::BasicView)
{
    ui->setupUi(this);
}

BasicView::~BasicView()
{
    delete ui;
}

void BasicView::fill(const QList<Row> &rows)
{
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({tr("参数"), tr("值")});
    table->verticalHeader()->setHidden(true);
    table->setColumnWidth(0, 80);
    table->setColumnWidth(1, 120);
    // Names as wide as they need, the values take the rest: a long UUID is not cut in a narrow pane.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        addRow(i, rows.at(i).name, rows.at(i).value);
}

void BasicView::addRow(int row, const QString &name, const QString &value)
{
    auto *nameItem = new QTableWidgetItem(name);
    nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
    nameItem->setToolTip(name.toHtmlEscaped());
    ui->tableWidget->setItem(row, 0, nameItem);

    auto *valueItem = new QTableWidgetItem();
    valueItem->setFlags(valueItem->flags() & ~Qt::ItemIsEditable);
    if (value == QStringLiteral("异常"))
        valueItem->setBackground(QColor(255, 0, 0, 255));
    valueItem->setText(name == QLatin1String("Module ID") && module ? module->moduleIdent() : value);
    // A pane narrower than the text still lets it be read in full.
    valueItem->setToolTip(valueItem->text().toHtmlEscaped());
    ui->tableWidget->setItem(row, 1, valueItem);
}
