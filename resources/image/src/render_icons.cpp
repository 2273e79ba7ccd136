// Renders one of our SVG drawings to a PNG of the size it is shown at:
//   render_icons <in.svg> <out.png> <width> <height> [rotation-degrees]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 5)
        return 2;
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid())
        return 1;
    const int w = QString(argv[3]).toInt();
    const int h = QString(argv[4]).toInt();
    const qreal turn = argc > 5 ? QString(argv[5]).toDouble() : 0.0;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(w / 2.0, h / 2.0);
    p.rotate(turn);
    p.translate(-w / 2.0, -h / 2.0);
    svg.render(&p, QRectF(0, 0, w, h));
    p.end();
    return img.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
