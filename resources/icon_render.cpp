// Draws the program icon for the desktop's icon theme, at one size, into a
// PNG: the dial gauge over the counter window of the window's own icon
// (lumbra_128.xpm), drawn smoothly so that every size stays sharp.
//
// Usage: icon_render SIZE FILE.png

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <cstdio>
#include <cstdlib>

namespace {

void DrawIcon(QPainter& p, double size) {
    // Laid out on a grid of 32, as the window icon is.
    p.scale(size / 32.0, size / 32.0);
    p.setRenderHint(QPainter::Antialiasing);

    const QColor navy(0x00, 0x00, 0x80), green(0x00, 0xA0, 0x00), red(0xE0, 0x00, 0x00),
        yellow(0xF0, 0xE0, 0x40);
    const QRectF ring(2.5, 2.5, 27, 27);
    p.setPen(QPen(navy, 2.4));
    p.setBrush(Qt::white);
    p.drawEllipse(ring);

    // The scale: green for the allowed range, red past it.
    const QRectF scale(6, 6, 20, 20);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(green, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(scale, 100 * 16, 120 * 16);
    p.setPen(QPen(red, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(scale, 20 * 16, 70 * 16);

    // The needle and its hub.
    p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 16), QPointF(21.5, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(16, 16), 2, 2);

    // The counter window.
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(yellow);
    p.drawRect(QRectF(10.5, 21, 11, 4));
    p.setPen(QPen(Qt::black, 0.8));
    for (double x : {14.2, 17.8}) {
        p.drawLine(QPointF(x, 21.4), QPointF(x, 24.6));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 8 || size > 1024) {
        std::fprintf(stderr, "usage: icon_render SIZE FILE.png\n");
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        DrawIcon(painter, size);
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "icon_render: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
