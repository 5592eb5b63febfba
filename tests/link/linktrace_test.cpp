// The link trace: lines, marks and the masked code without a port, then the logon against the
// simulator as the trace records it.

#include "link/linkdefaults.h"
#include "link/linktrace.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

const QByteArray kCode(kDefaultProgrammingCode);

// The entries without their times ("21:30:05.250 " is 13 characters).
QStringList withoutTimes(const QStringList& lines) {
    QStringList texts;
    for (const QString& line : lines) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "))
                        .match(line)
                        .hasMatch())
            << line.toStdString();
        texts << line.mid(13);
    }
    return texts;
}

QString out(const char* text) {
    return QStringLiteral("→ relay  ") + QString::fromUtf8(text);
}
QString in(const char* text) {
    return QStringLiteral("← relay  ") + QString::fromUtf8(text);
}

TEST(LinkTraceLines, linesAreCutAtTheirEndsWithControlBytesShown) {
    LinkTrace trace;
    trace.sent("GETOPTIONS\r\n");
    trace.received("\rOPTI");
    trace.received("ONS = 1984\r"); // its LF could still come
    trace.received("\x1b[0m\t\xe9\r");
    trace.received("\n");                // a CR LF split between two reads stays one line end
    trace.sent("BYE\r\nRMTDMPEN=0\r\n"); // two commands in one write are two entries
    EXPECT_EQ(withoutTimes(trace.lines()),
              (QStringList{out("GETOPTIONS<CR><LF>"), in("<CR>OPTIONS = 1984<CR>"),
                           in("<1B>[0m<09><E9><CR><LF>"), out("BYE<CR><LF>"),
                           out("RMTDMPEN=0<CR><LF>")}));
}

TEST(LinkTraceLines, textWithoutLineEndWaitsUntilTheLineTurnsRound) {
    LinkTrace trace;
    trace.received("PARTIAL");
    EXPECT_TRUE(trace.lines().isEmpty());
    trace.sent("S\r\n");
    EXPECT_EQ(withoutTimes(trace.lines()), (QStringList{in("PARTIAL"), out("S<CR><LF>")}));
}

TEST(LinkTraceMask, theCodeIsMaskedWhereverItStandsAndHoweverItArrives) {
    const struct {
        const char* what;
        std::vector<std::pair<bool, QByteArray>> chunks; // true: sent
        QStringList lines;
    } rows[] = {
        {"sent whole", {{true, kCode + "\r\n"}}, {out("<code><CR><LF>")}},
        {"echoed in pieces",
         {{false, "UZO"}, {false, "UVF"}, {false, "Z3CJA\r"}},
         {in("<code><CR>")}},
        {"lower case, inside a longer line",
         {{false, "\rECHO uzouvfz3cja OK\r"}},
         {in("<CR>ECHO <code> OK<CR>")}},
        {"a piece left when the line turns round stays back",
         {{false, "ECHO UZOUV"}, {true, "S\r\n"}, {false, "FZ3CJA\r"}},
         {in("ECHO "), out("S<CR><LF>"), in("<code><CR>")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LinkTrace trace;
        trace.addSecret(kCode);
        for (const auto& [sent, bytes] : row.chunks)
            sent ? trace.sent(bytes) : trace.received(bytes);
        // A line whose CR came last is kept once no LF follows it.
        waitUntil([&] { return trace.lines().size() >= row.lines.size(); }, 2000);
        EXPECT_EQ(withoutTimes(trace.lines()), row.lines);
        EXPECT_FALSE(trace.text().contains(QString::fromLatin1(kCode), Qt::CaseInsensitive));
    }
}

TEST(LinkTraceLines, aFloodWithoutLineEndsIsKeptInBoundedPiecesWithTheCodeStillMasked) {
    LinkTrace trace;
    trace.addSecret(kCode);
    const QByteArray chunk(64 * 1024, 'A');
    for (int i = 0; i < 160; ++i) // 10 MB, no line end
        trace.received(chunk);
    trace.received("xx" + kCode.left(5)); // the code split across the limit
    trace.received(kCode.mid(5) + QByteArray(300, 'B'));
    trace.received(QByteArray(70000, 'C') + "\r\n"); // one long line with its end
    const QStringList lines = trace.lines();
    ASSERT_GE(lines.size(), 160);
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, line.size());
    EXPECT_LE(longest, 13 + 9 + LinkTrace::kEntryLimit * 4 + 40);
    EXPECT_FALSE(trace.text().contains(QString::fromLatin1(kCode), Qt::CaseInsensitive));
    EXPECT_TRUE(trace.text().contains(QStringLiteral("<code>")));
    EXPECT_TRUE(lines.back().endsWith(
        QStringLiteral(" ... (%1 more bytes)").arg(70002 - LinkTrace::kEntryLimit)))
        << lines.back().right(60).toStdString();
}

TEST(LinkTraceLines, keepsTheLastTwoThousandLines) {
    LinkTrace trace;
    for (int i = 0; i < 2500; ++i)
        trace.sent(QByteArray::number(i) + "\r\n");
    const QStringList lines = trace.lines();
    ASSERT_EQ(lines.size(), 2000);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("  500<CR><LF>")));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("  2499<CR><LF>")));
}

// The logon as the trace shows it, in order, with the code masked in the trace, in the file it
// appends to (--trace) and in a saved copy.
TEST(LinkTraceLogon, theLogonGivesItsEntriesInOrderWithTheCodeMasked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString traceFile = dir.filePath(QStringLiteral("trace.txt"));
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    LinkRig rig;
    ASSERT_TRUE(rig.link.trace().appendTo(traceFile, QStringLiteral("Tlntoc32"), nullptr));
    rig.open(relay.device());
    ASSERT_TRUE(rig.waitForSettings());
    ASSERT_TRUE(allSentArrived(rig.link, relay)); // anything after the settings comes before it

    QStringList texts = withoutTimes(rig.link.trace().lines());
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.takeLast(), out("KX7-TEST-PROBE<CR><LF>"));
    const QStringList logon{
        out("GETOPTIONS<CR><LF>"), in("<CR>OPTIONS = 1984<CR>"),
        out("<code><CR><LF>"),     in("<CR>KX7TLN PROGRAMMING UTILITY ENTERED<CR>"),
        out("RMTDMPEN=0<CR><LF>"), in("<CR>REMOTE DATA DUMP ENABLE = 0<CR>"),
        out("S<CR><LF>"),          in("OV = 1, 140, 130, 0<CR><LF>")};
    ASSERT_GE(texts.size(), logon.size()) << testing::PrintToString(texts);
    EXPECT_EQ(texts.mid(0, logon.size()), logon) << testing::PrintToString(texts);
    EXPECT_EQ(texts.back(), in("V = KX7TLN 4.10<CR>"));

    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    ASSERT_TRUE(rig.link.trace().save(saved, nullptr));
    const QByteArray appended = fileBytes(traceFile);
    EXPECT_TRUE(appended.startsWith("Link trace of Tlntoc32, started "));
    EXPECT_TRUE(appended.endsWith(rig.link.trace().text().toUtf8())) << "the same entries";
    for (const QByteArray& bytes : {appended, fileBytes(saved)}) {
        EXPECT_TRUE(bytes.contains("<code>"));
        EXPECT_FALSE(bytes.toUpper().contains(kCode));
    }
}

} // namespace
