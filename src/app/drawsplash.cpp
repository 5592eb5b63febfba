// kx7-draw-splash OUTPUT.cpp: run by the build. Draws each program's splash live on the offscreen
// platform, takes its pixels as the window shows them, and writes them as C++ source with what
// they were drawn with, for the programs to show at their first paint.

#include "splash.h"
#include "splashpicture.h"
#include "variants/variant.h"

#include <QApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <cstdio>

namespace {

// The programs' plain surroundings: no desktop's theme or scaling, so the pictures are the same
// wherever the package is built.
void plainSurroundings() {
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI",
                             "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "QT_ENABLE_HIGHDPI_SCALING"})
        qunsetenv(name);
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

QByteArray cString(const QByteArray& text) {
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n\"\n    \"";
        else if (c == '\t')
            out += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            out += QByteArray("\\") +
                   QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
        else
            out += c;
    }
    return out + '"';
}

// One program's splash as source: its runs of pixels and the entry of the table.
bool drawOne(const kx7::Variant& variant, int index, QByteArray& data, QByteArray& table) {
    kx7::Splash splash(variant.versionText, 60000);
    splash.showAndPaint(10000);
    QApplication::processEvents();
    const QImage image = splash.screen()->grabWindow(splash.winId()).toImage();
    const std::optional<std::string> fonts =
        kx7::fontSetUpFiles(kx7::splashFontQueries(splash).c_str());
    if (image.size() != splash.size() || !fonts)
        return false;
    const std::vector<std::uint32_t> runs = kx7::encodePicture(image);
    data += "const std::uint32_t kRuns" + QByteArray::number(index) + "[] = {";
    for (std::size_t i = 0; i < runs.size(); ++i)
        data += (i % 8 ? " " : "\n    ") + QByteArray::number(runs[i]) + "u,";
    data += "\n};\n\n";
    table += "    {" + cString(variant.versionText.toUtf8()) + ",\n    " +
             cString(kx7::splashDrawnWith(splash).toUtf8()) + ",\n    " +
             cString(QByteArray::fromStdString(*fonts)) + ",\n    " +
             cString(QByteArray::fromStdString(kx7::describeFontSetUp(fonts->c_str()))) +
             ",\n    " + QByteArray::number(image.width()) + ", " +
             QByteArray::number(image.height()) + ", kRuns" + QByteArray::number(index) + ", " +
             QByteArray::number(runs.size()) + "},\n";
    splash.done(0);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kx7-draw-splash OUTPUT.cpp\n");
        return 2;
    }
    plainSurroundings();
    QApplication app(argc, argv);
    QByteArray data;
    QByteArray table;
    int index = 0;
    for (const kx7::Variant* variant : kx7::allVariants()) {
        if (!drawOne(*variant, index++, data, table))
            std::fprintf(stderr, "kx7-draw-splash: %s's splash is drawn live only\n",
                         qPrintable(variant->programName));
    }
    QByteArray source = "// Made by kx7-draw-splash at build time.\n\n"
                        "#include \"app/splashpicture.h\"\n\n"
                        "namespace kx7 {\nnamespace {\n\n" +
                        data;
    source += table.isEmpty()
                  ? "const SplashPicture* const kPictures = nullptr;\nconst std::size_t "
                    "kCount = 0;\n"
                  : "const SplashPicture kPictures[] = {\n" + table +
                        "};\nconst std::size_t kCount = std::size(kPictures);\n";
    source += "\n} // namespace\n\nstd::span<const SplashPicture> builtSplashPictures() {\n"
              "    return {kPictures, kCount};\n}\n\n} // namespace kx7\n";
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(source) != source.size() || !out.commit()) {
        std::fprintf(stderr, "kx7-draw-splash: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
