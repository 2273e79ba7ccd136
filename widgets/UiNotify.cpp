/*
 * Sends modal boxes and file choosers to one replaceable Handler, falling back to RealDialogs,
 * which opens the real ones. The simple functions pass their arguments straight to handler(); the
 * plain boxes and a message with its own time-out are built here as dialogs and reach the handler
 * through exec() instead. MessageBox::showMessage() also comes back to exec(). The handler pointer
 * is shared state, looked up afresh on each call.
 */
#include "widgets/UiNotify.h"

#include "widgets/dialogs/MessageBox.h"
#include "widgets/dialogs/Warning.h"

#include <QDialog>
#include <QFileDialog>

namespace UiNotify {

namespace {

// Used when no handler is installed. Its message() does not start the box itself: showMessage()
// calls UiNotify::exec(), which comes back to exec() here and blocks in dialog->exec().
class RealDialogs : public Handler
{
public:
    void message(QWidget *parent, const QString &title, const QString &text, bool success,
                 int minWidth) override
    {
        // Built without parent, as every caller of the program's own box does; it closes itself.
        MessageBox box(nullptr, MessageTimeoutMs);
        box.showMessage(parent, title, text, success, minWidth);
    }
    void about(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::about(parent, title, text);
    }
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    }
    int exec(QDialog *dialog) override { return dialog->exec(); }
    // As in saveFileName() and existingDirectory(), a cancelled chooser gives an empty string,
    // which callers have to check.
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    }
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) override
    {
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
    }
};

// Whoever sets a handler has to keep it alive until it is replaced or set to nullptr.
Handler *g_handler = nullptr;

} // namespace

void setHandler(Handler *h) { g_handler = h; }

Handler *handler()
{
    // Created on the first call, so the order of static initialisation does not matter.
    static RealDialogs real;
    return g_handler ? g_handler : &real;
}

// The time-out picks the route. With 10000, given or by default, the handler's message() gets the
// texts. Handler::message() has no time-out parameter, so with 3000, say, the box is built here
// and the handler sees it in exec() as a QDialog. A handler that answers messages has to cover
// both.
void message(QWidget *parent, const QString &title, const QString &text, bool success, int minWidth,
             int timeoutMs)
{
    if (timeoutMs == MessageTimeoutMs) {
        handler()->message(parent, title, text, success, minWidth);
        return;
    }
    // Built without parent, as the usual box is.
    MessageBox box(nullptr, timeoutMs);
    box.showMessage(parent, title, text, success, minWidth);
}

// The result is false unless sigQuitApp is emitted before showMessage() returns. `leave` is
// declared before the box, so it outlives the connection that writes to it.
bool quitWarning(QWidget *parent, const QString &title, const QString &text, int minWidth)
{
    bool leave = false;
    Warning warning(parent);
    QObject::connect(&warning, &Warning::sigQuitApp, &warning, [&leave] { leave = true; });
    warning.showMessage(parent, title, text, false, minWidth);
    return leave;
}

void about(QWidget *parent, const QString &title, const QString &text)
{
    handler()->about(parent, title, text);
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return handler()->question(parent, title, text, buttons, defaultButton);
}

int exec(QDialog *dialog) { return handler()->exec(dialog); }

namespace {
void plainBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // By default QMessageBox guesses the format, and text that looks like HTML would be rendered
    // as such.
    box.setTextFormat(Qt::PlainText);
    exec(&box);
}
} // namespace

void warning(QWidget *parent, const QString &title, const QString &text)
{
    plainBox(QMessageBox::Warning, parent, title, text);
}

void information(QWidget *parent, const QString &title, const QString &text)
{
    plainBox(QMessageBox::Information, parent, title, text);
}

QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter)
{
    return handler()->openFileName(parent, caption, dir, filter);
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter)
{
    return handler()->saveFileName(parent, caption, dir, filter);
}

QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return handler()->existingDirectory(parent, caption, dir);
}

QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                          const QString &filter)
{
    return handler()->openFileNames(parent, caption, dir, filter);
}

} // namespace UiNotify
