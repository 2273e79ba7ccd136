#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

class Adapter;
class QGraphicsScene;
class Slave;

// The topology drawing as the session controller uses it: one process-wide object that builds
// every adapter's scene and relays the drawings' clicks, lamp stops and hovers to every controller.
class TopologyDrawing : public QObject
{
    Q_OBJECT
public:
    static TopologyDrawing *instance();

    virtual QGraphicsScene *createAdapterScene(int usage) = 0;
    virtual void drawAdapter(QGraphicsScene *scene, int usage) = 0;
    virtual void clearScene(QGraphicsScene *scene) = 0;
    virtual void addSvgItem(const QString &path, QGraphicsScene *scene, int x, int y) = 0;
    // The adapter a scene shows (its pictures open that adapter's windows).
    virtual void setSceneAdapter(QGraphicsScene *scene, Adapter *adapter) { Q_UNUSED(scene) Q_UNUSED(adapter) }
    // A rebuild of the scene's modules begins or ends (null: none). While it runs, the pictures the
    // scene kept from before wait for it; once it is over, the scene spans what it shows.
    virtual void setRebuilding(QGraphicsScene *scene, bool on) { Q_UNUSED(scene) Q_UNUSED(on) }
    virtual void addSlave(QGraphicsScene *scene, const QString &svgPath, int position, int station, Slave *slave,
                          const QByteArray &occupancy) = 0;

    // True when one of the views that show the scene is on screen.
    static bool isShown(const QGraphicsScene *scene);

signals:
    void sigClickEvent(QByteArray uuid);
    // The same press with the scene it happened in, so only the tab that shows it reacts.
    void sigClickInScene(QGraphicsScene *scene, QByteArray uuid);
    void sigCloseLamp(QByteArray uuid);
    void sigHoverEnterEvent(bool entered);

protected:
    using QObject::QObject;
};
