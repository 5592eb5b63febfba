#pragma once

// Sizes and positions of the windows are given in twips: 1440 to the logical inch, so 15 to a
// pixel at 96 dpi. The window position kept in the store is in twips too.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace kx7 {

constexpr double kTwipsPerInch = 1440.0;

[[nodiscard]] int twipsToPixels(double twips, double dpi);
[[nodiscard]] int pixelsToTwips(int pixels, double dpi);
[[nodiscard]] QRect twipsRect(int left, int top, int width, int height, double dpi);
[[nodiscard]] QSize twipsSize(int width, int height, double dpi);

// A screen narrower than 9650 twips and lower than 7250 twips (both together) cannot hold the
// main window at its fixed size; the window is maximized there instead.
[[nodiscard]] bool isSmallScreen(QSize screenPixels, double dpi);

// The leading number of a stored position, rounded to a whole number; 0 when there is none.
[[nodiscard]] int storedPosition(const QString& text);

// Where a window restored to `wanted` goes so that it lies on a screen that exists: the screen
// area holding its top-left corner, else the nearest one, with the window moved inside it.
[[nodiscard]] QPoint placeOnScreens(QPoint wanted, QSize windowSize, const QList<QRect>& areas);

} // namespace kx7
