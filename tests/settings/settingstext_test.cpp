/*
 * Exercises the settings text, the record of control values and the conversion both ways.
 * LoadDefaultSettings or StoreReplyLines fills the text's thirteen lines, DecodeSettings turns
 * them into selected indexes and field texts in a record, and EncodeElement writes one element of
 * the record back as a command line. Fixture holds one text and one record, and a value that a
 * decode leaves alone stays as the decode before set it. Many tests therefore load and decode the
 * defaults first. The two variants differ in entry 5.
 */
#include "settings/numbers.h"
#include "settings/settingstext.h"

#include <gtest/gtest.h>

#include <random>

using namespace kx7;

namespace {

const QString CR = QStringLiteral("\r");
const QString LF = QStringLiteral("\n");

// A control and what it should show: a group's selected index or a field's text.
struct Expect {
    const char* control;
    const char* text; // nullptr for a group
    // Stays -1 for a field. expectRecord goes by text, not by this, to tell the two kinds apart,
    // so a group must leave text null.
    int index = -1;
};

Expect field(const char* c, const char* t) {
    return {c, t, -1};
}
Expect grp(const char* c, int i) {
    return {c, nullptr, i};
}

void expectRecord(const SettingsRecord& r, const std::vector<Expect>& expected, const char* where) {
    for (const Expect& e : expected) {
        const QString name = QString::fromLatin1(e.control);
        if (e.text)
            EXPECT_EQ(r.fieldText(name), QString::fromLatin1(e.text)) << where << ": " << e.control;
        else
            EXPECT_EQ(r.selectedIndex(name), e.index) << where << ": " << e.control;
    }
}

// Holds what both variants share; the controls of entry 5 come from Build. Texts are in display
// units: 610 in the OF line shows as 61, 20 in REACTI as .2 and the last 2 in SYNC as .2.
std::vector<Expect> commonDefaults() {
    return {
        grp("opOVTripEnabled", 1),
        field("txtOVTripLevel", "140"),
        field("txtOVResetLevel", "130"),
        field("txtOVTimeDelay", "0"),
        grp("opUVTripEnabled", 1),
        field("txtUVTripLevel", "100"),
        field("txtUVResetLevel", "110"),
        field("txtUVTimeDelay", "0"),
        grp("opOFTripEnabled", 1),
        field("txtOFTripLevel", "61"),
        field("txtOFResetLevel", "60.5"),
        field("txtOFTimeDelay", "0"),
        grp("opUF1TripEnabled", 1),
        field("txtUF1TripLevel", "59"),
        field("txtUF1ResetLevel", "59.5"),
        field("txtUF1TimeDelay", "0"),
        grp("opUF2TripEnabled", 1),
        field("txtUF2TripLevel", "58"),
        field("txtUF2ResetLevel", "58.5"),
        field("txtUF2TimeDelay", "0"),
        grp("opPHBALTripEnabled", 0),
        field("txtPHBALTripLevel", "10"),
        field("txtPHBALResetLevel", "5"),
        field("txtPHBALTimeDelay", "1"),
        grp("opREVPWRTripEnabled", 0),
        field("txtREVPWRTripLevel", "100"),
        field("txtREVPWRResetLevel", "50"),
        field("txtREVPWRTimeDelay", "0"),
        grp("opREACTITripEnabled", 0),
        field("txtREACTITripLevel", ".2"),
        field("txtREACTIResetLevel", ".15"),
        field("txtREACTITimeDelay", "0"),
        grp("opSYNCTripEnabled", 0),
        grp("opSYNCGenerator", 1),
        field("txtSYNCDeltaVoltage", "1"),
        field("txtSYNCPhaseDelta", "2"),
        grp("opSYNCTimeFreq", 1),
        field("txtSYNCSlipFrequency", ".1"),
        field("txtSYNCTimeDelay", ".2"),
        grp("opDBUSTripEnabled", 0),
        field("txtDBUSVolts", "10"),
        grp("opCFGAutoReset", 1),
        grp("opCFGCT", 1),
        grp("opCFGGVS", 0),
    };
}

// Indexed by element, so the order must follow the element table. The null at position 5 keeps the
// place of the element that differs by variant; the test takes Build::line5 there instead.
const char* const kCommonCommandLines[] = {
    "OV = 1, 140, 130, 0",        "UV = 1, 100, 110, 0",    "OF = 1, 610, 605, 0",
    "UF1 = 1, 590, 595, 0",       "UF2 = 1, 580, 585, 0",   nullptr,
    "PHBAL = 0, 10, 5, 1",        "REVPWR = 0, 100, 50, 0", "REACTI = 0, 20, 15, 0",
    "SYNC = 0, 1, 1, 2, 1, 1, 2", "DBUS = 0, 10",           "CFG = 1, 5, 1",
};

struct Build {
    const Variant* variant;
    std::vector<Expect> element5;
    const char* line5;
};

// Levels are in hundredths, so 25 shows as .25 and 100 as 1. The dial is in tenths, 10 showing as
// 1, while the curve 17 is shown unscaled.
std::vector<Build> builds() {
    return {
        {&TocVariant(),
         {grp("opTOCTripEnabled", 1), field("txtTOCTripLevel", "1"),
          field("txtTOCResetLevel", ".9"), field("txtTOCTimeDial", "1"),
          field("txtTOCTimeCurve", "17"), field("txtTOCVoltRestraint", "0")},
         "OC = 1, 100, 90, 10, 17, 0"},
        {&NgfVariant(),
         {grp("opNGFTripEnabled", 1), field("txtNGFTripLevel", ".25"),
          field("txtNGFResetLevel", ".2"), field("txtNGFTimeDelay", "0")},
         "NGF = 1, 25, 20, 0"},
    };
}

// Keeps a text and a record together for one test. The record carries over from one decode to the
// next, which lets a test see whether a value was overwritten or left alone.
struct Fixture {
    explicit Fixture(const Variant& v) : settings(v) {}
    SettingsText settings;
    MemoryRecord record;

    void decode(int index, const QString& line) {
        settings.SettingsLines[std::size_t(index)] = line;
        // Decodes all entries, not only the changed one, so the other elements are set again from
        // their own lines.
        DecodeSettings(settings, record);
    }
    QString encode(int index) {
        // Replaces the entry's old text, so a line that decode stored there is gone afterwards.
        EncodeElement(settings, index, record);
        return settings.SettingsLines[std::size_t(index)];
    }
};

} // namespace

TEST(ElementTable, listsThirteenKeywordsWithTheBuildsCurrentElement) {
    EXPECT_EQ(ElementKeywords(TocVariant()).join(u','),
              QStringLiteral("OV,UV,OF,UF1,UF2,OC,PHBAL,REVPWR,REACTI,SYNC,DBUS,CFG,V"));
    EXPECT_EQ(ElementKeywords(NgfVariant()).at(Element5), QStringLiteral("NGF"));
    // Counts text fields, not option groups. The variants share 29: three in each of the eight
    // trip elements outside entry 5 (24), four in SYNC and one in DBUS. Entry 5 adds five for OC,
    // giving 34, or three for NGF, giving 32.
    EXPECT_EQ(valueFields(TocVariant()).size(), 34);
    EXPECT_EQ(valueFields(NgfVariant()).size(), 32);
}

TEST(Defaults, decodeToTheDefaultRecordAndEncodeToTheDefaultCommandLines) {
    for (const Build& b : builds()) {
        Fixture f(*b.variant);
        LoadDefaultSettings(f.settings);
        EXPECT_TRUE(f.settings.SettingsLines[V].isEmpty());
        // The key of this default line differs by variant, yet both decode to the same CFG
        // controls, because decoding takes the line from its entry and does not need the key to
        // match.
        EXPECT_EQ(f.settings.SettingsLines[CFG],
                  b.variant->isToc() ? QStringLiteral("cfc=1,5,1") : QStringLiteral("cfg=1,5,1"));
        DecodeSettings(f.settings, f.record);
        // This string must stay in scope while name is used, because name points into it.
        const std::string program = b.variant->programName.toStdString();
        const char* name = program.c_str();
        expectRecord(f.record, commonDefaults(), name);
        expectRecord(f.record, b.element5, name);
        for (int i = 0; i < kSettableElements; ++i) {
            const char* expected = i == Element5 ? b.line5 : kCommonCommandLines[i];
            EXPECT_EQ(f.encode(i), QString::fromLatin1(expected)) << name << " line " << i;
        }
    }
}

TEST(NthField, cutsFieldsAndGivesEmptyBeyondTheLast) {
    struct Case {
        const char* text;
        char sep;
        int n;
        const char* expected;
    };
    // Fields count from 0. A field ends at the next separator, so a=b=c gives b and not b=c. Empty
    // fields keep their place, as in a,,b, and a number beyond the last field or below 0 gives
    // empty text.
    const Case cases[] = {
        {"ov=1,140", '=', 1, "1,140"},
        {"ov=1,140", '=', 0, "ov"},
        {"a=b=c", '=', 1, "b"},
        {"1,5,1", ',', 2, "1"},
        {"1,5,1", ',', 3, ""},
        {"1,5", ',', 2, ""},
        {"0,10", ',', 2, ""},
        {"", ',', 0, ""},
        {"", ',', 4, ""},
        {"a,,b", ',', 1, ""},
        {"a,b,", ',', 2, ""},
        {"abc", ',', 0, "abc"},
        {"x", ',', -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NthField(QString::fromLatin1(c.text), QChar::fromLatin1(c.sep), c.n),
                  QString::fromLatin1(c.expected))
            << c.text << " field " << c.n;
}

TEST(DecodeSettings, shortLineDoesNotRepeatItsLastField) {
    Fixture f(TocVariant());
    LoadDefaultSettings(f.settings);
    DecodeSettings(f.settings, f.record);
    // The defaults have put 5 and 1 in the last two boxes, so the 0 expected in each shows that a
    // missing value is written as zero. Neither the old text nor the line's last field, 5, may
    // stand in for it.
    f.decode(PHBAL, QStringLiteral("PHBAL = 1,5"));
    EXPECT_EQ(f.record.fieldText(QStringLiteral("txtPHBALTripLevel")), QStringLiteral("5"));
    EXPECT_EQ(f.record.fieldText(QStringLiteral("txtPHBALResetLevel")), QStringLiteral("0"));
    EXPECT_EQ(f.record.fieldText(QStringLiteral("txtPHBALTimeDelay")), QStringLiteral("0"));
}

TEST(DecodeSettings, handlesTheFormsAndOddValuesOfRelayLines) {
    struct Case {
        const Variant* variant;
        int index;
        const char* line;
        std::vector<Expect> expected;
    };
    // Integer fields round halves to even before scaling: 605.5 becomes 606 and shows as 60.6. In
    // CFG a second value of 1 selects index 0 and the others tried here index 1; a third value of
    // 1 selects 0, 3 selects 1 and the others, even an empty one, 2. An empty line clears enables
    // and number boxes to 0, whereas a value out of range changes nothing.
    const std::vector<Case> cases = {
        {&TocVariant(),
         OF,
         "of=1,610,605,0",
         {grp("opOFTripEnabled", 1), field("txtOFTripLevel", "61"),
          field("txtOFResetLevel", "60.5")}},
        {&TocVariant(),
         OF,
         "OF = 1, 610, 605, 0",
         {grp("opOFTripEnabled", 1), field("txtOFTripLevel", "61"),
          field("txtOFResetLevel", "60.5"), field("txtOFTimeDelay", "0")}},
        {&TocVariant(),
         OF,
         "\nOF = 0, 605.5, 600, 3",
         {grp("opOFTripEnabled", 0), field("txtOFTripLevel", "60.6"),
          field("txtOFTimeDelay", "3")}},
        {&TocVariant(),
         OV,
         "OV = 1, 140.5, 141.5, 0",
         {field("txtOVTripLevel", "140"), field("txtOVResetLevel", "142")}},
        {&NgfVariant(),
         CFG,
         "cfc=1,5,1",
         {grp("opCFGAutoReset", 1), grp("opCFGCT", 1), grp("opCFGGVS", 0)}},
        {&NgfVariant(),
         CFG,
         "CFG = 0, 1, 3",
         {grp("opCFGAutoReset", 0), grp("opCFGCT", 0), grp("opCFGGVS", 1)}},
        {&TocVariant(), CFG, "CFG = 1, 0, 2", {grp("opCFGCT", 1), grp("opCFGGVS", 2)}},
        {&TocVariant(), CFG, "CFG = 1, 2, 0", {grp("opCFGCT", 1), grp("opCFGGVS", 2)}},
        {&TocVariant(), CFG, "CFG = 1, 1, 4", {grp("opCFGCT", 0), grp("opCFGGVS", 2)}},
        {&TocVariant(), CFG, "", {grp("opCFGAutoReset", 0), grp("opCFGCT", 1), grp("opCFGGVS", 2)}},
        {&TocVariant(),
         UV,
         "",
         {grp("opUVTripEnabled", 0), field("txtUVTripLevel", "0"), field("txtUVResetLevel", "0"),
          field("txtUVTimeDelay", "0")}},
        {&TocVariant(),
         SYNC,
         "",
         {grp("opSYNCTripEnabled", 0), grp("opSYNCGenerator", 0), grp("opSYNCTimeFreq", 0),
          field("txtSYNCSlipFrequency", "0")}},
        // An enable value of 2 leaves the selection; the values are still written.
        {&TocVariant(),
         OV,
         "OV = 2, 150, 120, 5",
         {grp("opOVTripEnabled", 1), field("txtOVTripLevel", "150"), field("txtOVTimeDelay", "5")}},
        // A value beyond 16 bits leaves that box alone and decoding goes on.
        {&TocVariant(),
         OV,
         "OV = 0, 40000, 120, 5",
         {grp("opOVTripEnabled", 0), field("txtOVTripLevel", "140"),
          field("txtOVResetLevel", "120")}},
        // So does a number too large to hold, in an integer field or a decimal one.
        {&TocVariant(),
         OV,
         "OV = 1e400, 150, 1e400, 0",
         {grp("opOVTripEnabled", 1), field("txtOVTripLevel", "150"),
          field("txtOVResetLevel", "130"), field("txtOVTimeDelay", "0")}},
        {&NgfVariant(),
         SYNC,
         "SYNC = 1, 0, 1e400, -1e999, 0, 1e309, 5",
         {grp("opSYNCTripEnabled", 1), field("txtSYNCDeltaVoltage", "1"),
          field("txtSYNCPhaseDelta", "2"), field("txtSYNCSlipFrequency", ".1"),
          field("txtSYNCTimeDelay", ".5")}},
        {&TocVariant(),
         DBUS,
         "DBUS = 1, 9e999",
         {grp("opDBUSTripEnabled", 1), field("txtDBUSVolts", "10")}},
        {&TocVariant(),
         DBUS,
         "dbus=0,10\rSYNC = 1, 0, 9, 9, 0, 9, 9",
         {grp("opDBUSTripEnabled", 0), field("txtDBUSVolts", "10")}},
        {&TocVariant(),
         SYNC,
         "sync=1,0,2.5,3,0,15,5",
         {grp("opSYNCTripEnabled", 1), grp("opSYNCGenerator", 0),
          field("txtSYNCDeltaVoltage", "2.5"), field("txtSYNCPhaseDelta", "3"),
          grp("opSYNCTimeFreq", 0), field("txtSYNCSlipFrequency", "1.5"),
          field("txtSYNCTimeDelay", ".5")}},
        {&NgfVariant(),
         Element5,
         "NGF = 1, 60, 40, 15",
         {field("txtNGFTripLevel", ".6"), field("txtNGFResetLevel", ".4"),
          field("txtNGFTimeDelay", "1.5")}},
        {&TocVariant(),
         Element5,
         "OC = 0, 999, 2, 99, 3, 70",
         {grp("opTOCTripEnabled", 0), field("txtTOCTripLevel", "9.99"),
          field("txtTOCResetLevel", ".02"), field("txtTOCTimeDial", "9.9"),
          field("txtTOCTimeCurve", "3"), field("txtTOCVoltRestraint", "70")}},
        {&TocVariant(), REACTI, "reacti=0,32767,15,0", {field("txtREACTITripLevel", "327.67")}},
    };
    for (const Case& c : cases) {
        Fixture f(*c.variant);
        // The defaults go in first so that an untouched control can be recognised: after OV = 0,
        // 40000, 120, 5 the trip level still shows 140, while the enable and the reset level have
        // changed.
        LoadDefaultSettings(f.settings);
        DecodeSettings(f.settings, f.record);
        f.decode(c.index, QString::fromLatin1(c.line));
        expectRecord(f.record, c.expected, c.line);
    }
}

TEST(DecodeSettings, showsTheVersionLineOnlyInABetaBuild) {
    Fixture f(TocVariant());
    LoadDefaultSettings(f.settings);
    // The version is shown in upper case with everything after the first equals sign, so the
    // second one stays part of it. Field 1 from NthField would end before it.
    f.settings.SettingsLines[V] = QStringLiteral("\nv = kx7 2.1=b");
    DecodeSettings(f.settings, f.record, false);
    EXPECT_TRUE(f.record.softwareVersion().isEmpty());
    DecodeSettings(f.settings, f.record, true);
    EXPECT_EQ(f.record.softwareVersion(), QStringLiteral("Software Version:  KX7 2.1=B"));
}

TEST(StoreReplyLines, sortsLinesByKeywordContainedInTheirKey) {
    Fixture f(TocVariant());
    LoadDefaultSettings(f.settings);
    // The reply is cut at CR only, so the LF stays in front of the next line. Blank pieces name no
    // keyword and change nothing. The V line has to follow REVPWR, whose key also contains a V and
    // fills entry V until the version line replaces it.
    const QString reply = QStringLiteral("\r\nov = 1, 150, 140, 2\r\nREVPWR = 1, 60, 55, 3\r\n\r\n"
                                         "UF1 = 0, 570, 575, 1\r\nV = KX7 REV 2.10\r\n");
    StoreReplyLines(f.settings, reply);
    const auto& lines = f.settings.SettingsLines;
    EXPECT_EQ(lines[OV], QStringLiteral("\nov = 1, 150, 140, 2"));
    EXPECT_EQ(lines[REVPWR], QStringLiteral("\nREVPWR = 1, 60, 55, 3"));
    EXPECT_EQ(lines[UF1], QStringLiteral("\nUF1 = 0, 570, 575, 1"));
    EXPECT_EQ(lines[V], QStringLiteral("\nV = KX7 REV 2.10"));
    EXPECT_EQ(lines[UV], QStringLiteral("uv=1,100,110,0")); // not named: kept
    DecodeSettings(f.settings, f.record);
    EXPECT_EQ(f.record.fieldText(QStringLiteral("txtOVTripLevel")), QStringLiteral("150"));
    EXPECT_EQ(f.record.fieldText(QStringLiteral("txtUF1TripLevel")), QStringLiteral("57"));
}

TEST(StoreReplyLines, fillsEveryEntryAKeyContainsAndStopsAfterThirteenLines) {
    Fixture f(TocVariant());
    // A keyword may occur anywhere in the key, so one line can fill several entries: REVPWR
    // contains both REVPWR and V.
    StoreReplyLines(f.settings, QStringLiteral("REVPWR = 1, 60, 55, 3\r"));
    EXPECT_EQ(f.settings.SettingsLines[REVPWR], QStringLiteral("REVPWR = 1, 60, 55, 3"));
    EXPECT_EQ(f.settings.SettingsLines[V], QStringLiteral("REVPWR = 1, 60, 55, 3"));

    QString reply;
    // Thirteen lines without a keyword use up the limit, which counts lines looked at and not
    // lines stored. The DBUS line comes fourteenth and is ignored.
    for (int i = 0; i < 13; ++i)
        reply += QStringLiteral("X%1 = 0\r").arg(i);
    reply += QStringLiteral("DBUS = 1, 99\r");
    StoreReplyLines(f.settings, reply);
    EXPECT_TRUE(f.settings.SettingsLines[DBUS].isEmpty());
}

TEST(EncodeElement, writesHeldTextScaledNumbersAndLeavesEntryTwelve) {
    Fixture f(TocVariant());
    LoadDefaultSettings(f.settings);
    DecodeSettings(f.settings, f.record);

    f.record.setFieldText(QStringLiteral("txtOFTripLevel"), QStringLiteral("60.55"));
    // Scaled fields are calculated: 60.55 times 10 gives 605.5, which is not rounded to a whole
    // number. An empty box counts as 0 there, while an unscaled field such as the OV level copies
    // its text and leaves the value empty.
    EXPECT_EQ(f.encode(OF), QStringLiteral("OF = 1, 605.5, 605, 0"));
    f.record.setFieldText(QStringLiteral("txtOFTripLevel"), QString());
    EXPECT_EQ(f.encode(OF), QStringLiteral("OF = 1, 0, 605, 0"));
    f.record.setFieldText(QStringLiteral("txtOVTripLevel"), QString());
    EXPECT_EQ(f.encode(OV), QStringLiteral("OV = 1, , 130, 0"));
    f.record.setFieldText(QStringLiteral("txtOVTripLevel"), QStringLiteral(" 1,5"));
    EXPECT_EQ(f.encode(OV), QStringLiteral("OV = 1,  1,5, 130, 0")); // as held, unchecked
    f.record.setFieldText(QStringLiteral("txtTOCResetLevel"), QStringLiteral("0.9"));
    EXPECT_EQ(f.encode(Element5), QStringLiteral("OC = 1, 100, 90, 10, 17, 0"));

    f.settings.SettingsLines[PHBAL].clear();
    // The line is built from the record, so it does not matter that the entry was cleared.
    EXPECT_EQ(f.encode(PHBAL), QStringLiteral("PHBAL = 0, 10, 5, 1"));

    f.settings.SettingsLines[V] = QStringLiteral("V = 1");
    // V has no command line to encode, and 13 and -1 lie outside the table. These calls must be
    // ignored and leave the version line as it is.
    EncodeElement(f.settings, V, f.record);
    EncodeElement(f.settings, 13, f.record);
    EncodeElement(f.settings, -1, f.record);
    EXPECT_EQ(f.settings.SettingsLines[V], QStringLiteral("V = 1"));

    MemoryRecord blank; // nothing selected: enables give 1, CFG gives 1, 5, 4
    EXPECT_EQ(commandLine(TocVariant(), CFG, blank), QStringLiteral("CFG = 1, 5, 4"));
    // A box that was never filled gives an empty value, so the line ends after the separator.
    EXPECT_EQ(commandLine(TocVariant(), DBUS, blank), QStringLiteral("DBUS = 1, "));
}

// Whole relay values in range survive decode then encode, in both builds.
TEST(RoundTrip, wholeRelayValuesComeBackUnchanged) {
    // The fixed seed repeats the same draws on each run with the same library, so a failing line
    // can be met again.
    std::mt19937 random(20261213);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (const Variant* variant : allVariants()) {
        const auto& table = elementTable(*variant);
        for (int round = 0; round < 3000; ++round) {
            // Both bounds of pick are included, so the upper one is reduced by one; this also
            // keeps V out of the draw.
            const int index = pick(0, kSettableElements - 1);
            const ElementDef& element = table[std::size_t(index)];
            QStringList values;
            for (const RelayField& field : element.fields) {
                // Draws only values that survive both directions. An enable of 2 would leave the
                // selection alone, and a third CFG value of 2 would select index 2 and come back
                // as 4.
                switch (field.form) {
                case FieldForm::GroupIndex:
                    values << QString::number(pick(0, 1));
                    break;
                case FieldForm::CtCode:
                    values << (pick(0, 1) ? QStringLiteral("5") : QStringLiteral("1"));
                    break;
                case FieldForm::GvsCode:
                    values << QString::number(std::array{1, 3, 4}[std::size_t(pick(0, 2))]);
                    break;
                default:
                    // 32767 is the largest value that fits 16 bits. In a field of hundredths it is
                    // held as the text 327.67, which must give 32767 again when encoded.
                    values << QString::number(pick(0, 32767));
                    break;
                }
            }
            const QString line =
                element.keyword + QStringLiteral(" = ") + values.join(QStringLiteral(", "));
            Fixture f(*variant);
            // About half of the lines go in compact and in lower case, as the defaults are
            // written, and must still come out in command form.
            f.decode(index, pick(0, 1) ? line : line.toLower().remove(u' '));
            ASSERT_EQ(f.encode(index), line) << variant->programName.toStdString();
        }
    }
}
