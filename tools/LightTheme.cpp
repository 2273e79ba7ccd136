/*
 * Supplies one Qt style sheet for tables, their headers and the editors in their cells.
 */
#include "tools/LightTheme.h"

namespace LightTheme {

QString tableStyleSheet()
{
    // The adjacent literals are joined at compile time with nothing between them, so each piece
    // brings its own spaces and braces. The hover rule follows the selected rule on purpose of
    // order: with equal weight the later one wins, so a selected cell under the pointer takes the
    // hover background.
    return QStringLiteral(
        "QTableWidget, QTableView {"
        " color: #000000; background: #F5F5F5; border: 1px solid #B2B6B9;"
        " gridline-color: #B2B6B9; selection-background-color: #00BB9E; selection-color: #FFFFFF; }"
        "QHeaderView::section {"
        " color: #000000; border: 1px solid #B2B6B9; padding: 2px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E1E4E6, stop:1 #CCD3D9); }"
        "QHeaderView::section:hover {"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F2F3F4, stop:1 #E7E9EB); }"
        "QTableView::item:selected {"
        " color: #000000;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E1E4E6, stop:1 #CCD3D9); }"
        "QTableView::item:hover {"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F2F3F4, stop:1 #E7E9EB); }"
        "QTableView QLineEdit, QTableView QComboBox {"
        " color: #000000; background: #FFFFFF; border: 1px solid #B2B6B9; }"
        "QTableView QLineEdit:focus, QTableView QComboBox:focus { border: 1px solid #4BB3F9; }");
}

} // namespace LightTheme
