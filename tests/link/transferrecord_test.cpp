// The as-found copy and the transfer record, on real files in a temporary data folder.

#include "link/transferrecord.h"
#include "settings/comparison.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace kx7;

namespace {

// A relay's settings as the link keeps them from a settings reply.
SettingsText relayHolding(const QString& reply, const Variant& variant = TocVariant()) {
    SettingsText relay(variant);
    StoreReplyLines(relay, reply);
    return relay;
}

const QString kSyncOnlyReply = QStringLiteral(
    "OV = 1, 140, 130, 0\r\nUV = 1, 95, 105, 2\r\nOF = 1, 610, 605, 0\r\nUF1 = 1, 590, 595, 0\r\n"
    "UF2 = 1, 580, 585, 0\r\nOC = 1, 100, 90, 10, 17, 0\r\nSYNC = 0, 1, 1, 2, 1, 1, 2\r\n"
    "CFG = 1, 5, 1\r\nV = KX7TLN 4.10\r");

class DataHome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_saved); }
    [[nodiscard]] QString path(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(DataHome, foldersFollowXdgDataHomeElseTheHomeFolder) {
    EXPECT_EQ(asFoundFolder("Tlntoc32"), path("Tlntoc32/as-found"));
    EXPECT_EQ(transferRecordPath("Kx7tln32"), path("Kx7tln32/transfers.log"));
    for (const char* unusable : {"", "relative/share"}) {
        qputenv("XDG_DATA_HOME", unusable);
        EXPECT_EQ(programDataFolder("Tlntoc32"), QDir::home().filePath(".local/share/Tlntoc32"))
            << unusable;
    }
}

TEST_F(DataHome, asFoundCopyIsASettingsFileOfWhatTheRelayHeld) {
    const SettingsText relay = relayHolding(kSyncOnlyReply);
    const QString written = writeAsFoundCopy(relay, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    EXPECT_EQ(written, path("Tlntoc32/as-found/2026-03-04_05-06-07.TOC"));
    // Elements the relay lacks are left out; the version line is never written.
    EXPECT_EQ(contentOf(written),
              "OV = 1, 140, 130, 0\r\nUV = 1, 95, 105, 2\r\nOF = 1, 610, 605, 0\r\n"
              "UF1 = 1, 590, 595, 0\r\nUF2 = 1, 580, 585, 0\r\nOC = 1, 100, 90, 10, 17, 0\r\n"
              "SYNC = 0, 1, 1, 2, 1, 1, 2\r\nCFG = 1, 5, 1\r\n");

    // File > Open takes it without a read failure and finds the relay's values in it.
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    SettingsText opened(TocVariant());
    const auto lines = readFileLines(file);
    ASSERT_TRUE(lines.has_value());
    EXPECT_FALSE(StoreFileLines(opened, *lines));
    EXPECT_EQ(compareSettings(relay, opened).differenceCount(), 0);
}

TEST_F(DataHome, asFoundCopiesInOneSecondNeverOverwriteEachOther) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString first = writeAsFoundCopy(relayHolding("OV = 1, 140, 130, 0\r"), when);
    const QString second = writeAsFoundCopy(relayHolding("OV = 1, 150, 130, 0\r"), when);
    EXPECT_EQ(second, path("Tlntoc32/as-found/2026-03-04_05-06-07-2.TOC"));
    EXPECT_EQ(contentOf(first), "OV = 1, 140, 130, 0\r\n");
    EXPECT_EQ(contentOf(second), "OV = 1, 150, 130, 0\r\n");
    EXPECT_TRUE(writeAsFoundCopy(relayHolding("NGF = 1, 25, 20, 0\r", NgfVariant()), when)
                    .endsWith("Kx7tln32/as-found/2026-03-04_05-06-07.TLN"));
}

TEST_F(DataHome, anUnwritableDataFolderIsReported) {
    QFile blocker(path("Tlntoc32"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QString error;
    EXPECT_TRUE(writeAsFoundCopy(relayHolding(kSyncOnlyReply), QDateTime::currentDateTime(), &error)
                    .isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(appendTransferRecord("Tlntoc32", "x", &error));
}

TEST_F(DataHome, recordHasOneLinePerPassWithTheChecksumOfTheLinesSent) {
    TransferRecord pass;
    pass.when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone(3600));
    pass.program = "Tlntoc32";
    pass.port = 1;
    pass.device = "/dev/pts/7";
    pass.command = "Send Changed Lines";
    pass.sent = QStringList{"UV = 1, 95, 110, 0"};
    pass.confirmed = QStringList{"UV"};
    pass.verify = "Relay matches the editor";
    const QString line = transferRecordLine(pass);
    EXPECT_EQ(line, "2026-03-04T05:06:07+01:00 | Tlntoc32 | port 1 (/dev/pts/7) | Send Changed "
                    "Lines | sent UV | confirmed UV | verify: Relay matches the editor | sha256 "
                    "7c80e60447719951ffe158ee331d6cb4dffbab5e408cddc479007fd92234ed22");

    TransferRecord verify = pass;
    verify.command = "Verify Relay";
    verify.sent.clear();
    verify.confirmed.clear();
    verify.verify = "1 difference: Under Voltage Trip Level\r\n";
    EXPECT_TRUE(
        transferRecordLine(verify).endsWith("sent none | confirmed none | verify: 1 difference: "
                                            "Under Voltage Trip Level   | sha256 -"));

    ASSERT_TRUE(appendTransferRecord("Tlntoc32", line));
    ASSERT_TRUE(appendTransferRecord("Tlntoc32", transferRecordLine(verify)));
    const QList<QByteArray> lines = contentOf(path("Tlntoc32/transfers.log")).split('\n');
    ASSERT_EQ(lines.size(), 3); // two records and the empty text after the last line end
    EXPECT_EQ(lines[0], line.toUtf8());
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_EQ(sentLinesChecksum({"OV = 1, 140, 130, 0", "UV = 1, 95, 110, 0"}),
              "8e8c71451051a4b37349cdface0c1948d9b10229da07c501ba08ace1f2c22385");
}

} // namespace
