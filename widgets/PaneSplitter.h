#pragma once
#include <Qt>

#include <initializer_list>
#include <utility>

class QSplitter;
class QWidget;

// A splitter whose panes never collapse, each pane with its share of the stretch, in this order.
QSplitter *makePaneSplitter(Qt::Orientation orientation, int handleWidth,
                            std::initializer_list<std::pair<QWidget *, int>> panes, QWidget *parent = nullptr);

// The shares of the stretch of a splitter's panes, in their order (a form's splitter).
void setPaneStretch(QSplitter *splitter, std::initializer_list<int> shares);
