#include "widgets/dialogs/Warning.h"

#include "widgets/dialogs/MessageBox.h"
#include "ui_Warning.h"

#include <QCloseEvent>

Warning::Warning(QWidget *parent) : QDialog(parent), ui(new Ui::Warning)
{
    ui->setupUi(this);
    CommonDialogs::applySheetFlags(this, true);
    ui->label->setWordWrap(true);
    ui->label->setTextFormat(Qt::PlainText);
}

Warning::~Warning() { delete ui; }

void Warning::showMessage(QWidget *, const QString &title, const QString &text, bool success,
                          int minWidth)
{
    CommonDialogs::runMessage(this, ui->label, ui->label_2, title, text, success, minWidth);
}

void Warning::onClose() { accept(); }

void Warning::on_pushButton_clicked() { accept(); }

void Warning::on_pushButton_2_clicked()
{
    accept();
    emit sigQuitApp();
}

void Warning::closeEvent(QCloseEvent *event) { event->accept(); }
