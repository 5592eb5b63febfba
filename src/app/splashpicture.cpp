/*
 * Turns the conditions a splash was drawn under into text that can be compared, and packs, checks
 * and paints the pictures drawn ahead. The font side is a chain: splashFontQueries() writes the
 * label fonts as lines, fontSetUpFiles() turns those into paths, and describeFontSetUp() turns the
 * paths into sizes and times. The pixel side is another: encodePicture() makes the run pairs that
 * drawPicture() paints. drawPicture() checks nothing itself, so pictureFits() has to have accepted
 * the picture first.
 */
#include "splashpicture.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

#ifdef KX7_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace kx7 {

// The Splash constructor compares this text whole with the picture's drawnWith, so a change to the
// wording or order here makes pictures drawn earlier stop matching. Call it once the size is set
// and the labels exist, since both go into the text.
QString splashDrawnWith(const QWidget& splash) {
    QStringList parts{
        QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())),
        QStringLiteral("size %1x%2").arg(splash.width()).arg(splash.height()),
        QStringLiteral("dpi %1x%2").arg(splash.logicalDpiX()).arg(splash.logicalDpiY()),
        QStringLiteral("ratio %1").arg(splash.devicePixelRatioF()),
        QStringLiteral("direction %1").arg(int(splash.layoutDirection())),
        QStringLiteral("style %1").arg(splash.style()->name()),
    };
    for (const QLabel* label : splash.findChildren<QLabel*>())
        parts << label->text() + QLatin1Char('|') + label->font().toString();
    return parts.join(QLatin1Char('\n'));
}

// Writes one line a label, its fields parted by tabs, which parseQueries() reads back. A bold
// italic 18 point label gives its family, then 18, 700 and 1.
std::string splashFontQueries(const QWidget& splash) {
    std::ostringstream out;
    for (const QLabel* label : splash.findChildren<QLabel*>()) {
        const QFont font = label->font();
        out << font.family().toStdString() << '\t' << font.pointSizeF() << '\t' << font.weight()
            << '\t' << font.italic() << '\n';
    }
    return out.str();
}

namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string environment(const char* name, const std::string& otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

std::string userHome() {
    return environment("HOME", "/");
}

} // namespace

#ifdef KX7_HAVE_FONTCONFIG
namespace {

struct Query {
    std::string family;
    double pointSize = 0;
    int weight = 0;
    int italic = 0;
};

std::vector<Query> parseQueries(const char* text) {
    std::vector<Query> queries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The family ends at the first tab, not at a space, because family names may contain
        // spaces; the numbers after it are read as plain words.
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        Query q;
        q.family = line.substr(0, tab);
        std::istringstream rest(line.substr(tab + 1));
        rest >> q.pointSize >> q.weight >> q.italic;
        queries.push_back(q);
    }
    return queries;
}

// Copies the strings out and then frees the list, so the caller must not use it afterwards.
void addStrings(FcStrList* list, std::vector<std::string>& out) {
    if (!list)
        return;
    while (FcChar8* item = FcStrListNext(list))
        out.emplace_back(reinterpret_cast<const char*>(item));
    FcStrListDone(list);
}

// The file of the font fontconfig gives for one query.
std::string matchedFile(const Query& q) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(q.family.c_str()));
    FcPatternAddDouble(pattern, FC_SIZE, q.pointSize);
    // Qt's weights follow the OpenType scale and fontconfig has its own: 700 becomes 200, its
    // bold.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(q.weight));
    FcPatternAddInteger(pattern, FC_SLANT, q.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions have to come before FcFontMatch(), which expects a pattern with the
    // configuration's rules and the defaults filled in.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    std::string file;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* path = nullptr;
        // The path belongs to the match, so it is copied into the string before the match is
        // destroyed. Without a match the result stays empty, and fontSetUpFiles() drops it.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

} // namespace

std::optional<std::string> fontSetUpFiles(const char* fontQueries) {
    if (!FcInit())
        return std::nullopt;
    std::vector<std::string> paths;
    FcConfig* config = FcConfigGetCurrent();
    addStrings(FcConfigGetConfigFiles(config), paths);
    addStrings(FcConfigGetConfigDirs(config), paths);
    addStrings(FcConfigGetFontDirs(config), paths);
    for (const Query& q : parseQueries(fontQueries))
        paths.push_back(matchedFile(q));
    std::ostringstream out;
    // The slash keeps the prefix test to whole folder names: with a home of /home/a, a path under
    // /home/ab is still listed.
    const std::string home = userHome() + '/';
    for (const std::string& path : paths) {
        // A user's own set-up is looked for in the user's folders (describeFontSetUp).
        if (!path.empty() && path.find("/.") == std::string::npos && path.rfind(home, 0) != 0)
            out << path << '\n';
    }
    if (out.str().empty())
        return std::nullopt; // nothing to tell a changed set-up by
    return out.str();
}
#else
std::optional<std::string> fontSetUpFiles(const char*) {
    return std::nullopt;
}
#endif

// Writes the state of each path but not the path itself, so the lines can only be told apart by
// their order. The given files come first, then the user's folders, and that order must stay fixed
// for two descriptions to be comparable.
std::string describeFontSetUp(const char* files) {
    std::ostringstream out;
    const std::string home = userHome();
    const std::string configHome = environment("XDG_CONFIG_HOME", home + "/.config");
    const std::string dataHome = environment("XDG_DATA_HOME", home + "/.local/share");
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
        out << name << '=' << environment(name, "") << '\n';
    std::istringstream in(files);
    std::vector<std::string> paths;
    for (std::string line; std::getline(in, line);)
        paths.push_back(line);
    // Where a user's own fonts and font configuration would be.
    for (const std::string& user : {configHome + "/fontconfig", home + "/.fonts.conf",
                                    home + "/.fonts.conf.d", dataHome + "/fonts", home + "/.fonts"})
        paths.push_back(user);
    for (const std::string& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            // A missing path still gets its line, so the lines after it keep their places and the
            // text changes once the path appears.
            out << "- " << '\n';
            continue;
        }
        out << info.st_size << ' ' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec << '\n';
    }
    return out.str();
}

// Runs carry on across row ends. Two red pixels and a blue one become 2, red, 1, blue.
std::vector<std::uint32_t> encodePicture(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::vector<std::uint32_t> runs;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const std::uint32_t pixel = line[x] | 0xff000000u;
            // The last word is the current run's colour and the one before it is its count.
            if (!runs.empty() && runs.back() == pixel)
                ++runs[runs.size() - 2];
            else
                runs.insert(runs.end(), {1u, pixel});
        }
    }
    return runs;
}

// A 4 by 2 picture has 8 pixels, so runs of 5 and 3 fit, while 5 and 4 stop the loop at 9. A width
// of zero is refused because drawPicture() divides by it, and an odd word count because its last
// word has no partner.
bool pictureFits(const SplashPicture& picture) {
    const std::size_t total = std::size_t(picture.width) * std::size_t(picture.height);
    std::size_t covered = 0;
    for (std::size_t i = 0; i + 1 < picture.runWords; i += 2) {
        covered += picture.runs[i];
        if (covered > total)
            return false;
    }
    return picture.width > 0 && covered == total && picture.runWords % 2 == 0;
}

void drawPicture(QPainter& painter, const SplashPicture& picture) {
    // A band of rows at a time through a small buffer: memory the process has not touched yet
    // costs more to map than the whole picture costs to copy.
    constexpr int kBandRows = 16;
    QImage band(picture.width, kBandRows, QImage::Format_RGB32);
    // A row of 32-bit pixels has no padding, so the band can be filled as one array.
    auto* pixels = reinterpret_cast<std::uint32_t*>(band.bits());
    const std::size_t bandPixels = std::size_t(picture.width) * kBandRows;
    std::size_t filled = 0;
    int top = 0;
    for (std::size_t i = 0; i + 1 < picture.runWords; i += 2) {
        std::size_t count = picture.runs[i];
        while (count > 0) {
            // A run may be longer than the room left in the band. At width 100 a band holds 1600
            // pixels, so a run of 2000 fills and paints one band, and its other 400 start the next
            // at row 16.
            const std::size_t take = std::min(count, bandPixels - filled);
            std::fill_n(pixels + filled, take, picture.runs[i + 1]);
            filled += take;
            count -= take;
            if (filled == bandPixels) {
                painter.drawImage(0, top, band);
                top += kBandRows;
                filled = 0;
            }
        }
    }
    // The last band may be part full: 400 pixels at width 100 are 4 rows. Only those are drawn, as
    // the rows below still hold the previous band's pixels or were never filled.
    if (filled > 0)
        painter.drawImage(QPoint(0, top), band,
                          QRect(0, 0, picture.width, int(filled) / picture.width));
}

} // namespace kx7
