#pragma once

// The product logo, drawn rather than loaded: the generator symbol (a sine wave in a ring) on a
// deep blue disc. It scales to any size, from the 32-pixel corner picture to the splash.

#include <QWidget>

class QPainter;
class QRectF;

namespace kx7 {

void drawLogo(QPainter& painter, const QRectF& area);

// A widget that shows the logo and reports double-clicks.
class LogoWidget : public QWidget {
    Q_OBJECT
public:
    explicit LogoWidget(QWidget* parent = nullptr);

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace kx7
