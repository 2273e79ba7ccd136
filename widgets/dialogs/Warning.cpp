/*
 * Each handler here accepts the dialog, so only sigQuitApp marks a quit request.
 */
#include "widgets/dialogs/Warning.h"

#include "ui_Warning.h"

Warning::Warning(QWidget *parent) : MessageBox(parent, OwnForm()), ui(new Ui::Warning)
{
    ui->setupUi(this);
    // The labels exist only once setupUi has run.
    useLabels(ui->label, ui->label_2);
}

Warning::~Warning() { delete ui; }

void Warning::onClose() { accept(); }

void Warning::on_pushButton_clicked() { accept(); }

void Warning::on_pushButton_2_clicked()
{
    accept();
    emit sigQuitApp();
}
