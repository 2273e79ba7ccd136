#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// Every modal box and file chooser of the program goes through here, so a test can answer them
// instead of blocking in exec(). Without a handler the real dialogs are shown.
namespace UiNotify {

class Handler
{
public:
    virtual ~Handler() = default;
    // The program's own auto-closing message box (success picks the icon).
    virtual void message(QWidget *parent, const QString &title, const QString &text, bool success,
                         int minWidth) = 0;
    virtual void about(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title,
                                                 const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;
    // Any other modal dialog; returns what exec() would.
    virtual int exec(QDialog *dialog) = 0;
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &caption,
                                      const QString &dir) = 0;
    // Several files at once; a handler that knows only single files answers with one.
    virtual QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter)
    {
        const QString file = openFileName(parent, caption, dir, filter);
        return file.isEmpty() ? QStringList() : QStringList{file};
    }
};

// nullptr restores the real dialogs. The handler is not owned.
void setHandler(Handler *handler);
Handler *handler();

// How long the program's own message box stays unless it is closed.
constexpr int MessageTimeoutMs = 10000;

// A message with another time-out is run as the box it is, through exec().
void message(QWidget *parent, const QString &title, const QString &text, bool success = false,
             int minWidth = 0, int timeoutMs = MessageTimeoutMs);
// The close sequence's warning, run through exec(); true when the user chose to quit anyway.
bool quitWarning(QWidget *parent, const QString &title, const QString &text, int minWidth);
void about(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton question(
    QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
int exec(QDialog *dialog);
// The plain boxes of the tool windows: a text with one OK button that stays until the user closes
// it (unlike the program's own message box, which closes itself). They run through exec().
void warning(QWidget *parent, const QString &title, const QString &text);
void information(QWidget *parent, const QString &title, const QString &text);
QString openFileName(QWidget *parent, const QString &caption, const QString &dir = QString(),
                     const QString &filter = QString());
QString saveFileName(QWidget *parent, const QString &caption, const QString &dir = QString(),
                     const QString &filter = QString());
QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir = QString());
QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir = QString(),
                          const QString &filter = QString());

} // namespace UiNotify
