// The number texts, bounds and messages of the entry rules, without widgets. The tests run under
// a comma-decimal locale (see the test main).

#include "editor/entryrules.h"
#include "settings/elements.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace kx7;

namespace {

// Any letter other than 'N' selects the TOC variant, so a mistyped build letter in a case table
// runs against TOC instead of failing.
const Variant& build(char b) {
    return b == 'N' ? NgfVariant() : TocVariant();
}

// Resolves a case's box name to its rule. The two ratio boxes have accessors of their own and
// ignore the build letter; every other name is looked up in the chosen variant's rules, where the
// same box may or may not exist.
const FieldRule& rule(char b, const char* box) {
    if (QStringView(u"CTRatio") == QString::fromLatin1(box))
        return ctRatioRule();
    if (QStringView(u"PTRatio") == QString::fromLatin1(box))
        return ptRatioRule();
    const FieldRule* r = findRule(build(b), QString::fromLatin1(box));
    // findRule answers null for an unknown box. Throwing here makes a misspelt name fail the test
    // with that name as the message, instead of dereferencing null below.
    if (!r)
        throw std::runtime_error(box);
    return *r;
}

// Builds a record in which only the CT choice can be set. A negative index leaves it as
// constructed, which stands for no button being selected.
MemoryRecord recordWithCt(int ctIndex) {
    MemoryRecord record;
    if (ctIndex >= 0)
        record.selectIndex(QStringLiteral("opCFGCT"), ctIndex);
    return record;
}

} // namespace

TEST(RangeTable, hasOneRowForEveryValueFieldOfEachBuild) {
    for (const Variant* variant : allVariants()) {
        QStringList rows;
        for (const FieldRule& r : rangeTable(*variant))
            rows << r.box;
        // The list comparison covers order as well as content, so a missing, duplicated or
        // rearranged row fails.
        EXPECT_EQ(rows, valueFields(*variant)) << variant->programName.toStdString();
    }
}

TEST(RangeTable, resetRowsNameATripBoxOfTheirOwnElement) {
    for (const Variant* variant : allVariants()) {
        for (const FieldRule& r : rangeTable(*variant)) {
            if (r.ordering == Ordering::None)
                continue;
            // The lookup uses the same variant as the row, so a reset row can't lean on a trip box
            // that only the other build has. The assertion must precede the dereference below;
            // when it fails, the test ends and later rows go unchecked.
            const FieldRule* trip = findRule(*variant, r.tripBox);
            ASSERT_NE(trip, nullptr) << r.box.toStdString();
            EXPECT_EQ(trip->element, r.element) << r.box.toStdString();
            EXPECT_TRUE(r.box.endsWith(u"ResetLevel")) << r.box.toStdString();
        }
    }
}

// Index 0 and index 1 give different bounds for the same current box: txtTOCTripLevel runs from
// 0.02 to 2 at index 0 and from 0.1 to 9.99 at index 1. With nothing selected the index 1 range
// applies, as the -1 case shows. txtOVTripLevel keeps 70 to 600 even at index 0, because it isn't
// a current.
TEST(Bounds, currentRowsFollowTheCtRatingAtTheMoment) {
    struct Case {
        char build;
        const char* box;
        int ctIndex; // -1: no button selected
        double minimum, maximum;
    };
    const Case cases[] = {
        {'T', "txtTOCTripLevel", 0, 0.02, 2},       {'T', "txtTOCTripLevel", 1, 0.1, 9.99},
        {'T', "txtTOCResetLevel", -1, 0.1, 9.99},   {'N', "txtNGFResetLevel", 0, 0.04, 0.6},
        {'N', "txtNGFTripLevel", 1, 0.2, 3},        {'N', "txtREACTITripLevel", 0, 0.03, 0.5},
        {'T', "txtREACTIResetLevel", 1, 0.15, 2.5}, {'T', "txtOVTripLevel", 0, 70, 600},
    };
    for (const Case& c : cases) {
        const Bounds b = boundsFor(rule(c.build, c.box), recordWithCt(c.ctIndex));
        EXPECT_DOUBLE_EQ(b.minimum, c.minimum) << c.box << " ct " << c.ctIndex;
        EXPECT_DOUBLE_EQ(b.maximum, c.maximum) << c.box << " ct " << c.ctIndex;
    }
}

// Empty or unreadable text counts as zero before clamping, so "" becomes "35" for txtOFTripLevel
// but stays "0" where zero is allowed. The voltage restraint accepts zero beside its range, yet
// "50" still rises to "70". Normalising adds a leading zero and drops a trailing ".0", but doesn't
// round: "60.5" survives. Text with two points, such as "1.2.3", passes through as typed.
TEST(EntryPreparation, clampsIntoTheRangeThenNormalises) {
    struct Case {
        char build;
        const char* box;
        int ctIndex;
        const char* text;
        const char* prepared;
    };
    const Case cases[] = {
        {'T', "txtOFTripLevel", 1, "", "35"},
        {'T', "txtOFTripLevel", 1, "34.99", "35"},
        {'T', "txtOFTripLevel", 1, "80", "75"},
        {'T', "txtOFTripLevel", 1, "75.0", "75"},
        {'T', "txtOFTripLevel", 1, "60.5", "60.5"},
        {'T', "txtOVTripLevel", 1, "abc", "70"},
        {'T', "txtOVTimeDelay", 1, "", "0"},
        {'T', "txtTOCVoltRestraint", 1, "", "0"},
        {'T', "txtTOCVoltRestraint", 1, "0.0", "0"},
        {'T', "txtTOCVoltRestraint", 1, "50", "70"},
        {'T', "txtTOCTripLevel", 0, "5", "2"},
        {'T', "txtTOCTripLevel", 1, "5", "5"},
        {'T', "txtTOCTripLevel", 1, ".9", "0.9"},
        {'N', "txtREACTITripLevel", 0, ".5", "0.5"},
        {'N', "txtREACTITripLevel", 0, ".03", "0.03"},
        {'N', "txtREACTITripLevel", 0, ".025", "0.03"},
        {'N', "txtNGFTimeDelay", 1, ".5", "0.5"},
        {'N', "txtSYNCTimeDelay", 1, "2.0", "2"},
        {'T', "txtTOCTimeDial", 1, "1.2.3", "1.2.3"},
        {'T', "CTRatio", 1, "2500", "2000"},
        {'T', "PTRatio", 1, "", "1"},
    };
    for (const Case& c : cases) {
        const FieldRule& r = rule(c.build, c.box);
        EXPECT_EQ(
            preparedText(r, boundsFor(r, recordWithCt(c.ctIndex)), QString::fromLatin1(c.text)),
            QString::fromLatin1(c.prepared))
            << c.box << " '" << c.text << "'";
    }
}

// The number of decimals depends on the field: two for txtTOCTripLevel, one for txtOFTripLevel,
// none for txtOVTripLevel. Exact halves such as 0.125 and 12.5 rule out rounding to even, which
// would give 0.12 and 12. The case 60.55 is stricter: its nearest double lies slightly below the
// half, so formatting the binary value directly would give 60.5. Unlike preparation, "1.2.3" is
// cut to its leading number.
TEST(CommitRounding, roundsHalvesAwayFromZeroByTheCommitFormat) {
    struct Case {
        char build;
        const char* box;
        const char* text;
        const char* committed;
    };
    const Case cases[] = {
        {'T', "txtSYNCSlipFrequency", ".5", "0.5"},
        {'T', "txtSYNCSlipFrequency", ".25", "0.3"},
        {'T', "txtSYNCSlipFrequency", ".05", "0.1"},
        {'T', "txtSYNCSlipFrequency", ".04", "0"},
        {'T', "txtSYNCTimeDelay", "1.2.3", "1.2"},
        {'T', "CTRatio", "12.5", "13"},
        {'T', "PTRatio", "12.6", "13"},
        {'T', "txtOVTripLevel", "140.5", "141"},
        {'T', "txtTOCTripLevel", "0.125", "0.13"},
        {'T', "txtTOCTripLevel", "1.995", "2"},
        {'T', "txtOFTripLevel", "60.55", "60.6"},
        {'T', "txtOFTripLevel", "", "0"},
        {'N', "txtNGFTimeDelay", "0.05", "0.1"},
        {'T', "txtOVTripLevel", ".", "0"},
    };
    // No bounds are passed, so committing doesn't clamp: empty text in txtOFTripLevel gives "0"
    // although preparation would raise it to 35. The range check is a separate step.
    for (const Case& c : cases)
        EXPECT_EQ(committedText(rule(c.build, c.box), QString::fromLatin1(c.text)),
                  QString::fromLatin1(c.committed))
            << c.box << " '" << c.text << "'";
}

// Both ends of a range are inclusive: 70 and 600 pass, 69 and 601 don't. Zero is also valid for
// txtNGFTimeDelay, while the restraint's exception covers zero alone and leaves 50 rejected.
TEST(CommitTest, acceptsBothBoundsAndZeroOnlyForTheVoltageRestraint) {
    struct Case {
        char build;
        const char* box;
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {'T', "txtOVTripLevel", "70", true},     {'T', "txtOVTripLevel", "600", true},
        {'T', "txtOVTripLevel", "69", false},    {'T', "txtOVTripLevel", "601", false},
        {'T', "txtTOCVoltRestraint", "0", true}, {'T', "txtTOCVoltRestraint", "50", false},
        {'N', "txtNGFTripLevel", "0", false},    {'N', "txtNGFTimeDelay", "0", true},
        {'N', "txtREVPWRTripLevel", "0", false}, {'T', "txtSYNCSlipFrequency", "0", false},
    };
    for (const Case& c : cases) {
        const FieldRule& r = rule(c.build, c.box);
        // The rule's own bounds are used without a record, so no CT choice plays a part in these
        // results.
        EXPECT_EQ(isValidText(r, r.bounds, QString::fromLatin1(c.text)), c.valid)
            << c.box << " " << c.text;
    }
}

TEST(Messages, rangeMessageShowsTheBoundsInPlainFormWithExactIndentation) {
    // The two labels are indented by different amounts, 19 and 20 spaces, and the comparison is
    // exact, so evening them out would fail all three messages.
    const QString max19 = QString(19, u' ') + QStringLiteral("Max Value:  ");
    const QString min20 = QString(20, u' ') + QStringLiteral("Min Value:  ");
    const FieldRule& ov = rule('T', "txtOVTripLevel");
    EXPECT_EQ(rangeMessage(TocVariant(), ov, ov.bounds),
              QStringLiteral("The value entered is out of the range\r\n") + max19 +
                  QStringLiteral("600\r\n") + min20 + QStringLiteral("70"));

    // The extra line for the zero exception follows a lone carriage return, not the "\r\n" used
    // between the other lines.
    const FieldRule& volts = rule('T', "txtTOCVoltRestraint");
    EXPECT_EQ(rangeMessage(TocVariant(), volts, volts.bounds),
              QStringLiteral("The value entered is out of the range\r\n") + max19 +
                  QStringLiteral("600\r\n") + min20 + QStringLiteral("70\r") + QString(20, u' ') +
                  QStringLiteral("or 0 to disable"));

    // Bounds below one are shown without a leading zero, as ".5" and ".03", whereas preparedText
    // writes "0.5" and "0.03" into the box. The NGF message also opens with different wording from
    // the TOC one. The oneAmp bounds are the same 0.03 to 0.5 that boundsFor gives this box at CT
    // index 0.
    const FieldRule& reacti = rule('N', "txtREACTITripLevel");
    EXPECT_EQ(rangeMessage(NgfVariant(), reacti, *reacti.oneAmp),
              QStringLiteral("The inputted value is out of the range\r\n") + max19 +
                  QStringLiteral(".5\r\n") + min20 + QStringLiteral(".03"));
}

// Over requires reset below trip, and Under requires trip below reset. In both, the text asks for
// the level that has to be the lower one, while the title names the other level, so title and
// retry line must not be matched up.
TEST(Messages, orderMessagesNameTheBoxToInputAgain) {
    const QString indent(14, u' ');
    const OrderMessage over = orderMessage(Ordering::Over);
    EXPECT_EQ(over.title, QStringLiteral("Trip Level Error"));
    EXPECT_EQ(over.text, QStringLiteral("The RESET level must be less than the TRIP Level.\r\n") +
                             indent + QStringLiteral("Try and input the RESET Level again."));
    const OrderMessage under = orderMessage(Ordering::Under);
    EXPECT_EQ(under.title, QStringLiteral("Reset Level Error"));
    EXPECT_EQ(under.text, QStringLiteral("The TRIP level must be less than the RESET Level.\r\n") +
                              indent + QStringLiteral("Try and input the TRIP Level again."));
}
