/*
 * Turns six status words into a text and an icon each in an application-modal dialog; setFaults()
 * can run again, since it rewrites all six rows from the words it is given.
 */
#include "views/fault/FaultView.h"

#include "widgets/dialogs/MessageBox.h"
#include "ui_FaultView.h"

FaultView::FaultView(QWidget *parent) : QDialog(parent), ui(new Ui::FaultView)
{
    ui->setupUi(this);
    CommonDialogs::applySheetFlags(this, false);
    setWindowModality(Qt::ApplicationModal);
}

FaultView::~FaultView() { delete ui; }

void FaultView::setFaults(const SlaveStatusWords &words)
{
    const struct
    {
        QLabel *state;
        QLabel *mark;
    } rows[] = {{ui->mPower, ui->mPowerImage},           {ui->isolate, ui->isolateImage},
                {ui->show, ui->showImage},               {ui->open, ui->openImage},
                {ui->config, ui->configImage},           {ui->maintenance, ui->maintenanceImage}};
    // rows[] is in word order: mPower reads word 7, isolate word 8, maintenance word 12, so a
    // row's place is significant.
    int word = 7;
    for (const auto &row : rows) {
        const bool fault = words.word(word++) != 0;
        row.state->setText(fault ? tr("异常") : tr("正常"));
        row.mark->setStyleSheet(fault ? QStringLiteral("image: url(:/image/abnormal.png);")
                                      : QStringLiteral("image: url(:/image/online.png);"));
    }
}
