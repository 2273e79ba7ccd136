/*
 * Starts library drags by hand: a left press stores its position, and a later move that goes far
 * enough from it drags the current item.
 */
#include "app/trees/MyTreeWidget.h"

#include <QApplication>
#include <QDebug>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

MyTreeWidget::MyTreeWidget(QWidget *parent) : QTreeWidget(parent)
{
    setDragEnabled(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
}

bool MyTreeWidget::isDragDistance(const QPoint &press, const QPoint &position)
{
    // With a start-drag distance of 10, a move by (6, 4) sums to 10 and is no drag yet; (6, 5)
    // sums to 11 and is one.
    return (position - press).manhattanLength() > QApplication::startDragDistance();
}

void MyTreeWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressX = event->pos().x();
        m_pressY = event->pos().y();
    }
    qDebug() << "mousePressEvent";
    // The base class makes the pressed item current, and mouseMoveEvent relies on that to find
    // what is dragged.
    QTreeWidget::mousePressEvent(event);
}

void MyTreeWidget::mouseMoveEvent(QMouseEvent *event)
{
    // The base class's move handling (drag selection, its own drag) is never run.
    if (!isDragDistance(pressPosition(), event->pos()))
        return;
    qDebug() << "------mouseMoveEvent";
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return;
    qDebug() << "dragEnterEvent" << item->text(0);
    qDebug() << item->text(0) << item->text(3);
    startModuleDrag();
}

void MyTreeWidget::startModuleDrag()
{
    auto *drag = new QDrag(this);
    // The drag says only that a library module is on the way; it carries no data.
    auto *mime = new QMimeData;
    mime->setObjectName(QStringLiteral("Slave"));
    drag->setMimeData(mime);
    drag->setPixmap(QPixmap(QStringLiteral(":/image/slave.png"))
                        .scaled(23, 25, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // The drag owns the mime data, and Qt deletes the drag object itself, so neither is deleted
    // here.
    drag->exec(Qt::CopyAction);
}
