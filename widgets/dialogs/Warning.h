#pragma once
#include "widgets/dialogs/MessageBox.h"

namespace Ui {
class Warning;
}

// The message box of the close sequence: "确定" goes back, "强制退出" also asks to quit.
// It has no time-out.
class Warning : public MessageBox
{
    Q_OBJECT
public:
    explicit Warning(QWidget *parent = nullptr);
    ~Warning() override;

signals:
    void sigQuitApp();

public slots:
    void onClose() override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui::Warning *ui;
};
