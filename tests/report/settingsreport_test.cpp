// The report routine: which lines the screen report and the printout hold, in what order, and
// what they leave behind in SettingsLines; the PDF read back with pdftotext.

#include "pdftext.h"
#include "report/settingsreport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace kx7;
using namespace kx7::test;

namespace {

// Month, day, hour, minute and second are all single digits, so a format that fails to pad them
// shows up: the German printout must give 04.03.26 and 09:05:07.
const QDateTime kAt(QDate(2026, 3, 4), QTime(9, 5, 7));
// Passed in explicitly, so the expected date and time don't depend on the locale of the machine
// running the tests.
const QLocale kGerman(QLocale::German, QLocale::Germany);

// The build's default settings in an editor held in memory; the entries keep their compact
// default form ("ov=1,140,130,0") until something rebuilds them.
struct Settings {
    // Loading must come before decoding, since the record is filled from the default entries in
    // `text`.
    explicit Settings(const Variant& variant = TocVariant()) : text(variant) {
        LoadDefaultSettings(text);
        DecodeSettings(text, record);
        // Changed in the record only, after decoding, so the UV entry and the editor now disagree.
        // A report that copied the entry instead of rebuilding it would lack the 97 and fail.
        record.setFieldText(QStringLiteral("txtUVTripLevel"), QStringLiteral("97"));
    }
    // Goes through `commandLine` with the record, never through SettingsLines. The tests therefore
    // check where a line comes from and its place, not the formatting that `commandLine` does.
    [[nodiscard]] QString rebuilt(int index) const {
        return commandLine(*text.variant, index, record);
    }
    [[nodiscard]] QStringList rebuiltLines() const {
        QStringList lines;
        for (int i = 0; i < kSettableElements; ++i)
            lines << rebuilt(i);
        return lines;
    }

    SettingsText text;
    MemoryRecord record;
};

struct ScreenCase {
    const char* name;
    std::set<int> emptied;    // entries the relay's options cleared
    std::set<int> notOffered; // elements the link says the relay lacks
    bool beta;
    // The expected result, stated by hand rather than derived from the two sets above.
    std::set<int> leftOut;
};

class ScreenReport : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenReport, showsEveryOfferedEntryRebuiltExceptTheLastAsItStands) {
    const ScreenCase& c = GetParam();
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        // Fresh for each variant, because building a report can rewrite the entries.
        Settings s(*variant);
        for (int i : c.emptied)
            s.text.SettingsLines[std::size_t(i)].clear();
        s.text.SettingsLines[V] = QStringLiteral("V = KX7TLN 4.10");
        const int last = c.beta ? V : CFG;
        // Copied before the report runs, so a report that rebuilt this entry would be compared
        // with the old text and fail.
        const QString lastAsItStands = s.text.SettingsLines[std::size_t(last)];

        const QStringList lines = screenReportLines(
            s.text, s.record, [&](int i) { return !c.notOffered.contains(i); }, c.beta);

        // Without beta the range is the twelve entries 0 to CFG, with CFG verbatim; leaving out
        // PHBAL and SYNC makes ten lines. With beta, CFG is rebuilt like the others and V becomes
        // the verbatim last line.
        QStringList expected;
        for (int i = 0; i <= last; ++i)
            if (!c.leftOut.contains(i))
                expected << (i == last ? lastAsItStands : s.rebuilt(i));
        EXPECT_EQ(lines, expected);
        for (int i : c.emptied) // a left-out element is not rebuilt either
            EXPECT_TRUE(s.text.SettingsLines[std::size_t(i)].isEmpty()) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenReport,
    ::testing::Values(
        ScreenCase{"allElementsPresent", {}, {}, false, {}},
        ScreenCase{"removedByRelayOptions", {PHBAL, SYNC}, {PHBAL, SYNC}, false, {PHBAL, SYNC}},
        // Filled again by a file or a printout, yet still not offered by the relay.
        ScreenCase{"filledButNotOffered", {}, {REVPWR}, false, {REVPWR}},
        ScreenCase{"betaBuildRebuildsLine11AndShowsTheVersion", {}, {}, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the suite name because the parameterized cases are registered as
// Cases/ScreenReport; googletest refuses two fixture classes in one suite.
TEST(ScreenReport, theLastLineKeptFromARelayReplyShowsWithoutTheReplysLineEnds) {
    Settings s;
    s.text.SettingsLines[CFG] = QStringLiteral("\nCFG = 1, 5, 1\r");
    // With `{}` for the predicate no element is left out, which is why CFG can be looked up at its
    // own index below.
    const QStringList lines = screenReportLines(s.text, s.record, {}, false);
    EXPECT_EQ(lines.value(CFG), QStringLiteral("CFG = 1, 5, 1"));
    EXPECT_EQ(s.text.SettingsLines[CFG], QStringLiteral("\nCFG = 1, 5, 1\r")); // kept as it is
}

TEST(ReportMessage, everyLineEndsInCrLf) {
    EXPECT_EQ(reportMessageText({QStringLiteral("OV = 1"), QStringLiteral("UV = 0")}),
              QStringLiteral("OV = 1\r\nUV = 0\r\n"));
    // The line end closes each line rather than joining them, so no lines give no text at all, not
    // a lone CR LF.
    EXPECT_EQ(reportMessageText({}), QString());
}

struct PrintCase {
    const char* name;
    QString title;
    QString serialNumber;
    QStringList heading; // after the date and time lines
};

class Printout : public ::testing::TestWithParam<PrintCase> {};

TEST_P(Printout, dateTimeThenTheHeadingOnlyWithATitleThenTheTwelveLines) {
    const PrintCase& c = GetParam();
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        Settings s(*variant);
        // The printout stops at CFG even when a version is known; a V line slipping in would make
        // the list one too long.
        s.text.SettingsLines[V] = QStringLiteral("V = KX7TLN 4.10");
        const QStringList lines =
            printoutLines(s.text, s.record, kAt, c.title, c.serialNumber, kGerman);
        EXPECT_EQ(lines, QStringList(
                             {QStringLiteral("Date: 04.03.26"), QStringLiteral("Time: 09:05:07")}) +
                             c.heading + s.rebuiltLines());
    }
}

// A title always brings three lines: the title, the serial number (blank if none was given) and a
// blank separator. Without a title all three go, the serial number included.
INSTANTIATE_TEST_SUITE_P(
    Cases, Printout,
    ::testing::Values(
        PrintCase{"noTitle", {}, {}, {}},
        PrintCase{"titleAndEmptySerialNumber",
                  QStringLiteral("Unit 2 generator"),
                  {},
                  {QStringLiteral("Unit 2 generator"), QString(), QString()}},
        PrintCase{"titleAndSerialNumber",
                  QStringLiteral("Unit 2 generator"),
                  QStringLiteral("SN-0042"),
                  {QStringLiteral("Unit 2 generator"), QStringLiteral("SN-0042"), QString()}},
        PrintCase{"serialNumberWithoutTitleIsNotPrinted", {}, QStringLiteral("SN-0042"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The printout takes no predicate, so cleared entries are rebuilt and written back. That is how an
// entry can be filled yet not offered, the state the screen report has to handle by itself.
TEST(Printout, anElementTheRelayLacksIsPrintedFromTheEditorAndItsEntryStaysFilled) {
    Settings s;
    s.text.SettingsLines[PHBAL].clear();
    s.text.SettingsLines[DBUS].clear();
    const QStringList lines = printoutLines(s.text, s.record, kAt, {}, {}, kGerman);
    EXPECT_EQ(lines.mid(2), s.rebuiltLines());
    EXPECT_EQ(s.text.SettingsLines[PHBAL], s.rebuilt(PHBAL));
    EXPECT_EQ(s.text.SettingsLines[DBUS], s.rebuilt(DBUS));
}

TEST(Printout, timeCarriesSecondsInTheLocalesOwnForm) {
    struct Case {
        QLocale locale;
        QString format;
    };
    // The forms differ in separator, hour padding and clock: five past nine and seven seconds in
    // the morning reads 09:05:07, 9:05:07 AM and 9.05.07.
    const Case cases[] = {
        {kGerman, QStringLiteral("HH:mm:ss")},
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("h:mm:ss AP")},
        {QLocale(QLocale::Finnish, QLocale::Finland), QStringLiteral("H.mm.ss")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(timeFormatWithSeconds(c.locale), c.format);
    }
}

TEST(PdfFile, holdsTheSameLinesInOrder) {
    QTemporaryDir dir;
    Settings s;
    const QStringList lines = printoutLines(s.text, s.record, kAt, QStringLiteral("Unit 2"),
                                            QStringLiteral("SN-0042"), kGerman);
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(writePdf(path, lines));
    // `pdfTextLines` drops blank lines, so the separator after the serial number has to be taken
    // out of the expected list too.
    EXPECT_EQ(pdfTextLines(path), nonEmpty(lines));
}

TEST(PdfFile, aLongReportGoesOnToFurtherPagesWithoutLosingALine) {
    QTemporaryDir dir;
    QStringList lines;
    // Each line is numbered, so one lost, repeated or swapped at a page break is named in the
    // failure. None is blank, so the list is compared unfiltered; the form feeds between pages are
    // removed by `pdfTextLines`.
    for (int i = 1; i <= 150; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    ASSERT_TRUE(writePdf(path, lines));
    EXPECT_EQ(pdfTextLines(path), lines);
}

TEST(PdfFile, aFileThatCannotBeWrittenIsReportedAndAnOldOneStays) {
    QTemporaryDir dir;
    // The parent folder doesn't exist, and `writePdf` must report that by returning false.
    EXPECT_FALSE(writePdf(dir.filePath(QStringLiteral("missing/report.pdf")), {"OV = 1"}));

    // A folder where the file should go cannot be replaced by it.
    const QString taken = dir.filePath(QStringLiteral("taken.pdf"));
    ASSERT_TRUE(QDir().mkpath(taken));
    EXPECT_FALSE(writePdf(taken, {"OV = 1"}));
    // The failed write must also leave what stood at the path in place.
    EXPECT_TRUE(QFileInfo(taken).isDir());
}

} // namespace
