/*
 * Builds a QSplitter from panes listed with their stretch shares, or sets such shares on a
 * splitter that already exists.
 */
#include "widgets/PaneSplitter.h"

#include <QSplitter>

QSplitter *makePaneSplitter(Qt::Orientation orientation, int handleWidth,
                            std::initializer_list<std::pair<QWidget *, int>> panes, QWidget *parent)
{
    auto *splitter = new QSplitter(orientation, parent);
    splitter->setHandleWidth(handleWidth);
    splitter->setChildrenCollapsible(false);
    for (const auto &pane : panes)
        splitter->addWidget(pane.first);
    int index = 0;
    // A stretch factor goes to the pane already at that index, so the panes are added first.
    for (const auto &pane : panes)
        splitter->setStretchFactor(index++, pane.second);
    return splitter;
}

void setPaneStretch(QSplitter *splitter, std::initializer_list<int> shares)
{
    int index = 0;
    for (int share : shares)
        splitter->setStretchFactor(index++, share);
}
