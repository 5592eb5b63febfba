/*
 * Covers the way of settings between a file's bytes and the entries of a settings text. Reading
 * has two steps: readFileLines cuts a device's bytes into a limited number of lines, or gives no
 * list when a line is too long, and StoreFileLines puts lines into the entries by their keys.
 * settingsFileBytes goes the other way. The tests take each step alone, with in-memory devices in
 * place of files.
 */
#include "settings/settingsfile.h"

#include <QBuffer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kx7;

namespace {

std::optional<QStringList> linesOf(const QByteArray& bytes, int count = kFileLineCount) {
    // QBuffer works on a byte array it may modify and does not own, so the copy is declared first
    // and outlives it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readFileLines(buffer, count);
}

struct LineEndCase {
    const char* name;
    QByteArray bytes;
    QStringList lines;
};

TEST(SettingsFileRead, acceptsEveryLineEnd) {
    // A line end closes a line and does not open another, so two ended lines give two entries, and
    // a last line without an end still counts. A byte above 127 becomes the character of the same
    // number: 0xE9 gives U+00E9.
    const std::vector<LineEndCase> cases = {
        {"CR LF", "A=1\r\nB=2\r\n", {"A=1", "B=2"}},
        {"LF", "A=1\nB=2\n", {"A=1", "B=2"}},
        {"lone CR", "A=1\rB=2\r", {"A=1", "B=2"}},
        {"mixed", "A=1\rB=2\nC=3\r\nD=4", {"A=1", "B=2", "C=3", "D=4"}},
        {"blank line kept", "A=1\r\n\r\nB=2\r\n", {"A=1", "", "B=2"}},
        {"LF CR is two line ends", "A=1\n\rB=2", {"A=1", "", "B=2"}},
        {"empty file", "", {}},
        {"8-bit characters", "OV=\xe9\r\n", {QStringLiteral("OV=\u00e9")}},
    };
    for (const LineEndCase& c : cases)
        EXPECT_EQ(linesOf(c.bytes), c.lines) << c.name;
}

TEST(SettingsFileRead, stopsAfterTwelveLines) {
    QByteArray bytes;
    for (int i = 1; i <= 14; ++i)
        bytes += "L" + QByteArray::number(i) + "\r\n";
    const std::optional<QStringList> lines = linesOf(bytes);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 12);
    EXPECT_EQ(lines->last(), "L12");
}

TEST(SettingsFileRead, aLineLongerThanAnySettingsLineCannotBeRead) {
    const QByteArray longest(kMaxFileLineLength, 'x');
    QByteArray eleven;
    for (int i = 1; i <= 11; ++i)
        eleven += "L" + QByteArray::number(i) + "\r\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool readable;
    };
    // The limit counts characters without the line end. Reading stops after the twelfth line, so
    // an overlong thirteenth goes unnoticed, while an overlong twelfth fails the whole read
    // although eleven good lines precede it.
    const std::vector<Case> cases = {
        {"longest line, CR LF", longest + "\r\nB=2\r\n", true},
        {"longest line, no line end", longest, true},
        {"one more character", longest + "x\r\n", false},
        {"one more, no line end", longest + "x", false},
        {"too long as the twelfth line", eleven + longest + "x", false},
        {"too long after the twelfth line", eleven + "L12\r\n" + longest + "x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linesOf(c.bytes).has_value(), c.readable) << c.name;
}

// Serves `size` bytes without a line end, made on demand, and counts what it served.
class EndlessLine : public QIODevice {
public:
    explicit EndlessLine(qint64 size) : m_size(size) { open(QIODevice::ReadOnly); }
    // A sequential device cannot seek or tell its total size, so a reader learns the length only
    // by reading.
    [[nodiscard]] bool isSequential() const override { return true; }
    // Includes what the device's own read buffer fetched ahead, since that comes through readData
    // too.
    qint64 served = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min(maxSize, m_size - served);
        std::fill_n(data, n, 'A');
        served += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_size;
};

TEST(SettingsFileRead, aFileWithoutLineEndsIsReadNoFurtherThanOneLongLine) {
    // 8 << 20 is 8388608 bytes against the 65536 allowed below, so a reader that searched the
    // whole device for a line end would fail.
    EndlessLine device(qint64(8) << 20);
    EXPECT_FALSE(readFileLines(device).has_value());
    EXPECT_LE(device.served, 64 * 1024); // one line's bound and the device's read buffer
}

TEST(StoreFileLine, keysAreExactCaseAndFollowTheBuild) {
    struct Case {
        const Variant* variant;
        QString line;
        int entry; // -1: stored nowhere
    };
    // A result of true only says that the line has an equals sign; a key that names no entry is
    // dropped without a failure. A version line from a file is dropped in the same way.
    const std::vector<Case> cases = {
        {&TocVariant(), "  OV  = 1, 140, 130, 0", OV},
        {&TocVariant(), "ov = 1, 140, 130, 0", -1},
        {&TocVariant(), "cfc=1,5,1", -1},
        {&TocVariant(), "CFG = 0, 1, 3", CFG},
        {&TocVariant(), "OC = 1, 100, 90, 10, 17, 0", Element5},
        {&TocVariant(), "NGF = 1, 25, 20, 0", -1},
        {&NgfVariant(), "NGF = 1, 25, 20, 0", Element5},
        {&NgfVariant(), "OC = 1, 100, 90, 10, 17, 0", -1},
        {&NgfVariant(), "V = 1.1", -1},
        {&NgfVariant(), "\tUF1 = 1, 590, 595, 0", -1}, // only blanks are trimmed
    };
    for (const Case& c : cases) {
        SettingsText settings(*c.variant);
        EXPECT_TRUE(StoreFileLine(settings, c.line));
        // Looks at every entry, so a line stored in a second place would show. The entry keeps the
        // line as given, outer blanks included.
        for (int i = 0; i < kElementCount; ++i)
            EXPECT_EQ(settings.SettingsLines[std::size_t(i)], i == c.entry ? c.line : QString())
                << c.line.toStdString() << " entry " << i;
    }
}

TEST(StoreFileLine, failsWithoutEqualsSign) {
    SettingsText settings(TocVariant());
    EXPECT_FALSE(StoreFileLine(settings, "OV 1, 140, 130, 0"));
}

TEST(StoreFileLines, readFailureMark) {
    struct Case {
        const char* name;
        QStringList lines;
        bool failure;
    };
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("X%1 = 1").arg(i);
    QStringList blankTwelfth = twelve;
    blankTwelfth.last().clear();
    // In these cases the mark is set when the last line is empty or there is no line. Neither an
    // unknown key, as in X0 = 1, nor a missing equals sign, as in the blank-only line, sets it.
    const std::vector<Case> cases = {
        {"twelve lines", twelve, false},
        {"two lines, then the file ends", {"OV = 0, 1, 2, 3", "UV = 0, 1, 2, 3"}, false},
        {"no line at all", {}, true},
        {"blank twelfth line", blankTwelfth, true},
        {"blank line, then the file ends", {"OV = 0, 1, 2, 3", ""}, true},
        {"blank-only line is not empty", {"   "}, false},
    };
    for (const Case& c : cases) {
        SettingsText settings(TocVariant());
        EXPECT_EQ(StoreFileLines(settings, c.lines), c.failure) << c.name;
    }
}

TEST(StoreFileLines, lastRepeatedKeyWinsAndOtherEntriesKeepTheirText) {
    SettingsText settings(TocVariant());
    LoadDefaultSettings(settings);
    settings.SettingsLines[V] = "V = 2.00";
    // Storing is a merge: entries that the lines do not name, here UV and V, keep what they held
    // before.
    EXPECT_FALSE(StoreFileLines(settings, {"OV = 0, 1, 2, 3", "OV = 1, 5, 6, 7", "DBUS = 1, 20"}));
    EXPECT_EQ(settings.SettingsLines[OV], "OV = 1, 5, 6, 7");
    EXPECT_EQ(settings.SettingsLines[DBUS], "DBUS = 1, 20");
    EXPECT_EQ(settings.SettingsLines[UV], "uv=1,100,110,0");
    EXPECT_EQ(settings.SettingsLines[V], "V = 2.00");
}

TEST(SettingsFileBytes, twelveTrimmedLinesWithCrLfAndNoVersionLine) {
    SettingsText settings(NgfVariant());
    // All thirteen entries are filled, so the lack of L12 in the expected bytes shows that entry V
    // is left out.
    for (int i = 0; i < kElementCount; ++i)
        settings.SettingsLines[std::size_t(i)] = QStringLiteral("  L%1 = 1 ").arg(i);
    QByteArray expected;
    for (int i = 0; i < 12; ++i)
        expected += "L" + QByteArray::number(i) + " = 1\r\n";
    EXPECT_EQ(settingsFileBytes(settings), expected);
}

} // namespace
