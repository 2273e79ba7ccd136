#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace Ui {
class LoopTimeView;
}

// Estimates one adapter's bus cycle time from the number of process-image bits in use, once for
// the inputs and once for the outputs.
class LoopTimeView : public QDialog
{
    Q_OBJECT
public:
    // The bit counts of one adapter are 16-bit totals; larger or unreadable counts get no result.
    static constexpr quint32 MaxBits = 65535;

    explicit LoopTimeView(QWidget *parent = nullptr);
    ~LoopTimeView() override;

    float baseTime = 2.5f;
    float perByteTime = 0.3f;

    // Input bits in the high 16 bits, output bits in the low 16 bits; both results computed.
    void setBitCounts(uint packed);
    // The result text for one bit count text: the cycle time, or "—" for a count outside 0..65535.
    QString cycleText(const QString &bits) const;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui::LoopTimeView *ui;
};
