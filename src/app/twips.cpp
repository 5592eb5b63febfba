/*
 * Converts between twips and pixels and works out where a restored window may stand. A stored
 * position passes through storedPosition() to become a bounded whole number, and placeOnScreens()
 * moves a wanted point onto one of the given screen areas. The functions keep no state.
 */
#include "twips.h"

#include "settings/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx7 {

// Rounds to the nearest pixel, halves away from zero: 9650 twips at 96 dpi are 643.33, so 643.
int twipsToPixels(double twips, double dpi) {
    return int(std::lround(twips * dpi / kTwipsPerInch));
}

int pixelsToTwips(int pixels, double dpi) {
    return int(std::lround(pixels * kTwipsPerInch / dpi));
}

QRect twipsRect(int left, int top, int width, int height, double dpi) {
    return {twipsToPixels(left, dpi), twipsToPixels(top, dpi), twipsToPixels(width, dpi),
            twipsToPixels(height, dpi)};
}

QSize twipsSize(int width, int height, double dpi) {
    return {twipsToPixels(width, dpi), twipsToPixels(height, dpi)};
}

bool isSmallScreen(QSize screenPixels, double dpi) {
    // At 96 dpi a 640 x 480 screen is 9600 x 7200 twips and counts as small; 800 x 600 is 12000 x
    // 9000 and does not.
    return pixelsToTwips(screenPixels.width(), dpi) < 9650 &&
           pixelsToTwips(screenPixels.height(), dpi) < 7250;
}

int storedPosition(const QString& text) {
    // A hand-edited store may hold anything; keep the number within what a screen can have.
    constexpr double kLimit = 1.0e7;
    const double v = std::clamp(FieldNumber(text), -kLimit, kLimit);
    // NaN passes through clamp unchanged and is caught here.
    return std::isfinite(v) ? int(std::nearbyint(v)) : 0; // halves to even
}

namespace {

long long distanceSquared(QPoint p, const QRect& r) {
    const long long dx = p.x() < r.left()    ? r.left() - p.x()
                         : p.x() > r.right() ? p.x() - r.right()
                                             : 0;
    const long long dy = p.y() < r.top()      ? r.top() - p.y()
                         : p.y() > r.bottom() ? p.y() - r.bottom()
                                              : 0;
    return dx * dx + dy * dy;
}

} // namespace

QPoint placeOnScreens(QPoint wanted, QSize windowSize, const QList<QRect>& areas) {
    const QRect* area = nullptr;
    long long best = std::numeric_limits<long long>::max();
    for (const QRect& a : areas) {
        const long long d = distanceSquared(wanted, a);
        // On equal distance the earlier area wins.
        if (d < best) {
            best = d;
            area = &a;
        }
    }
    if (!area)
        return wanted;
    // A window larger than the screen keeps its top-left corner on it.
    const int x = std::clamp(wanted.x(), area->left(),
                             std::max(area->left(), area->right() + 1 - windowSize.width()));
    // QRect::bottom() is the last row inside, hence the + 1: with rows 0 to 1079 and a height of
    // 600, a wanted 900 becomes 480.
    const int y = std::clamp(wanted.y(), area->top(),
                             std::max(area->top(), area->bottom() + 1 - windowSize.height()));
    return {x, y};
}

} // namespace kx7
