#pragma once
#include <QString>

class QWidget;

// The plain boxes of the tool windows: a text with one OK button that stays until the user closes
// it (unlike the program's own message box, which closes itself). Shown through the dialog seam.
namespace ToolBoxes {

void warning(QWidget *parent, const QString &title, const QString &text);
void information(QWidget *parent, const QString &title, const QString &text);

} // namespace ToolBoxes
