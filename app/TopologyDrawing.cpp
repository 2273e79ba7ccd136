/*
 * Answers whether a scene can be seen; a null scene, or one without views, counts as not shown.
 */
#include "app/TopologyDrawing.h"

#include <QGraphicsScene>
#include <QGraphicsView>

#include <algorithm>

bool TopologyDrawing::isShown(const QGraphicsScene *scene)
{
    if (!scene)
        return false;
    const QList<QGraphicsView *> views = scene->views();
    return std::any_of(views.cbegin(), views.cend(), [](const QGraphicsView *view) { return view->isVisible(); });
}
