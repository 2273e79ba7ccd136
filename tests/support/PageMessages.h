#pragma once
// The lines of an adapter page's message list, oldest first, as the user reads them there.
#include "views/memorymap/MessageWidget.h"
#include "views/page/MainProductView.h"

#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>

inline QStringList pageMessages(const MainProductView *page)
{
    QStringList lines;
    const auto *list = page ? page->getMessageWidget()->findChild<QTableWidget *>(QStringLiteral("MessWidget")) : nullptr;
    for (int row = 0; list && row < list->rowCount(); ++row)
        if (const QTableWidgetItem *text = list->item(row, 3))
            lines << text->text();
    return lines;
}
