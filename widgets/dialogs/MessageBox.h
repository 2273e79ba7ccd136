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
// A box with a form of its own (the close sequence's warning) builds on it without the time-out.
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
    virtual void onClose();

protected:
    // For a subclass with its own form: no form and no time-out here; the subclass sets up its
    // form and then hands over the form's text and icon labels.
    struct OwnForm
    {
    };
    MessageBox(QWidget *parent, OwnForm);
    void useLabels(QLabel *text, QLabel *icon);

    void closeEvent(QCloseEvent *event) override;

private:
    Ui::MessageBox *ui = nullptr;
    QTimer *m_closeTimer = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_icon = nullptr;
};

namespace CommonDialogs {
// The window flags the common dialogs share: a sheet with a close button and no maximise button;
// the message boxes also stay above the other windows.
void applySheetFlags(QDialog *dialog, bool staysOnTop);
// The icon style of a message: the green mark for success, the fault mark otherwise.
QString iconStyle(bool success);
} // namespace CommonDialogs
