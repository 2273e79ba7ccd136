/*
 * Implements the program's message box, and the window flags and icon style that dialogs share.
 * The constructor prepares the form and starts the closing timer; showMessage() then fills in the
 * texts and hands the box to UiNotify::exec(). The button, the timer or the window's close button
 * ends it.
 */
#include "widgets/dialogs/MessageBox.h"

#include "ui_MessageBox.h"
#include "widgets/UiNotify.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace CommonDialogs {

// Call it before the dialog is shown, as setWindowFlags() hides a visible window.
void applySheetFlags(QDialog *dialog, bool staysOnTop)
{
    Qt::WindowFlags flags = dialog->windowFlags() | Qt::Sheet | Qt::WindowCloseButtonHint;
    if (staysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
    dialog->setWindowFlags(flags);
}

QString iconStyle(bool success)
{
    return success ? QStringLiteral("image: url(:/image/slave.png);")
                   : QStringLiteral("image: url(:/image/abnormal.png);");
}

} // namespace CommonDialogs

MessageBox::MessageBox(QWidget *parent, int timeoutMs)
    : QDialog(parent), ui(new Ui::MessageBox), m_closeTimer(new QTimer(this))
{
    ui->setupUi(this);
    useLabels(ui->label, ui->label_2);
    connect(ui->pushButton, &QPushButton::clicked, this, &MessageBox::onClose);
    m_closeTimer->setObjectName(QStringLiteral("closeTimer"));
    // The time-out closes the box directly, so an override of onClose() runs for the button alone.
    connect(m_closeTimer, &QTimer::timeout, this, &QDialog::close);
    m_closeTimer->start(timeoutMs);
}

// The form and timer pointers stay null, and so do the labels until useLabels(), which has to run
// before showMessage().
MessageBox::MessageBox(QWidget *parent, OwnForm) : QDialog(parent) {}

MessageBox::~MessageBox() { delete ui; }

void MessageBox::useLabels(QLabel *text, QLabel *icon)
{
    m_text = text;
    m_icon = icon;
    CommonDialogs::applySheetFlags(this, true);
    m_text->setWordWrap(true);
    // Messages often carry names read from a device; never let them be taken for markup.
    m_text->setTextFormat(Qt::PlainText);
}

void MessageBox::showMessage(QWidget *, const QString &title, const QString &text, bool success,
                             int minWidth)
{
    if (isVisible())
        return;
    setWindowTitle(title);
    m_text->setText(text);
    setMinimumWidth(minWidth);
    m_icon->setStyleSheet(CommonDialogs::iconStyle(success));
    UiNotify::exec(this);
}

void MessageBox::onClose() { close(); }

// Accepting hides the box, which ends the loop of QDialog::exec().
void MessageBox::closeEvent(QCloseEvent *event) { event->accept(); }
