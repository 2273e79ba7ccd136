#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QTimer;

namespace Ui {
class MessageBox;
}

// The program's own message box: a title, a word-wrapped text, a success or failure icon and one
// button. It closes itself the given time after it was built, whether or not it was ever shown.
class MessageBox : public QDialog
{
    Q_OBJECT
public:
    explicit MessageBox(QWidget *parent = nullptr, int timeoutMs = 10000);
    ~MessageBox() override;

    // Runs the box modally; does nothing while it is already visible, so it is never re-entered.
    // The first argument is kept for the callers' shape and not used.
    void showMessage(QWidget *parent, const QString &title, const QString &text, bool success,
                     int minWidth);

public slots:
    void onClose();

private slots:
    void on_pushButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::MessageBox *ui;
    QTimer *m_closeTimer;
};

namespace CommonDialogs {
// The window flags the common dialogs share: a sheet with a close button and no maximise button;
// the message boxes also stay above the other windows.
void applySheetFlags(QDialog *dialog, bool staysOnTop);
// The icon style of a message: the green mark for success, the fault mark otherwise.
QString iconStyle(bool success);
// What both message boxes do for showMessage: fill in the title, text, width and icon and run the
// box modally, unless it is already on screen.
void runMessage(QDialog *box, QLabel *textLabel, QLabel *iconLabel, const QString &title,
                const QString &text, bool success, int minWidth);
} // namespace CommonDialogs
