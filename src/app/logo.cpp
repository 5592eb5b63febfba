/*
 * Paints the logo from fractions of one side length, so it keeps its proportions at any size; the
 * widget paints through the same function and turns a left double-click into a signal.
 */
#include "logo.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

namespace kx7 {

void drawLogo(QPainter& painter, const QRectF& area) {
    const qreal side = std::min(area.width(), area.height());
    const QRectF disc(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QRadialGradient fill(disc.center() - QPointF(side * 0.15, side * 0.15), side * 0.7);
    fill.setColorAt(0, QColor(0x2f, 0x6f, 0xd0));
    fill.setColorAt(1, QColor(0x0b, 0x2a, 0x6b));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);

    // Never thinner than 1: a side of 10 would give only 0.6.
    const qreal ring = std::max(1.0, side * 0.06);
    painter.setPen(QPen(Qt::white, ring));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(disc.adjusted(side * 0.14, side * 0.14, -side * 0.14, -side * 0.14));

    // One period of a sine wave across the ring: the generator.
    QPainterPath wave;
    // 0.28 on the left and a width of 0.44 leave 0.28 on the right, which centres the wave.
    const qreal left = disc.left() + side * 0.28;
    const qreal width = side * 0.44;
    const qreal amplitude = side * 0.13;
    // 41 points join into 40 straight pieces. Since y grows downward the sine is subtracted: i =
    // 10 gives t = 0.25, one amplitude above the centre.
    for (int i = 0; i <= 40; ++i) {
        const qreal t = i / 40.0;
        const QPointF p(left + t * width,
                        disc.center().y() - amplitude * std::sin(2 * std::numbers::pi * t));
        i == 0 ? wave.moveTo(p) : wave.lineTo(p);
    }
    painter.setPen(QPen(QColor(0xff, 0xc8, 0x3a), ring * 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(wave);
    painter.restore();
}

LogoWidget::LogoWidget(QWidget* parent) : QWidget(parent) {
    setToolTip(tr("About this program"));
}

void LogoWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawLogo(painter, rect());
}

void LogoWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

} // namespace kx7
