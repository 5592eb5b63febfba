// kx7-logo-icons: draws the program's logo into the desktop icons the package installs, so the
// menu shows the same picture as the splash and the main window. Usage: kx7-logo-icons DIR
// writes DIR/48.png, DIR/128.png, DIR/256.png and DIR/scalable.svg.

#include "app/logo.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

namespace {

// Icons keep a thin transparent rim, as the desktop's own icons do.
QRectF iconArea(int side) {
    const qreal rim = side / 32.0;
    return QRectF(rim, rim, side - 2 * rim, side - 2 * rim);
}

bool writePng(const QString& path, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    kx7::drawLogo(painter, iconArea(side));
    painter.end();
    return image.save(path, "PNG");
}

bool writeSvg(const QString& path) {
    constexpr int kSide = 256;
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(kSide, kSide));
    svg.setViewBox(QRect(0, 0, kSide, kSide));
    svg.setTitle(QStringLiteral("KX7 relay utility"));
    svg.setDescription(QStringLiteral("The generator symbol on a blue disc"));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    kx7::drawLogo(painter, iconArea(kSide));
    return painter.end();
}

} // namespace

int main(int argc, char* argv[]) {
    // Shapes and gradients only: painting them needs no application object and no display.
    if (argc != 2) {
        std::fputs("usage: kx7-logo-icons DIR\n", stderr);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    bool written = dir.mkpath(QStringLiteral("."));
    for (const int side : {48, 128, 256})
        written = written && writePng(dir.filePath(QStringLiteral("%1.png").arg(side)), side);
    written = written && writeSvg(dir.filePath(QStringLiteral("scalable.svg")));
    if (!written)
        std::fprintf(stderr, "kx7-logo-icons: cannot write the icons into %s\n", argv[1]);
    return written ? 0 : 1;
}
