// The recorder's CSV rows, lamp events and trend, without widgets; the file against a real
// process killed with SIGKILL.

#include "metering/meterrecord.h"
#include "metering/metertrend.h"
#include "variants/variant.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace kx7;

namespace {

// The 250 ms must appear as .250 in the rows. recordchild.cpp builds the same instant by itself,
// so change both together.
const QDateTime kTime(QDate(2026, 12, 13), QTime(21, 30, 5, 250));

// ctRating 1 means a 1 A CT, which divides the current by five: 187.74822 reads 1.00 A with 0 and
// 0.20 A with 1, at a CT ratio of 1.
MeterInputs inputs(const char* ct, const char* pt, int ctRating = 0, bool singlePhase = false) {
    MeterInputs in;
    in.ctRatio = ratioOfCaption(QString::fromLatin1(ct));
    in.ptRatio = ratioOfCaption(QString::fromLatin1(pt));
    in.ctRating = ctRating;
    in.singlePhase = singlePhase;
    return in;
}

// Numbers must not follow the user's locale: the tests run under a comma-decimal one, and this
// makes sure of it whatever the environment says.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // The default locale is process-wide; left German, it would carry over into the tests that run
    // later.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

using MeterCsv = CommaLocale;

// The builds differ only in their current columns, three phases against phase B and ground, which
// makes 22 columns against 21. The power factor title holds a comma, so it has to come out quoted.
TEST_F(MeterCsv, headerNamesEveryColumnWithItsUnit) {
    EXPECT_EQ(
        meterCsvHeader(TocVariant()),
        QStringLiteral("Time,Phase A - B (V),Phase B - C (V),Phase C - A (V),Bus A - B (V),"
                       "Phase A (A),Phase B (A),Phase C (A),VA (VA),Watts (W),VAR (VAR),"
                       "\"Power Factor (lag +, lead -)\",Generator (Hz),Bus (Hz),CT Ratio,"
                       "PT Ratio,Blanking,Timing Word,Trip Word,Raw Reply,Element,Event\r\n"));
    EXPECT_EQ(
        meterCsvHeader(NgfVariant()),
        QStringLiteral("Time,Phase A - B (V),Phase B - C (V),Phase C - A (V),Bus A - B (V),"
                       "Phase B (A),Ground (A),VA (VA),Watts (W),VAR (VAR),"
                       "\"Power Factor (lag +, lead -)\",Generator (Hz),Bus (Hz),CT Ratio,"
                       "PT Ratio,Blanking,Timing Word,Trip Word,Raw Reply,Element,Event\r\n"));
}

// Relay counts become primary values. In the first row 263 / 2.1954561 is 119.793 V, times the PT
// ratio 120 is 14375.1; 187.74822 is 1 A, times the CT ratio 100 is 100.00. The square root of 3
// times the unrounded voltage and current gives 2489848 VA. Frequencies come in hundredths: 6010
// is 60.10 Hz.
TEST_F(MeterCsv, eachReplyBecomesOneRowInPrimaryUnitsWithAPeriod) {
    // The ninth field is the phase angle in tenths of a degree, positive when leading. 300 is 30
    // degrees, cosine 0.866, so 207 VA gives 180 W, -104 VAR and a factor written as -0.866; -300
    // flips both signs. The ground-fault build has its own current scale, 265.0153 to the ampere.
    // A 1 in the thirteenth field blanks the measured columns but keeps the ratios, flag, words
    // and raw reply.
    const struct {
        const char* what;
        const Variant& variant;
        const char* reply;
        MeterInputs in;
        const char* row;
    } rows[] = {
        {"ratios scale to primary; no K or M bands", TocVariant(),
         "SNAPSHOT = 263, 264, 263, 263, 187.74822, 0, 6000, 6010, 0, 0, 0, 0, 0, 257, 1\r",
         inputs("100", "120"),
         "2026-12-13T21:30:05.250,14375.1,14429.8,14375.1,14375.1,0.00,100.00,0.00,2489848,"
         "2489848,0,1.000,60.00,60.10,100,120,0,257,1,"
         "\"SNAPSHOT = 263, 264, 263, 263, 187.74822, 0, 6000, 6010, 0, 0, 0, 0, 0, 257, "
         "1<CR>\",,\r\n"},
        {"leading: power factor negative, VAR negative", TocVariant(),
         "SNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 300, 0, 0, 0, 0, 0, 0\r",
         inputs("1", "1"),
         "2026-12-13T21:30:05.250,119.8,119.8,119.8,119.8,0.00,1.00,0.00,207,180,-104,-0.866,"
         "60.00,60.00,1,1,0,0,0,"
         "\"SNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 300, 0, 0, 0, 0, 0, "
         "0<CR>\",,\r\n"},
        {"blanked by the relay: no values, the flag and the words", TocVariant(),
         "SNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 1, 0, 2\r",
         inputs("1", "1"),
         "2026-12-13T21:30:05.250,,,,,,,,,,,,,,1,1,1,0,2,"
         "\"SNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 1, 0, "
         "2<CR>\",,\r\n"},
        {"single phase: B-C and C-A not measured; a 1 A CT", TocVariant(),
         "SNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 0, 0, 0\r",
         inputs("1", "1", 1, true),
         "2026-12-13T21:30:05.250,119.8,,,119.8,0.00,0.20,0.00,41,41,0,1.000,60.00,60.00,1,1,0,0,"
         "0,\"SNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 0, 0, 0<CR>\",,"
         "\r\n"},
        {"ground-fault build: phase B and ground; lagging", NgfVariant(),
         "SNAPSHOT = 263, 263, 263, 263, 530.0306, 265.0153, 5990, 6000, -300, 0, 0, 0, 0, 0, 0\r",
         inputs("1", "1"),
         "2026-12-13T21:30:05.250,119.8,119.8,119.8,119.8,2.00,1.00,415,359,207,0.866,59.90,"
         "60.00,1,1,0,0,0,\"SNAPSHOT = 263, 263, 263, 263, 530.0306, 265.0153, 5990, 6000, -300, "
         "0, 0, 0, 0, 0, 0<CR>\",,\r\n"},
        {"CR LF before the reply: one line still, its line ends spelled out", TocVariant(),
         "\r\nSNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 0, 0, 0\r",
         inputs("1", "1"),
         "2026-12-13T21:30:05.250,119.8,119.8,119.8,119.8,0.00,1.00,0.00,207,207,0,1.000,60.00,"
         "60.00,1,1,0,0,0,\"<CR><LF>SNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, "
         "0, 0, 0, 0, 0, 0<CR>\",,\r\n"},
        {"a short reply: missing fields read 0, no status words", TocVariant(), "263, 263\r",
         inputs("1", "1"),
         "2026-12-13T21:30:05.250,119.8,119.8,0.0,0.0,0.00,0.00,0.00,0,0,0,1.000,0.00,0.00,1,1,0,"
         ",,\"263, 263<CR>\",,\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString csv = meterCsvRow(row.variant, kTime, QString::fromLatin1(row.reply), row.in);
        EXPECT_EQ(csv, QString::fromLatin1(row.row));
    }
}

// A comma, a quote or either line-end character puts the field in quotes, and a quote inside it is
// doubled. Other text stays bare, spaces included, and an empty field still keeps its place
// between the commas.
TEST(Csv, fieldsAreQuotedAsRfc4180Asks) {
    const struct {
        const char* text;
        const char* field;
    } rows[] = {
        {"", ""},
        {"plain 1.5", "plain 1.5"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\rend", "\"line\rend\""},
        {"line\nend", "\"line\nend\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(csvField(QString::fromLatin1(row.text)), QString::fromLatin1(row.field));
    }
    EXPECT_EQ(csvRow({QStringLiteral("a"), QString(), QStringLiteral("b,c")}),
              QStringLiteral("a,,\"b,c\"\r\n"));
}

// An event row fills the time and the last columns and leaves the rest empty, so it lines up with
// the sample rows. With 22 columns the header has 21 separators plus the comma inside its quoted
// title, the event row just 21.
TEST(Csv, eventRowsHaveAsManyColumnsAsTheHeader) {
    for (const Variant* variant : allVariants()) {
        const QString header = meterCsvHeader(*variant);
        const QString timeOut =
            eventCsvRow(*variant, kTime, {}, QStringLiteral("metering time-out: no reply"));
        const QString lamp =
            eventCsvRow(*variant, kTime, QStringLiteral("OV"), QStringLiteral("trip on"));
        // No field of these holds a comma, so commas count the columns.
        EXPECT_EQ(timeOut.count(u','), header.count(u',') - 1); // the header's one quoted comma
        EXPECT_TRUE(timeOut.startsWith(QStringLiteral("2026-12-13T21:30:05.250,,")));
        EXPECT_TRUE(timeOut.endsWith(QStringLiteral(",,metering time-out: no reply\r\n")));
        EXPECT_TRUE(lamp.endsWith(QStringLiteral(",,OV,trip on\r\n")));
    }
}

// Thirteen zeros come first because the timing and trip words are the fourteenth and fifteenth
// fields of a reply.
StatusLamps lampsOf(int timing, int trip) {
    return UpdateStatusLamps(
               QStringLiteral("0,0,0,0,0,0,0,0,0,0,0,0,0,%1,%2\r").arg(timing).arg(trip))
        .value(); // throws, failing the test, when the words do not read
}

TEST(LampEvents, eachChangedBitIsOneEventAndAnUnchangedWordNone) {
    // One watch serves the whole test: each update is compared with the lamps the earlier ones
    // left, so the order of the steps matters.
    LampWatch watch(TocVariant());
    EXPECT_TRUE(watch.update(lampsOf(0, 0)).empty()) << "all out, as before the first reply";

    // OV (bit 8) starts timing: one event.
    EXPECT_EQ(watch.update(lampsOf(256, 0)),
              (std::vector<LampEvent>{{QStringLiteral("OV"), false, true}}));
    EXPECT_TRUE(watch.update(lampsOf(256, 0)).empty()) << "unchanged";
    // Bits 9 to 15 are no lamp: -32512 is 0x8100, bit 15 and OV's bit 8.
    EXPECT_TRUE(watch.update(lampsOf(-32512, 0)).empty());

    // OV trips and stops timing, UF1 (bit 5) starts: panel order, OV first.
    const auto events = watch.update(lampsOf(32, 256));
    // The timing word going from 256 to 32 clears OV and sets UF1, and 256 in the trip word lights
    // OV: three changed bits, three events. Within an element timing comes before trip. The two
    // flags are trip, then on.
    EXPECT_EQ(events, (std::vector<LampEvent>{{QStringLiteral("OV"), false, false},
                                              {QStringLiteral("OV"), true, true},
                                              {QStringLiteral("UF1"), false, true}}));
    QStringList changes;
    for (const LampEvent& e : events)
        changes << e.change();
    EXPECT_EQ(changes, (QStringList{QStringLiteral("timing cleared"), QStringLiteral("trip on"),
                                    QStringLiteral("timing on")}));

    // A reply without usable status words leaves the lamps, and so gives no event.
    EXPECT_TRUE(watch.update(std::nullopt).empty());
    // Had the empty update put the lamps out, OV's trip and UF1's timing would be reported here
    // again as new.
    EXPECT_TRUE(watch.update(lampsOf(32, 256)).empty());
}

TEST(LampEvents, theCurrentElementIsNamedAsTheBuildsLampColumn) {
    LampWatch toc(TocVariant());
    LampWatch ngf(NgfVariant());
    // 8 is bit 3, the current element in both builds. at(0) throws on an empty list, so a missing
    // event fails the test instead of reading out of bounds.
    EXPECT_EQ(toc.update(lampsOf(0, 8)).at(0).element, QStringLiteral("OC"));
    EXPECT_EQ(ngf.update(lampsOf(0, 8)).at(0).element, QStringLiteral("NGF"));
}

// The trend drops its oldest points instead of growing. Of the points at seconds 0 to 3599 the
// last 600 remain, so the front is second 3000 and the back second 3599.
TEST(MeterTrendMemory, anHourAtOneReplyASecondKeepsTenMinutes) {
    MeterTrend trend;
    const qint64 start = kTime.toMSecsSinceEpoch();
    for (int s = 0; s < 3600; ++s) {
        const QString reply = QStringLiteral("SNAPSHOT = %1, 263, 263, 263, 187.74822, 0, 6000, "
                                             "6000, 0, 0, 0, 0, 0, 0, 0\r")
                                  .arg(200 + s % 100);
        trend.add(start + s * 1000, meterQuantities(TocVariant(), reply, inputs("1", "1")));
    }
    for (const Quantity q : quantitiesOf(TocVariant())) {
        const auto& points = trend.points(q);
        ASSERT_EQ(points.size(), MeterTrend::kKeptPoints) << int(q);
        // Millisecond times are far below 2^53, so a double holds them exactly and they can be
        // compared for equality.
        EXPECT_EQ(points.front().x(), double(start + (3600 - 600) * 1000)) << "oldest dropped";
        EXPECT_EQ(points.back().x(), double(start + 3599 * 1000));
    }
    // A blanked reply is no point at all.
    trend.add(start + 3600 * 1000,
              meterQuantities(TocVariant(),
                              QStringLiteral("SNAPSHOT = 1,1,1,1,1,1,1,1,1,0,0,1,1,0,0\r"),
                              inputs("1", "1")));
    EXPECT_EQ(trend.points(Quantity::VoltsAB).back().x(), double(start + 3599 * 1000));
}

// The recording file keeps what was written when the process dies without any chance to
// flush: a child writes a reply's rows, then is killed with SIGKILL as soon as it says so.
TEST(MeterCsvFileCrash, everyRowWrittenSurvivesSigkill) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("meter.csv"));
    QProcess child;
    child.setProgram(QString::fromLatin1(KX7_RECORD_CHILD));
    child.setArguments({path});
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));
    // The child says "written" once the reply's rows are written, then waits to be killed.
    QByteArray said;
    // Waits up to 200 x 100 ms, 20 s. The word may arrive in pieces, so the output is gathered and
    // searched as a whole.
    for (int i = 0; i < 200 && !said.contains("written"); ++i) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    // This must hold before the kill. A child that failed has exited without the word, and its
    // processId() can then be 0, which kill() takes as the caller's own process group. After
    // saying the word the child sleeps until killed, so its id stays valid.
    ASSERT_TRUE(said.contains("written")) << said.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    // Must equal the reply in recordchild.cpp to the character, since the raw reply is a column.
    // Its timing word 256 is OV's bit 8, hence the event row after the sample row.
    const QString reply = QStringLiteral(
        "SNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 0, 256, 0\r");
    const QString expected =
        meterCsvHeader(TocVariant()) + meterCsvRow(TocVariant(), kTime, reply, inputs("1", "1")) +
        eventCsvRow(TocVariant(), kTime, QStringLiteral("OV"), QStringLiteral("timing on"));
    EXPECT_EQ(written, expected);
}

} // namespace
