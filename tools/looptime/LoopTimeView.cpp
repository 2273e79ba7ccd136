/*
 * Turns bit counts into cycle time texts; packed counts pass through the same line edits and
 * button slots as typed ones, so both meet the same checks.
 */
#include "tools/looptime/LoopTimeView.h"

#include "widgets/dialogs/MessageBox.h"

#include "ui_LoopTimeView.h"

LoopTimeView::LoopTimeView(QWidget *parent) : QDialog(parent), ui(new Ui::LoopTimeView)
{
    ui->setupUi(this);
    CommonDialogs::applySheetFlags(this, false);
    setFixedSize(size());
    setWindowModality(Qt::ApplicationModal);
}

LoopTimeView::~LoopTimeView()
{
    delete ui;
}

void LoopTimeView::setBitCounts(uint packed)
{
    ui->lineEdit->setText(QString::number(packed >> 16));
    ui->lineEdit_2->setText(QString::number(packed & 0xFFFF));
    on_pushButton_clicked();
    on_pushButton_2_clicked();
}

QString LoopTimeView::cycleText(const QString &bits) const
{
    const QString text = bits.trimmed();
    bool ok = text.isEmpty();
    const uint n = ok ? 0 : text.toUInt(&ok, 10);
    if (!ok || n > MaxBits || text.startsWith(QLatin1Char('+')))
        return QStringLiteral("—");
    // Fewer than 32 bits count as 4 bytes, so with the default times 0 or empty text gives 2 *
    // (2.5 + 0.3 * 1) = 5.6, and 80 bits, 10 bytes, give 9.2.
    const int bytes = int(qMax<uint>(n, 32) / 8);
    const double cycle = 2.0 * (double(baseTime) + double(perByteTime) * (bytes - 3));
    return QString::number(cycle, 'g', 6);
}

void LoopTimeView::on_pushButton_clicked()
{
    ui->value1->setText(cycleText(ui->lineEdit->text()));
}

void LoopTimeView::on_pushButton_2_clicked()
{
    ui->value2->setText(cycleText(ui->lineEdit_2->text()));
}
