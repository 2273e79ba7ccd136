#include "widgets/dialogs/MessageBox.h"

#include "ui_MessageBox.h"
#include "widgets/UiNotify.h"

#include <QCloseEvent>
#include <QTimer>

namespace CommonDialogs {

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

void runMessage(QDialog *box, QLabel *textLabel, QLabel *iconLabel, const QString &title,
                const QString &text, bool success, int minWidth)
{
    if (box->isVisible())
        return;
    box->setWindowTitle(title);
    textLabel->setText(text);
    box->setMinimumWidth(minWidth);
    iconLabel->setStyleSheet(iconStyle(success));
    UiNotify::exec(box);
}

} // namespace CommonDialogs

MessageBox::MessageBox(QWidget *parent, int timeoutMs)
    : QDialog(parent), ui(new Ui::MessageBox), m_closeTimer(new QTimer(this))
{
    ui->setupUi(this);
    CommonDialogs::applySheetFlags(this, true);
    ui->label->setWordWrap(true);
    // Messages often carry names read from a device; never let them be taken for markup.
    ui->label->setTextFormat(Qt::PlainText);
    m_closeTimer->setObjectName(QStringLiteral("closeTimer"));
    connect(m_closeTimer, &QTimer::timeout, this, &QDialog::close);
    m_closeTimer->start(timeoutMs);
}

MessageBox::~MessageBox() { delete ui; }

void MessageBox::showMessage(QWidget *, const QString &title, const QString &text, bool success,
                             int minWidth)
{
    CommonDialogs::runMessage(this, ui->label, ui->label_2, title, text, success, minWidth);
}

void MessageBox::onClose() { close(); }

void MessageBox::on_pushButton_clicked() { close(); }

void MessageBox::closeEvent(QCloseEvent *event) { event->accept(); }
