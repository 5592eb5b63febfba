/*
 * Compares two settings texts field by field, for both variants. A typical test writes the
 * defaults as command lines with defaultFile, changes one line, sorts both lists into settings
 * texts with fromFile and passes them to compareSettings. The result is checked as the joined
 * display text of its differing fields, so an extra or missing difference fails the same check as
 * a wrong value. The side passed first is shown left of the bar. An element held by one side only
 * counts as absent, not as different.
 */
#include "settings/comparison.h"
#include "settings/settingsfile.h"

#include <gtest/gtest.h>

using namespace kx7;

namespace {

// A settings text as File > Open leaves it: the lines sorted in by their keys, nothing else.
SettingsText fromFile(const Variant& variant, const QStringList& lines) {
    // The entries start out empty, so an element whose key is not among the lines stays absent
    // from the comparison.
    SettingsText settings(variant);
    StoreFileLines(settings, lines);
    return settings;
}

// Decodes the compact defaults into a record and writes them out again, which turns uv=1,100,110,0
// into UV = 1, 100, 110, 0. A line's position in the list equals its element's index; tests that
// remove or replace lines by index rely on this.
QStringList defaultFile(const Variant& variant) {
    SettingsText settings(variant);
    LoadDefaultSettings(settings);
    MemoryRecord record;
    DecodeSettings(settings, record);
    QStringList lines;
    for (int i = 0; i < kSettableElements; ++i)
        lines << commandLine(variant, i, record);
    return lines;
}

// The file with one element's line replaced (the element named by the line's key).
QStringList withLine(const Variant& variant, QStringList lines, const QString& line) {
    // A key the variant does not know gives a negative entry; the first line is then replaced by
    // itself, so the list comes back unchanged.
    const int entry = fileLineEntry(variant, line.section(u'=', 0, 0).trimmed());
    lines.replace(entry < 0 ? 0 : entry, entry < 0 ? lines.at(0) : line);
    return lines;
}

QString differingTexts(const SettingsComparison& c) {
    QStringList texts;
    for (const ComparedField* f : c.differences())
        texts << comparedFieldText(*f);
    return texts.join(u'\n');
}

TEST(Comparison, identicalSettingsHaveNoDifferenceInEitherBuild) {
    for (const Variant* v : allVariants()) {
        // The compact defaults against their command form: other text, the same values.
        SettingsText defaults(*v);
        LoadDefaultSettings(defaults);
        const auto c = compareSettings(defaults, fromFile(*v, defaultFile(*v)));
        EXPECT_EQ(c.differenceCount(), 0) << differingTexts(c).toStdString();
        EXPECT_EQ(differenceCountText(c.differenceCount()), "No differences");
        // An absent field does not count as a difference, so a count of zero would also pass if
        // fields were missing. Both sides must therefore hold a value.
        for (const ComparedField& f : c.fields)
            EXPECT_TRUE(f.first && f.second) << f.name.toStdString();
    }
}

TEST(Comparison, oneDifferingFieldIsNamedInTheEditorsTerms) {
    struct Case {
        const char* line; // replaces its element's default line on the second side
        const char* text; // the one differing field
    };
    // Numbers in a line are scaled per field: 615 reads as 61.5 Hz (tenths), 25 as .25 A
    // (hundredths). A value without a valid meaning, such as an enable of 2 or 99999, which is
    // beyond 16 bits, must still be reported, with the raw number and a mark.
    const std::vector<Case> cases = {
        {"OV = 1, 150, 130, 0", "Over Voltage Trip Level: 140 V | 150 V"},
        {"OF = 1, 615, 605, 0", "Over Frequency Trip Level: 61 Hz | 61.5 Hz"},
        {"PHBAL = 1, 10, 5, 1", "Phase Balance Function Enabled: Disabled | Enabled"},
        {"CFG = 1, 1, 1", "Config CT Rating: 5 Amp CT | 1 Amp CT"},
        {"SYNC = 0, 1, 1, 2, 1, 15, 2", "Sync Slip Frequency: .1 Hz | 1.5 Hz"},
        {"REACTI = 0, 25, 15, 0", "Reactive Current Trip Level: .2 A | .25 A"},
        {"PHBAL = 2, 10, 5, 1", "Phase Balance Function Enabled: Disabled | 2 (not valid)"},
        {"OV = 1, 99999, 130, 0", "Over Voltage Trip Level: 140 V | 99999 (not valid)"},
    };
    const QStringList defaults = defaultFile(TocVariant());
    for (const Case& c : cases) {
        const QStringList changed = withLine(TocVariant(), defaults, QString::fromLatin1(c.line));
        const auto comparison =
            compareSettings(fromFile(TocVariant(), defaults), fromFile(TocVariant(), changed));
        EXPECT_EQ(differingTexts(comparison), QString::fromUtf8(c.text)) << c.line;
        EXPECT_EQ(differenceCountText(comparison.differenceCount()), "1 difference");
    }
}

TEST(Comparison, anElementAbsentOnOneSideIsNoDifference) {
    QStringList withoutSync = defaultFile(TocVariant());
    // SYNC comes after OV, so removing its line first leaves OV at position 0 for the next step.
    // The changed OV line shows that the remaining elements are still compared.
    withoutSync.removeAt(SYNC);
    withoutSync.replace(0, QStringLiteral("OV = 1, 150, 130, 0"));
    const auto c = compareSettings(fromFile(TocVariant(), defaultFile(TocVariant())),
                                   fromFile(TocVariant(), withoutSync));
    EXPECT_EQ(differingTexts(c), "Over Voltage Trip Level: 140 V | 150 V");
    int absent = 0;
    for (const ComparedField& f : c.fields) {
        if (f.element != SYNC)
            continue;
        ++absent;
        EXPECT_TRUE(f.first.has_value());
        EXPECT_FALSE(f.second.has_value());
        EXPECT_FALSE(f.differs);
    }
    EXPECT_EQ(absent, 7); // every SYNC field is shown, as absent
    const auto delta = std::find_if(c.fields.begin(), c.fields.end(), [](const ComparedField& f) {
        return f.control == u"txtSYNCDeltaVoltage";
    });
    ASSERT_NE(delta, c.fields.end());
    EXPECT_EQ(comparedFieldText(*delta), "Sync Delta Voltage: 1 V | absent");
}

TEST(Comparison, elementFiveInEachBuildsOwnTerms) {
    struct Case {
        const Variant* variant;
        const char* line;
        QStringList texts;
    };
    // A trip level of 150 hundredths gives 1.5 A and a dial of 25 tenths gives 2.5; the 90 equals
    // the default and is not listed. In the last case withLine finds no entry for OC, so both
    // sides hold the defaults and the expected text is empty.
    const std::vector<Case> cases = {
        {&TocVariant(),
         "OC = 1, 150, 90, 25, 12, 0",
         {"Time Over Current Trip Level: 1 A | 1.5 A", "Time Over Current Time Dial: 1 | 2.5",
          "Time Over Current Time Curve: 17 | 12"}},
        {&NgfVariant(),
         "NGF = 1, 30, 20, 15",
         {"Neutral Ground Fault Trip Level: .25 A | .3 A",
          "Neutral Ground Fault Time Delay: 0 s | 1.5 s"}},
        // The other build's key names nothing in this build.
        {&NgfVariant(), "OC = 1, 150, 90, 25, 12, 0", {}},
    };
    for (const Case& c : cases) {
        const QStringList defaults = defaultFile(*c.variant);
        const QStringList changed = withLine(*c.variant, defaults, QString::fromLatin1(c.line));
        const auto comparison =
            compareSettings(fromFile(*c.variant, defaults), fromFile(*c.variant, changed));
        EXPECT_EQ(differingTexts(comparison), c.texts.join(u'\n')) << c.line;
    }
}

TEST(Comparison, aFileWithItsLinesInAnotherOrderIsTheSame) {
    QStringList reordered = defaultFile(NgfVariant());
    std::reverse(reordered.begin(), reordered.end());
    reordered.replace(3, QStringLiteral("  UF2 =1,580,585,0")); // blanks and compact form too
    const auto c = compareSettings(fromFile(NgfVariant(), defaultFile(NgfVariant())),
                                   fromFile(NgfVariant(), reordered));
    EXPECT_EQ(c.differenceCount(), 0) << differingTexts(c).toStdString();
}

TEST(Comparison, relayReplyLinesCompareWithFileLines) {
    // Reply form: lines split at CR keep the LF in front, and DBUS is cut at its CR.
    SettingsText relay(TocVariant());
    // The reply names only three settable elements. The others stay empty on the relay side and
    // give no difference, which leaves UV: 95 against the default 100.
    StoreReplyLines(relay, QStringLiteral("OV = 1, 140, 130, 0\r\nUV = 1, 95, 110, 0\r\n"
                                          "DBUS = 0, 10\r\nV = KX7TLN 4.10\r"));
    const auto c = compareSettings(relay, fromFile(TocVariant(), defaultFile(TocVariant())));
    EXPECT_EQ(differingTexts(c), "Under Voltage Trip Level: 95 V | 100 V");
}

TEST(Comparison, savedTextMarksTheDifferingLines) {
    QStringList changed = defaultFile(TocVariant());
    changed.replace(1, QStringLiteral("UV = 1, 95, 110, 0"));
    const QString text =
        comparisonText(compareSettings(fromFile(TocVariant(), defaultFile(TocVariant())),
                                       fromFile(TocVariant(), changed)),
                       QStringLiteral("Editor"), QStringLiteral("Relay"));
    // The title and the count come before the fields. Equal fields are written too, with two
    // blanks where a differing one has a star and a blank.
    const QStringList lines = text.split(u'\n');
    EXPECT_EQ(lines.value(0), "Settings compared: Editor | Relay");
    EXPECT_EQ(lines.value(1), "1 difference");
    EXPECT_TRUE(lines.contains("* Under Voltage Trip Level: 100 V | 95 V"));
    EXPECT_TRUE(lines.contains("  Over Voltage Trip Level: 140 V | 140 V"));
}

} // namespace
