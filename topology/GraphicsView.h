#pragma once
#include <QGraphicsView>
#include <QPointF>

// The view of an adapter's drawing: the wheel zooms, dragging with any button pans.
class GraphicsView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit GraphicsView(QWidget *parent = nullptr);

    bool isPanning() const { return m_panning; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool m_panning = false;
    QPointF m_sceneAnchor;
    QPointF m_pressPos;
};
