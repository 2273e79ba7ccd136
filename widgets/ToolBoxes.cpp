/*
 * Shows a modal warning or information box with one OK button, run through UiNotify::exec() so
 * that an installed handler can answer it. Markup in the text appears literally.
 */
#include "widgets/ToolBoxes.h"

#include "widgets/UiNotify.h"

#include <QMessageBox>

namespace ToolBoxes {

namespace {
void show(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    UiNotify::exec(&box);
}
} // namespace

void warning(QWidget *parent, const QString &title, const QString &text)
{
    show(QMessageBox::Warning, parent, title, text);
}

void information(QWidget *parent, const QString &title, const QString &text)
{
    show(QMessageBox::Information, parent, title, text);
}

} // namespace ToolBoxes
