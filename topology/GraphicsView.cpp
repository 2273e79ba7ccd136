/*
 * Zooms a graphics view with the wheel and pans it by dragging. A press stores a scene anchor and
 * the start position, moves recentre the view from these two, and the release ends the pan.
 */
#include "topology/GraphicsView.h"

#include <QDebug>
#include <QMouseEvent>
#include <QWheelEvent>

GraphicsView::GraphicsView(QWidget *parent) : QGraphicsView(parent)
{
    setAcceptDrops(true);
}

void GraphicsView::wheelEvent(QWheelEvent *event)
{
    // No call to the base handler: the wheel zooms and never scrolls.
    if (event->angleDelta().y() > 0)
        scale(1.1, 1.1);
    else
        scale(0.9, 0.9);
    event->accept();
}

void GraphicsView::mousePressEvent(QMouseEvent *event)
{
    setCursor(Qt::ClosedHandCursor);
    QGraphicsView::mousePressEvent(event);
    if (!scene()) {
        qDebug() << "The scene is null";
        return;
    }
    const QPoint p = event->localPos().toPoint();
    // Gives the scene point at the view's centre at scale 1. With a 400x300 view showing the scene
    // from (100, 50), a press at (10, 10) gives (300, 200); dragging to (30, 10) then centres on
    // (280, 200).
    m_sceneAnchor = mapToScene(p) - QPointF(p) + QPointF(width() / 2, height() / 2);
    m_pressPos = p;
    m_panning = true;
}

void GraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView::mouseMoveEvent(event);
    if (!m_panning)
        return;
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    const QPointF q = event->localPos().toPoint();
    centerOn(m_sceneAnchor - (q - m_pressPos));
}

void GraphicsView::mouseReleaseEvent(QMouseEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QGraphicsView::mouseReleaseEvent(event);
    m_panning = false;
}
