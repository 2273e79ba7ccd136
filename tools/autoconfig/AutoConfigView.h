#pragma once
#include <QDialog>
#include <QString>

namespace Ui {
class AutoConfigView;
}

// Confirmation before automatic addresses: the input and output bits the modules need in total,
// against the 512 bits the process image offers per direction.
class AutoConfigView : public QDialog
{
    Q_OBJECT
public:
    static constexpr int LimitBits = 512;

    explicit AutoConfigView(QWidget *parent = nullptr);
    ~AutoConfigView() override;

    void setCapacities(quint16 input, quint16 output);
    QString warningText() const;

signals:
    void sigAutoConfigAdd();

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui::AutoConfigView *ui;
};
