#pragma once
#include <QTreeWidget>

// The library tree: starts the drag of a library module by hand, from any current item, once the
// mouse has moved farther than the start-drag distance from the last left-button press.
class MyTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit MyTreeWidget(QWidget *parent = nullptr);

    // Manhattan distance from the press point strictly above the start-drag distance.
    static bool isDragDistance(const QPoint &press, const QPoint &position);
    QPoint pressPosition() const { return QPoint(m_pressX, m_pressY); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void startModuleDrag();

    int m_pressX = 0;
    int m_pressY = 0;
};
