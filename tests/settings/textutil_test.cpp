/*
 * Pins down the text helpers at the edges where they could slip: characters other than blanks,
 * positions before and past the text, non-ASCII letters and the full byte range. Each test calls
 * one helper on fixed input and shares nothing with the others.
 */
#include "settings/textutil.h"

#include <gtest/gtest.h>

using namespace kx7;

TEST(TrimBlanks, removesBlanksOnlySoCarriageReturnsSurvive) {
    EXPECT_EQ(trimBlanks(QStringLiteral("  \rKX7\r  ")), QStringLiteral("\rKX7\r"));
    EXPECT_EQ(trimBlanks(QStringLiteral("\t a \n")), QStringLiteral("\t a \n"));
    EXPECT_EQ(trimBlanks(QStringLiteral("   ")), QString());
}

TEST(Positions, countFromOneAndTolerateThePastTheEnd) {
    const QString s = QStringLiteral("ABCDEF");
    EXPECT_EQ(mid1(s, 1, 2), QStringLiteral("AB"));
    EXPECT_EQ(mid1(s, 27), QString());
    EXPECT_EQ(mid1(s, 6), QStringLiteral("F"));
    // Position 0 reads like position 1 here.
    EXPECT_EQ(mid1(s, 0, 1), QStringLiteral("A"));
    EXPECT_EQ(inStr1(1, s, QStringLiteral("C")), 3);
    EXPECT_EQ(inStr1(4, s, QStringLiteral("C")), 0);
    // A start past the end finds nothing and gives 0, like a plain miss.
    EXPECT_EQ(inStr1(99, s, QStringLiteral("C")), 0);
    EXPECT_EQ(inStr1(1, s, QStringLiteral("cd"), Qt::CaseInsensitive), 3);
}

TEST(AsciiUpper, leavesNonAsciiAloneSoPositionsHold) {
    EXPECT_EQ(asciiUpper(QString::fromUtf8("straße ov=1")), QString::fromUtf8("STRAßE OV=1"));
    // Full Unicode upper-casing would turn ß into SS and shift each later position by one.
    EXPECT_EQ(asciiUpper(QString::fromUtf8("ß")).size(), 1);
}

TEST(RelayBytes, areOneCharacterPerByteBothWays) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = fromRelayBytes(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0xE9).unicode(), 0xE9);
    EXPECT_EQ(toRelayBytes(text), all);
}

TEST(NumberWithSignRoom, hasOneLeadingBlankWhenNotNegative) {
    EXPECT_EQ(numberWithSignRoom(2), QStringLiteral(" 2"));
    EXPECT_EQ(numberWithSignRoom(0), QStringLiteral(" 0"));
    EXPECT_EQ(numberWithSignRoom(-15), QStringLiteral("-15"));
}
