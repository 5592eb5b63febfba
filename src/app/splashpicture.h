#pragma once

// The splash drawn when the program is built, so that its first paint needs no fonts: loading
// Qt's font database and the three faces, and laying out and shaping the texts, takes longer
// than the rest of showing it. A picture is used only where it was drawn under the same
// conditions: the same texts and fonts at the same size and density, and fontconfig answering
// with the same font files; anywhere else the splash is drawn live. After its first paint the
// splash is drawn live in any case, over the same pixels.

#include <QImage>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QPainter;
class QWidget;

namespace kx7 {

struct SplashPicture {
    const char* versionText; // the splash it shows, by its version (UTF-8)
    const char* drawnWith;   // splashDrawnWith() where it was drawn
    const char* fontFiles;   // fontSetUpFiles(fontQueries) where it was drawn
    const char* fontSetUp;   // describeFontSetUp(fontFiles) where it was drawn
    int width;
    int height;
    const std::uint32_t* runs; // pairs: how many pixels in a row, then their colour (0xffRRGGBB)
    std::size_t runWords;
};

// The pictures the build drew (none where it could not).
[[nodiscard]] std::span<const SplashPicture> builtSplashPictures();
[[nodiscard]] inline const SplashPicture* builtSplashPicture(const QString& versionText) {
    for (const SplashPicture& picture : builtSplashPictures()) {
        if (versionText == QString::fromUtf8(picture.versionText))
            return &picture;
    }
    return nullptr;
}

// What a splash's pixels depend on in Qt: its size, the screen's density and device pixel
// ratio, the layout direction, the style, and each label's text and font.
[[nodiscard]] QString splashDrawnWith(const QWidget& splash);
// The queries for fontconfig that stand for the splash's label fonts.
[[nodiscard]] std::string splashFontQueries(const QWidget& splash);
// The files whose contents decide which fonts fontconfig gives for those queries and how they
// are drawn: its configuration files, the font folders and the fonts it matches, one a line.
// Nothing without fontconfig.
[[nodiscard]] std::optional<std::string> fontSetUpFiles(const char* fontQueries);
// The state of those files and of a user's own font set-up, and the environment fontconfig
// reads. Where it is as it was when a picture was drawn, fontconfig gives the same fonts. Takes
// a few dozen stat() calls rather than reading the whole configuration, so the program asks it
// before Qt starts.
[[nodiscard]] std::string describeFontSetUp(const char* files);

[[nodiscard]] std::vector<std::uint32_t> encodePicture(const QImage& image);
// Whether the runs cover the picture's size exactly.
[[nodiscard]] bool pictureFits(const SplashPicture& picture);
// Draws a fitting picture at the painter's origin.
void drawPicture(QPainter& painter, const SplashPicture& picture);

} // namespace kx7
