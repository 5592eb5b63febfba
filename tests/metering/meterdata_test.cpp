// Metering replies to display texts and lamp states, without widgets.

#include "metering/meterdata.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kx7;

namespace {

// Bands go by magnitude, so -1250 lands in the K band and shows -1.3 K. Below 1000 the meter
// format keeps no decimals and the current format two; from 1000 up both give one decimal and
// agree.
TEST(MeterFormat, valuesShowInTheirBandWithHalvesAwayFromZero) {
    const struct {
        double value;
        // Texts under 1000 end in a space and scaled ones in K or M, so a unit can be appended
        // directly: "120 " with V gives "120 V", "12.0 K" with V gives "12.0 KV".
        const char* meter;
        const char* current;
    } rows[] = {
        {0, "0 ", "0.00 "},
        {119.79, "120 ", "119.79 "},
        {4.256, "4 ", "4.26 "},
        {0.5, "1 ", "0.50 "},   // half away from zero, not to even
        {0.125, "0 ", "0.13 "}, // 0.125 is exact in binary: printf would give 0.12
        {-0.4, "0 ", "-0.40 "}, // nothing that rounds to zero carries a minus sign
        {-0.001, "0 ", "0.00 "},
        {-350, "-350 ", "-350.00 "},
        {999.4, "999 ", "999.40 "},
        {1000, "1.0 K", "1.0 K"},
        {1500, "1.5 K", "1.5 K"},
        {11979.29, "12.0 K", "12.0 K"},
        {-1250, "-1.3 K", "-1.3 K"},
        {999999, "1000.0 K", "1000.0 K"}, // exactly 999999 belongs to the K band
        {1000000, "1.0 M", "1.0 M"},
        {1250000, "1.3 M", "1.3 M"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(FormatMeterValue(row.value), QString::fromLatin1(row.meter));
        EXPECT_EQ(FormatCurrentValue(row.value), QString::fromLatin1(row.current));
    }
}

// Fields 0..14 of a reply; the rest of the fields zero.
QString reply(std::initializer_list<std::pair<int, const char*>> set, int count = 15) {
    // Each index in `set` must be below `count`, since fields are overwritten and the list is not
    // grown. The default of 15 leaves room for the status words in fields 13 and 14; a count of 13
    // ends at the blanking flag, field 12.
    QStringList fields(count, QStringLiteral("0"));
    for (const auto& [n, text] : set)
        fields[n] = QString::fromLatin1(text);
    // The text goes in untrimmed, so a value such as " 1" reaches the decoder with two spaces
    // before it.
    return QStringLiteral("SNAPSHOT = ") + fields.join(QStringLiteral(", ")) + u'\r';
}

// The rule the window and kx7 share: thirteen fields or more are a reading, fewer are not.
TEST(MeterReading, needsTheThirteenFieldsUpToTheBlankingFlag) {
    // Only the number of fields decides, not their values: thirteen zeros pass. The termination
    // notice has no commas and so falls far short of thirteen.
    const struct {
        const char* name;
        QString reply;
        bool reading;
    } rows[] = {
        {"fifteen fields", reply({}), true},
        {"thirteen: no status words", reply({}, 13), true},
        {"after CR LF", QStringLiteral("\r\n") + reply({}, 13), true},
        {"twelve", reply({}, 12), false},
        {"three", reply({}, 3), false},
        {"termination notice", QStringLiteral("\rKX7TLN PROGRAMMING UTILITY TERMINATED\r"), false},
        {"empty", QString(), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isMeterReading(row.reply), row.reading) << row.name;
}

// Unusable input still yields a full display: a missing or unreadable field counts as zero and is
// then scaled and given its unit. That is why a garbled reply shows 1.00 LAG, the cosine of a zero
// angle.
TEST(MeterDecode, repliesShowTheirScaledValues) {
    const struct {
        const char* name;
        const Variant& variant;
        QString reply;
        // Empty braces give the same scaling as both ratios 1 and a 5 A rating. Current is the
        // field over a divisor, 187.74822 for the overcurrent build and 265.0153 for the
        // ground-fault build, so 799.0564 gives 4.26 A. With a 1 A rating, 938.7411 is needed for
        // 1.00 A.
        MeterInputs inputs;
        // Label numbers are not field numbers. In the overcurrent build label 4 shows field 5,
        // label 5 shows field 4 and label 12 shows field 11, while in the ground-fault build
        // labels 4 and 5 show the fields of the same number.
        int label;
        const char* text;
    } rows[] = {
        {"volts", TocVariant(), reply({{0, "263"}}), {}, 0, "120 V"},
        {"volts at PT 100",
         TocVariant(),
         reply({{0, "263"}}),
         {ratioOfCaption("100"), ratioOfCaption("1"), 5, false},
         0,
         "12.0 KV"},
        {"PT caption read for its leading number",
         TocVariant(),
         reply({{3, "263"}}),
         {ratioOfCaption("2 "), ratioOfCaption("1"), 5, false},
         3,
         "240 V"},
        {"ratio caption not a number",
         TocVariant(),
         reply({{0, "263"}}),
         {ratioOfCaption("x"), ratioOfCaption("1"), 5, false},
         0,
         "0 V"},
        {"OC phase A is field 5", TocVariant(), reply({{5, "799.0564"}}), {}, 4, "4.26 A"},
        {"OC phase B is field 4",
         TocVariant(),
         reply({{4, "187.74822"}}),
         {ratioOfCaption("1"), ratioOfCaption("1500"), 5, false},
         5,
         "1.5 KA"},
        {"OC phase C is field 11", TocVariant(), reply({{11, "187.74822"}}), {}, 12, "1.00 A"},
        {"1 A CT divides by five more",
         TocVariant(),
         reply({{5, "938.7411"}}),
         {ratioOfCaption("1"), ratioOfCaption("1"), 1, false},
         4,
         "1.00 A"},
        {"NGF phase B is field 4", NgfVariant(), reply({{4, "265.0153"}}), {}, 4, "1.00 A"},
        {"NGF ground is field 5",
         NgfVariant(),
         reply({{5, "1325.0765"}}),
         {ratioOfCaption("1"), ratioOfCaption("1"), 1, false},
         5,
         "1.00 A"},
        {"generator frequency", TocVariant(), reply({{6, "6001"}}), {}, 6, "60.01 HZ"},
        {"bus frequency", TocVariant(), reply({{7, "5"}}), {}, 7, "0.05 HZ"},
        {"no = decodes whole", TocVariant(), QStringLiteral("263, 0, 0\r"), {}, 0, "120 V"},
        {"leading CR LF", TocVariant(), QStringLiteral("\r\nSNAPSHOT = 263\r"), {}, 0, "120 V"},
        {"short reply", TocVariant(), QStringLiteral("SNAPSHOT = 263, 1\r"), {}, 6, "0.00 HZ"},
        {"garbled reply", TocVariant(), QStringLiteral("\x07#!*\r"), {}, 8, "1.00 LAG"},
        {"empty reply", NgfVariant(), QString(), {}, 11, "0 VAR"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MeterDisplay d = DecodeMeterData(row.variant, row.reply, row.inputs);
        EXPECT_EQ(d.labels[std::size_t(row.label)], QString::fromLatin1(row.text));
        // Holds for the short, garbled and empty replies too: a missing blanking flag does not
        // blank the values.
        EXPECT_TRUE(d.valuesEnabled);
    }
}

// The angle is in tenths of a degree, so 300 is 30 degrees. Field 0 gives 119.79 V and field 4
// gives 500 / 187.74822 = 2.663 A; their product times the square root of three is 552.6 VA. Times
// cos 30 that is 478.5 W, and times sin 30 it is 276.3 VAR, negative when leading.
TEST(MeterDecode, phaseAngleGivesPowerFactorLeadLagAndTheSignOfVar) {
    const struct {
        const char* angle;
        const char* pf;
        const char* watts;
        const char* var;
    } rows[] = {
        {"0", "1.00 LAG", "553 W", "0 VAR"},
        {"300", "0.87 LEAD", "479 W", "-276 VAR"},
        {"-300", "0.87 LAG", "479 W", "276 VAR"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.angle);
        const MeterDisplay d =
            DecodeMeterData(TocVariant(), reply({{0, "263"}, {4, "500"}, {8, row.angle}}), {});
        // Apparent power does not depend on the angle, so it is the same for each row. Watts and
        // VAR come from the unrounded figure: half of the displayed 553 would round to 277, not
        // 276.
        EXPECT_EQ(d.labels[9], QStringLiteral("553 VA"));
        EXPECT_EQ(d.labels[8], QString::fromLatin1(row.pf));
        EXPECT_EQ(d.labels[10], QString::fromLatin1(row.watts));
        EXPECT_EQ(d.labels[11], QString::fromLatin1(row.var));
    }
}

// The flag is given with an extra leading space, which the decoder must tolerate. Blanked labels
// are a bare "0" without a unit, unlike a measured zero such as "0 V".
TEST(MeterDecode, blankingFlagShowsZerosButKeepsTheLamps) {
    const MeterDisplay d =
        DecodeMeterData(TocVariant(), reply({{0, "263"}, {12, " 1"}, {13, "257"}}), {});
    EXPECT_FALSE(d.valuesEnabled);
    for (const QString& label : d.labels)
        EXPECT_EQ(label, QStringLiteral("0"));
    // Must stop the test here if the lamps are absent, because the next line dereferences the
    // optional. 257 is 256 + 1, so bit 0 of field 13 lights timing[0].
    ASSERT_TRUE(d.lamps);
    EXPECT_TRUE(d.lamps->timing[0]);
}

// Fields 1 and 2 carry the same 263 as field 0, so their zeros can come only from the single-phase
// input, the last of the four.
TEST(MeterDecode, singlePhaseLeavesBcAndCaAtZero) {
    const MeterDisplay d =
        DecodeMeterData(TocVariant(), reply({{0, "263"}, {1, "263"}, {2, "263"}}), {1, 1, 5, true});
    EXPECT_FALSE(d.phasesBCEnabled);
    EXPECT_EQ(d.labels[0], QStringLiteral("120 V"));
    EXPECT_EQ(d.labels[1], QStringLiteral("0"));
    EXPECT_EQ(d.labels[2], QStringLiteral("0"));
}

// An empty result means the lamps keep their state, which differs from two words of zeros, which
// turn them all off. One unreadable word discards both: "3 4" in field 14 gives no result although
// field 13 reads as 0.
TEST(MeterLamps, statusWordsLightTheirBitsOrLeaveTheLampsAlone) {
    using Bits = std::array<bool, kLampCount>;
    // The braces set each element to false; without them the array would hold indeterminate
    // values.
    const Bits none{};
    Bits recAndOv{};
    // Bits 0 and 8 are the pattern of 257, used below for either word to show that field 13 fills
    // the first array and field 14 the second.
    recAndOv[0] = recAndOv[8] = true;
    Bits all;
    all.fill(true);
    // Words are read as signed 16-bit numbers after rounding: 256.4 becomes 256 and lights bit 8
    // alone, and -1 sets every bit. 65024 is refused for its range, not for having only the
    // ignored bits 9 to 15 set, as 512 with 1024 is accepted and lights nothing.
    const struct {
        QString reply;
        std::optional<StatusLamps> lamps;
    } rows[] = {
        {reply({{13, "257"}}), StatusLamps{recAndOv, none}},
        {reply({{14, "257"}}), StatusLamps{none, recAndOv}},
        {reply({{13, "65024"}}), std::nullopt},        // beyond 16 bits
        {reply({{13, "-1"}}), StatusLamps{all, none}}, // all sixteen bits set
        {reply({{13, "256.4"}}),
         StatusLamps{{false, false, false, false, false, false, false, false, true}, none}},
        {reply({{13, "512"}, {14, "1024"}}), StatusLamps{none, none}}, // bits 9 to 15 ignored
        {reply({{13, ""}}), std::nullopt},
        {reply({{13, "x1"}}), std::nullopt},
        {reply({{14, "3 4"}}), std::nullopt},
        {reply({}, 13), std::nullopt}, // the ground-fault relay's reply without status words
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply.toStdString());
        EXPECT_EQ(UpdateStatusLamps(row.reply), row.lamps);
    }
}

// The 5 in the second reply tells the middle field from its neighbours, which are both 1.
TEST(MeterConfig, ctRatingIsTheFieldAfterTheFirstComma) {
    EXPECT_EQ(ctRatingOf(QStringLiteral("CFG = 1, 1, 1\r")), 1);
    EXPECT_EQ(ctRatingOf(QStringLiteral("\r\nCFG = 1, 5, 1\r")), 5);
    // Without a comma there is no such field and the result is 0, so a caller can tell a missing
    // rating from the 1 and 5 read above.
    EXPECT_EQ(ctRatingOf(QString()), 0);
    EXPECT_EQ(ctRatingOf(QStringLiteral("\rKX7TLN PROGRAMMING UTILITY TERMINATED\r")), 0);
}

} // namespace
