// Zoom and pan arithmetic of the drawing's view.
#include "topology/GraphicsView.h"

#include <QGraphicsScene>
#include <QWheelEvent>
#include <QtTest>

// Sends synthetic wheel, press, move and release events to a view's viewport and reads the result
// back from the view's transform, its centre in scene coordinates, its panning flag and its
// cursor. Each test builds its own view, so no zoom or scroll position carries over to the next.
// Events go to the viewport because a Qt scroll area receives mouse and wheel input there and
// passes it on to the view's handlers.
class tst_GraphicsView : public QObject
{
    Q_OBJECT
private slots:
    void wheelZooms();
    void dragPans();
    void pressWithoutScene();

private:
    static void wheel(GraphicsView &view, int delta)
    {
        QWheelEvent event(QPointF(50, 50), view.mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
};

void tst_GraphicsView::wheelZooms()
{
    GraphicsView view;
    QGraphicsScene scene(0, 0, 4000, 3000);
    view.setScene(&scene);
    view.resize(400, 300);
    view.show();
    for (int i = 0; i < 3; ++i)
        wheel(view, 120);
    // Each notch in multiplies the scale by 1.1, and 1.1 * 1.1 * 1.1 = 1.331.
    QVERIFY(qFuzzyCompare(view.transform().m11(), 1.331));
    for (int i = 0; i < 3; ++i)
        wheel(view, -120);
    // Zooming out multiplies by 0.9, which is not the inverse of 1.1, so three notches back give
    // 1.331 * 0.729 = 0.970299 and not 1.
    QVERIFY(qAbs(view.transform().m11() - 0.970299) < 1e-6);
    QVERIFY(qAbs(view.transform().m22() - 0.970299) < 1e-6);
    wheel(view, 0); // no delta zooms out
    QVERIFY(qAbs(view.transform().m11() - 0.970299 * 0.9) < 1e-6);
}

void tst_GraphicsView::dragPans()
{
    GraphicsView view;
    QGraphicsScene scene(0, 0, 4000, 3000);
    view.setScene(&scene);
    // Without scroll bars the view's centre is the viewport's, as the anchor arithmetic assumes.
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.centerOn(1000, 1000);
    const QPointF before = view.mapToScene(view.viewport()->rect().center());
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QVERIFY(view.isPanning());
    QCOMPARE(view.cursor().shape(), Qt::ClosedHandCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 80), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &move);
    const QPointF after = view.mapToScene(view.viewport()->rect().center());
    // The scene follows the pointer: a drag of 30 right and 20 up at scale 1 moves the centre by
    // -30 and +20. One unit of slack absorbs rounding to whole pixels.
    QVERIFY2(qAbs(after.x() - (before.x() - 30)) <= 1.0, qPrintable(QString::number(after.x() - before.x())));
    QVERIFY2(qAbs(after.y() - (before.y() + 20)) <= 1.0, qPrintable(QString::number(after.y() - before.y())));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 80));
    QVERIFY(!view.isPanning());
    QCOMPARE(view.cursor().shape(), Qt::ArrowCursor);
}

void tst_GraphicsView::pressWithoutScene()
{
    GraphicsView view;
    view.resize(200, 200);
    view.show();
    QTest::ignoreMessage(QtDebugMsg, "The scene is null");
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(!view.isPanning());
    // The cursor closes on the press even though no pan begins without a scene, and the release
    // must still restore the arrow.
    QCOMPARE(view.cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(view.cursor().shape(), Qt::ArrowCursor);
}

QTEST_MAIN(tst_GraphicsView)
#include "tst_graphicsview.moc"
