/*
 * Checks the conversions between twips and pixels, the reading of a stored position from text, and
 * the placing of a window of known size on a list of screens.
 */
#include "app/twips.h"

#include <gtest/gtest.h>

using namespace kx7;

namespace {

TEST(Twips, fifteenToAPixelAt96Dpi) {
    EXPECT_EQ(twipsToPixels(9600, 96), 640);
    EXPECT_EQ(twipsToPixels(7200, 96), 480);
    // At 144 dpi a pixel is 1440 / 144 = 10 twips, so 9600 twips give 960 pixels.
    EXPECT_EQ(twipsToPixels(9600, 144), 960);
    EXPECT_EQ(pixelsToTwips(3, 96), 45);
    EXPECT_EQ(pixelsToTwips(-10, 96), -150);
}

TEST(Twips, smallScreenOnlyWhenBothNarrowAndLow) {
    EXPECT_TRUE(isSmallScreen({640, 480}, 96));
    EXPECT_FALSE(isSmallScreen({800, 480}, 96));
    EXPECT_FALSE(isSmallScreen({640, 600}, 96));
    EXPECT_FALSE(isSmallScreen({1280, 1024}, 96));
}

TEST(StoredPosition, leadingNumberRoundedHalvesToEven) {
    // 22.5 and 23.5 both go to their even neighbour, blanks between digits are skipped, and the
    // last value is cut to 10000000.
    const std::vector<std::pair<QString, int>> cases = {
        {"", 0},      {"abc", 0},   {" 1500", 1500}, {"1500twips", 1500},       {"-150", -150},
        {"22.5", 22}, {"23.5", 24}, {"1 5 0", 150},  {"99999999999", 10000000},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(storedPosition(text), expected) << text.toStdString();
}

TEST(PlaceOnScreens, windowLandsOnAScreenThatExists) {
    // The second screen ends at 1280 + 1920 = 3200, so a window 640 wide goes no further right
    // than 2560; on the first screen one 500 high stops at 1024 - 500 = 524.
    const QList<QRect> twoScreens = {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
    const QSize window(640, 500);
    struct Case {
        const char* name;
        QPoint wanted;
        QPoint placed;
    };
    const std::vector<Case> cases = {
        {"inside the first screen", {100, 50}, {100, 50}},
        {"on the second screen", {2000, 300}, {2000, 300}},
        {"hanging over the right edge of the second", {3000, 300}, {2560, 300}},
        {"saved with a monitor since removed", {5000, 200}, {2560, 200}},
        {"above and left of everything", {-4000, -300}, {0, 0}},
        {"below the first screen", {100, 3000}, {100, 524}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeOnScreens(c.wanted, window, twoScreens), c.placed) << c.name;
}

TEST(PlaceOnScreens, windowLargerThanTheScreenKeepsItsCornerOnIt) {
    // A window that cannot fit is put at the screen's top left corner, which here is not the
    // origin.
    EXPECT_EQ(placeOnScreens({50, 50}, {640, 500}, {{0, 20, 600, 400}}), QPoint(0, 20));
}

} // namespace
