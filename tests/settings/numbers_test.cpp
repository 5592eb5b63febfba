// These run under a comma-decimal locale (see the test main): a conversion that follows the
// C library locale reads "60.5" as 60 and writes 605.5 as "605,5".

#include "settings/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>

using namespace kx7;

// Guards the tests below: under a locale with a decimal point, a conversion that follows the
// locale could pass them unnoticed. Passing nullptr to setlocale only asks for the current locale
// and changes nothing.
TEST(TestEnvironment, runsUnderACommaDecimalLocale) {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",") << current;
}

struct NumberCase {
    const char* text;
    double value;
};

TEST(FieldNumber, readsTheLeadingNumberSkippingBlanksAnywhere) {
    // Blanks are skipped even between digits, so " 1 4 0" gives 140, while a comma, a carriage
    // return, a second point or a letter ends the number. An exponent counts only when digits
    // follow it: "1e2" is 100, but "1e" is 1.
    const NumberCase cases[] = {
        {"60.5", 60.5}, {" 1 4 0", 140}, {"1,5", 1},      {"-5", -5},   {"+7", 7},      {"abc", 0},
        {"", 0},        {"1e2", 100},    {"2.5\r9", 2.5}, {".5", 0.5},  {"\n605", 605}, {"1e", 1},
        {"\t3.", 3},    {"-", 0},        {".", 0},        {"12x4", 12}, {"1.2.3", 1.2},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FieldNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

// A number too large for a double must fail every range test later, never read as 0.
TEST(FieldNumber, tooLargeIsInfiniteWithItsSignAndTooSmallIsZero) {
    const QString many9 = QString(400, u'9');
    // Mantissa and exponent count together: 0.01e311 is 1e309, beyond the largest double of about
    // 1.8e308, while 1e308 still fits. The comparison below is exact and accepts a zero of either
    // sign.
    const NumberCase cases[] = {
        {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1 e 999", HUGE_VAL}, {"0.01e311", HUGE_VAL},
        {"1e-400", 0},       {"-1e-400", 0},        {"1e308", 1e308},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldNumber(QString::fromLatin1(c.text)), c.value) << c.text;
    EXPECT_EQ(FieldNumber(many9), HUGE_VAL);
    EXPECT_EQ(FieldNumber(QStringLiteral(".") + QString(400, u'0') + QStringLiteral("1")), 0.0);
    EXPECT_EQ(integerOfField(QStringLiteral("1e400")), std::nullopt);
    EXPECT_EQ(integerOfField(QStringLiteral("-1e400")), std::nullopt);
}

TEST(NumericValue, readsDigitsWithOnePointAfterOuterBlanks) {
    // Unlike FieldNumber, this reader stops at an inner blank and takes no exponent: "1 2" gives 1
    // and "3e2" gives 3.
    const NumberCase cases[] = {
        {"1.2.3", 1.2}, {"  12 ", 12}, {"", 0},      {".", 0},   {"abc", 0},
        {".25", 0.25},  {"1 2", 1},    {"600", 600}, {"3e2", 3},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(numericValue(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Rounding comes before the range check: -32768.5 rounds to the even -32768 and fits, while
// 32767.5 rounds to 32768 and gives no value. Numbers out of range are not clamped, so a caller
// has to handle the empty result.
TEST(ToInteger16, roundsHalvesToEvenWithinSixteenBits) {
    EXPECT_EQ(toInteger16(140.5), 140);
    EXPECT_EQ(toInteger16(141.5), 142);
    EXPECT_EQ(toInteger16(-2.5), -2);
    EXPECT_EQ(toInteger16(32767.0), 32767);
    EXPECT_EQ(toInteger16(-32768.0), -32768);
    EXPECT_EQ(toInteger16(-32768.5), -32768);
    EXPECT_EQ(toInteger16(32767.5), std::nullopt);
    EXPECT_EQ(toInteger16(40000.0), std::nullopt);
    EXPECT_EQ(toInteger16(-32769.0), std::nullopt);
    EXPECT_EQ(integerOfField(QStringLiteral(" 32767")), 32767);
    EXPECT_EQ(integerOfField(QStringLiteral("1e9")), std::nullopt);
}

struct TextCase {
    double value;
    const char* single;
    const char* dbl;
};

TEST(NumberTexts, arePlainWithAPeriodAndNoLeadingZero) {
    // The single form keeps at most seven significant digits and the double form fifteen, as 1.0 /
    // 3.0 shows. Even 1e20 is written without an exponent, and negative zero loses its sign.
    const TextCase cases[] = {
        {0.9, ".9", ".9"},
        {60.5, "60.5", "60.5"},
        {327.67, "327.67", "327.67"},
        {0.9 * 100, "90", "90"},
        {60.55 * 10, "605.5", "605.5"},
        {0.2 * 100, "20", "20"},
        {-0.0, "0", "0"},
        {-0.5, "-.5", "-.5"},
        {0.0001, ".0001", ".0001"},
        {1e20, "100000000000000000000", "100000000000000000000"},
        {1.0 / 3.0, ".3333333", ".333333333333333"},
        {140, "140", "140"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(singleText(c.value), QString::fromLatin1(c.single)) << c.value;
        EXPECT_EQ(doubleText(c.value), QString::fromLatin1(c.dbl)) << c.value;
    }
    EXPECT_EQ(integerText(-5), QStringLiteral("-5"));
    EXPECT_EQ(plainForm(9.99), QStringLiteral("9.99"));
}

TEST(RoundToDecimals, roundsDecimalHalvesAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    // 2.675 and 1.005 are held in binary slightly below their decimal form, so rounding must go by
    // the decimal digits to reach 2.68 and 1.01. Halves go away from zero here, -0.5 to -1,
    // whereas toInteger16 takes them to the even neighbour.
    const Case cases[] = {
        {0.25, 1, 0.3},   {12.5, 0, 13},    {0.125, 2, 0.13}, {0.04, 1, 0},
        {0.05, 1, 0.1},   {2.675, 2, 2.68}, {-0.5, 0, -1},    {999.5, 0, 1000},
        {0.005, 2, 0.01}, {7, 0, 7},        {0.004, 2, 0},    {1.005, 2, 1.01},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(roundToDecimals(c.value, c.decimals), c.expected)
            << c.value << " at " << c.decimals;
}

// Both 0 and # count as a decimal after the point, so 0.0# gives 2; those before the point do not
// count.
TEST(CommitFormats, keepTheirDecimals) {
    EXPECT_EQ(formatDecimals(u"#0"), 0);
    EXPECT_EQ(formatDecimals(u"###0"), 0);
    EXPECT_EQ(formatDecimals(u"#0.0"), 1);
    EXPECT_EQ(formatDecimals(u"0.0"), 1);
    EXPECT_EQ(formatDecimals(u"0.0#"), 2);
}

// At least one decimal stays: 0.999 rounds to 1.00 at two decimals and loses only its last zero,
// giving 1.0.
TEST(FractionForm, showsALeadingZeroAndOneOrTwoDecimals) {
    EXPECT_EQ(fractionForm(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(fractionForm(0.25), QStringLiteral("0.25"));
    EXPECT_EQ(fractionForm(0.125), QStringLiteral("0.13"));
    EXPECT_EQ(fractionForm(0.03), QStringLiteral("0.03"));
    EXPECT_EQ(fractionForm(0.999), QStringLiteral("1.0"));
}
