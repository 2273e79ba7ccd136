#pragma once
#include <QDialog>
#include <QString>

namespace Ui {
class Warning;
}

// The message box of the close sequence: "确定" goes back, "强制退出" also asks to quit.
// It has no time-out.
class Warning : public QDialog
{
    Q_OBJECT
public:
    explicit Warning(QWidget *parent = nullptr);
    ~Warning() override;

    void showMessage(QWidget *parent, const QString &title, const QString &text, bool success,
                     int minWidth);

signals:
    void sigQuitApp();

public slots:
    void onClose();

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::Warning *ui;
};
