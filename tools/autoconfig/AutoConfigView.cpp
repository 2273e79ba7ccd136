/*
 * Shows the input and output totals with a warning for each direction over the limit. Both buttons
 * close the dialog, but only the first emits sigAutoConfigAdd before it does; a warning does not
 * block it.
 */
#include "tools/autoconfig/AutoConfigView.h"

#include "widgets/dialogs/MessageBox.h"

#include "ui_AutoConfigView.h"

#include <QDebug>

AutoConfigView::AutoConfigView(QWidget *parent) : QDialog(parent), ui(new Ui::AutoConfigView)
{
    ui->setupUi(this);
    CommonDialogs::applySheetFlags(this, true);
}

AutoConfigView::~AutoConfigView()
{
    qDebug() << "~AutoConfigView";
    delete ui;
}

void AutoConfigView::setCapacities(quint16 input, quint16 output)
{
    ui->lineEdit->setText(QString::number(input));
    ui->lineEdit_2->setText(QString::number(output));
    const bool inputOver = input > LimitBits;
    const bool outputOver = output > LimitBits;
    // Exactly 512 bits still fit and 513 warn. The text stays empty when both fit, which clears
    // the warning of an earlier call.
    QString warning;
    if (inputOver && outputOver)
        warning = tr("警告:输入(出)超限");
    else if (inputOver)
        warning = tr("警告:输入超限");
    else if (outputOver)
        warning = tr("警告:输出超限");
    ui->label_3->setText(warning);
}

QString AutoConfigView::warningText() const
{
    return ui->label_3->text();
}

void AutoConfigView::on_pushButton_clicked()
{
    emit sigAutoConfigAdd();
    close();
}

void AutoConfigView::on_pushButton_2_clicked()
{
    close();
}
