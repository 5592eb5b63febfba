// The as-found copy and the transfer record, on real files in a temporary data folder.

#include "link/transferrecord.h"
#include "settings/comparison.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kx7;

namespace {

// A relay's settings as the link keeps them from a settings reply.
SettingsText relayHolding(const QString& reply, const Variant& variant = TocVariant()) {
    // The relay starts as an empty store of the given variant and takes what the reply names. A
    // one-line reply such as "OV = 1, 140, 130, 0\r" therefore makes a relay holding that element
    // alone, and its as-found copy is one line long.
    SettingsText relay(variant);
    StoreReplyLines(relay, reply);
    return relay;
}

// Lines are parted by CR LF, but the last one ends in a bare CR, and it is the version line. The
// expected file text below differs in both respects: no version line, and CR LF after the last
// line.
const QString kSyncOnlyReply = QStringLiteral(
    "OV = 1, 140, 130, 0\r\nUV = 1, 95, 105, 2\r\nOF = 1, 610, 605, 0\r\nUF1 = 1, 590, 595, 0\r\n"
    "UF2 = 1, 580, 585, 0\r\nOC = 1, 100, 90, 10, 17, 0\r\nSYNC = 0, 1, 1, 2, 1, 1, 2\r\n"
    "CFG = 1, 5, 1\r\nV = KX7TLN 4.10\r");

// Points XDG_DATA_HOME at a fresh temporary folder for the length of a test, so the folders the
// tested functions derive from it land there and not in the user's own data. GoogleTest builds a
// new fixture object per test, so no test sees another's files.
class DataHome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Must be read before the next line overwrites it. A variable that was unset is put back
        // as an empty one, which programDataFolder treats as absent, as the first test shows.
        m_saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_saved); }
    [[nodiscard]] QString path(const QString& relative) const { return m_dir.filePath(relative); }

private:
    // Deletes the folder with its contents when the fixture is destroyed, which is after TearDown.
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

// A file that can't be opened gives a marker text instead of an empty array, so a missing file and
// an empty one compare differently.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(DataHome, foldersFollowXdgDataHomeElseTheHomeFolder) {
    EXPECT_EQ(asFoundFolder("Tlntoc32"), path("Tlntoc32/as-found"));
    EXPECT_EQ(transferRecordPath("Kx7tln32"), path("Kx7tln32/transfers.log"));
    // The XDG rules count an empty or relative value as not set, so both must fall back to
    // .local/share in the home folder. TearDown undoes the change made here.
    for (const char* unusable : {"", "relative/share"}) {
        qputenv("XDG_DATA_HOME", unusable);
        EXPECT_EQ(programDataFolder("Tlntoc32"), QDir::home().filePath(".local/share/Tlntoc32"))
            << unusable;
    }
}

TEST_F(DataHome, asFoundCopyIsASettingsFileOfWhatTheRelayHeld) {
    const SettingsText relay = relayHolding(kSyncOnlyReply);
    const QString written =
        writeAsFoundCopy(relay, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), 1, "/dev/ttyUSB0");
    EXPECT_EQ(written, path("Tlntoc32/as-found/2026-03-04_05-06-07_port1_ttyUSB0.TOC"));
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
    // A false result is the good one here: it reports that no read failure occurred.
    EXPECT_FALSE(StoreFileLines(opened, *lines));
    // Closes the round trip from reply to copy to reopened settings. Elements left out of the file
    // must not count as differences either.
    EXPECT_EQ(compareSettings(relay, opened).differenceCount(), 0);
}

TEST_F(DataHome, asFoundCopiesInOneSecondNeverOverwriteEachOther) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString device = "/dev/pts/7";
    const QString first = writeAsFoundCopy(relayHolding("OV = 1, 140, 130, 0\r"), when, 1, device);
    const QString second = writeAsFoundCopy(relayHolding("OV = 1, 150, 130, 0\r"), when, 1, device);
    const QString third = writeAsFoundCopy(relayHolding("OV = 1, 160, 130, 0\r"), when, 1, device);
    // The first copy has no number; a taken name gets -2, then -3. Reading all three files back
    // afterwards shows that a later copy left the earlier ones as they were.
    EXPECT_EQ(first, path("Tlntoc32/as-found/2026-03-04_05-06-07_port1_pts-7.TOC"));
    EXPECT_EQ(second, path("Tlntoc32/as-found/2026-03-04_05-06-07_port1_pts-7-2.TOC"));
    EXPECT_EQ(third, path("Tlntoc32/as-found/2026-03-04_05-06-07_port1_pts-7-3.TOC"));
    EXPECT_EQ(contentOf(first), "OV = 1, 140, 130, 0\r\n");
    EXPECT_EQ(contentOf(second), "OV = 1, 150, 130, 0\r\n");
    EXPECT_EQ(contentOf(third), "OV = 1, 160, 130, 0\r\n");
    // Another port in the same second has a name of its own.
    EXPECT_EQ(writeAsFoundCopy(relayHolding("OV = 1, 170, 130, 0\r"), when, 2, "/dev/pts/8"),
              path("Tlntoc32/as-found/2026-03-04_05-06-07_port2_pts-8.TOC"));
    // The variant picks both the program folder and the extension. This copy goes under Kx7tln32
    // as .TLN, so it isn't among the four entries counted below: three for port 1 and one for port
    // 2.
    EXPECT_EQ(writeAsFoundCopy(relayHolding("NGF = 1, 25, 20, 0\r", NgfVariant()), when, 1, device),
              path("Kx7tln32/as-found/2026-03-04_05-06-07_port1_pts-7.TLN"));
    // The writing leaves nothing else behind.
    EXPECT_EQ(QDir(path("Tlntoc32/as-found"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              4);
}

TEST_F(DataHome, racingWritersOfOneSecondEachKeepTheirOwnCopy) {
    // Sends to one port from several processes at once, as a script might start them.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    constexpr int kWriters = 4;
    constexpr int kEach = 10;
    // Sized in full before the threads start, so a writer stores into its own slots without a lock
    // and the vector never reallocates under them.
    std::vector<QString> written(kWriters * kEach);
    std::vector<std::thread> writers;
    // The writer number is captured by value because the loop goes on changing it. The two
    // references stay valid since the threads are joined before this test returns.
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&written, &when, w] {
            for (int i = 0; i < kEach; ++i) {
                // Gives each copy a number of its own across the writers: writer 2 at step 3 has n
                // = 23 and writes a trip value of 124. The values run from 101 to 140, so a
                // mixed-up or overwritten file shows in its content.
                const int n = w * kEach + i;
                written[std::size_t(n)] = writeAsFoundCopy(
                    relayHolding(QStringLiteral("OV = 1, %1, 100, 0\r").arg(101 + n)), when, 1,
                    "/dev/ttyUSB0");
            }
        });
    for (std::thread& t : writers)
        t.join();
    for (int n = 0; n < kWriters * kEach; ++n)
        EXPECT_EQ(contentOf(written[std::size_t(n)]).toStdString(),
                  QStringLiteral("OV = 1, %1, 100, 0\r\n").arg(101 + n).toStdString())
            << written[std::size_t(n)].toStdString();
    // Forty files must remain. Fewer would mean that two writers had shared a name, more that
    // something besides the copies was left behind.
    EXPECT_EQ(QDir(path("Tlntoc32/as-found")).entryList(QDir::Files).size(), kWriters * kEach);
}

TEST(AsFoundStem, theDeviceBecomesASafePartOfTheName) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const struct {
        int port;
        const char* device;
        const char* stem;
    } cases[] = {
        {1, "/dev/ttyUSB0", "2026-03-04_05-06-07_port1_ttyUSB0"},
        {3, "/dev/pts/12", "2026-03-04_05-06-07_port3_pts-12"},
        {2, "tcp://10.0.0.5:4001", "2026-03-04_05-06-07_port2_tcp-10.0.0.5-4001"},
        {2, "tcp://[::1]:4001", "2026-03-04_05-06-07_port2_tcp-1-4001"},
        {4, "/dev/../../etc/passwd", "2026-03-04_05-06-07_port4_etc-passwd"},
        {1, "..", "2026-03-04_05-06-07_port1"},
        {1, "", "2026-03-04_05-06-07_port1"},
        {1, "/dev/tty\xC3\xA4\nX", "2026-03-04_05-06-07_port1_tty-X"},
        {16, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-and-a-longer-tail",
         "2026-03-04_05-06-07_port16_d-usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-and-a-longer-"
         "tail"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asFoundStem(when, c.port, QString::fromUtf8(c.device)).toStdString(), c.stem)
            << c.device;
}

TEST(AsFoundStem, aNamedRelayIsAddedReducedAsTheDevice) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The relay name follows the device after an underscore, and an empty one adds nothing.
    // "../../Gen/3 " becomes "Gen-3", losing its path steps and the trailing space, so a typed
    // name can't lead out of the folder.
    const struct {
        const char* device;
        const char* relay;
        const char* stem;
    } cases[] = {
        {"/dev/ttyUSB0", "", "2026-03-04_05-06-07_port1_ttyUSB0"},
        {"/dev/ttyUSB0", "Unit 3", "2026-03-04_05-06-07_port1_ttyUSB0_Unit-3"},
        {"/dev/ttyUSB0", "../../Gen/3 ", "2026-03-04_05-06-07_port1_ttyUSB0_Gen-3"},
        {"", "Unit 3", "2026-03-04_05-06-07_port1_Unit-3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asFoundStem(when, 1, c.device, QString::fromUtf8(c.relay)).toStdString(), c.stem)
            << c.relay;
}

// What may lie at a path: a link to a file elsewhere, a dangling link, a FIFO, a folder.
enum class Planted { LinkToFile, DanglingLink, Fifo, Folder };

// Plants `what` at `at`; a link points to `target`, which a LinkToFile holds "theirs\n" in.
void plant(Planted what, const QString& at, const QString& target) {
    // The POSIX calls below take the path as bytes in the file system's encoding. An ASSERT that
    // fails in this helper returns from the helper alone; the calling test goes on.
    const QByteArray name = QFile::encodeName(at);
    switch (what) {
    case Planted::LinkToFile: {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("theirs\n");
        file.close();
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
        break;
    }
    case Planted::DanglingLink:
        // The target is not created, so a file found there later proves that a writer followed the
        // link.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
        break;
    case Planted::Fifo:
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
        break;
    case Planted::Folder:
        ASSERT_TRUE(QDir().mkpath(at));
        break;
    }
}

TEST_F(DataHome, aRecordPathThatIsNoRegularFileIsRefusedAndNotFollowed) {
    const struct {
        Planted what;
        const char* name;
    } cases[] = {
        {Planted::LinkToFile, "link to a file"},
        {Planted::DanglingLink, "dangling link"},
        {Planted::Fifo, "FIFO"},
        {Planted::Folder, "folder"},
    };
    const QString record = path("Tlntoc32/transfers.log");
    const QString elsewhere = path("elsewhere");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case planted, since symlink and mkfifo fail on a name that
        // exists. The link target lies outside this folder and has to be removed separately.
        QDir(path("Tlntoc32")).removeRecursively();
        QFile::remove(elsewhere);
        ASSERT_TRUE(QDir().mkpath(path("Tlntoc32")));
        plant(c.what, record, elsewhere);

        // Bounded: were the open to wait for a reader of the FIFO, a reader is opened to end it.
        QString error;
        // Runs on a thread of its own so that the wait below can time out. The error text is
        // shared by reference and is read only after get() has returned.
        auto append = std::async(std::launch::async, [&error] {
            return appendTransferRecord("Tlntoc32", "a record line", &error);
        });
        if (append.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the append waits on the FIFO";
            // Opening a FIFO for reading without blocking succeeds at once and releases a writer
            // stuck in its own open. The reader stays open until the append has ended, because
            // writing to a FIFO with no reader raises SIGPIPE.
            const int reader = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_NONBLOCK);
            append.wait();
            ::close(reader);
        }
        EXPECT_FALSE(append.get());
        EXPECT_TRUE(error.startsWith(record)) << error.toStdString();
        if (c.what == Planted::LinkToFile)
            EXPECT_EQ(contentOf(elsewhere), "theirs\n");
        if (c.what == Planted::DanglingLink)
            EXPECT_FALSE(QFileInfo::exists(elsewhere));
        // The link itself must still be in place: refusing means neither following it nor
        // replacing it with a regular file.
        EXPECT_EQ(QFileInfo(record).isSymLink(),
                  c.what == Planted::LinkToFile || c.what == Planted::DanglingLink);
    }
}

TEST_F(DataHome, aFifoWithAReaderIsNoRecordEither) {
    const QString record = path("Tlntoc32/transfers.log");
    ASSERT_TRUE(QDir().mkpath(path("Tlntoc32")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
    // With a reader present, even a non-blocking open for writing succeeds, so the refusal has to
    // come from a look at the file's type. The reader opens without blocking as there is no writer
    // yet.
    const int reader = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QString error;
    EXPECT_FALSE(appendTransferRecord("Tlntoc32", "a record line", &error));
    EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
    char byte = 0;
    // Zero means that no writer has the FIFO open, and -1 that no data is waiting; both show that
    // no byte arrived.
    EXPECT_LE(::read(reader, &byte, 1), 0); // nothing was written into it
    ::close(reader);
}

TEST_F(DataHome, aCopyNeverReplacesOrFollowsWhatIsPlantedAtItsName) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString elsewhere = path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(path("Tlntoc32/as-found")));
    const QString name = path("Tlntoc32/as-found/2026-03-04_05-06-07_port1_ttyUSB0.TOC");
    const QString second = path("Tlntoc32/as-found/2026-03-04_05-06-07_port1_ttyUSB0-2.TOC");
    // A dangling link counts as non-existent to QFileInfo::exists, which follows links, so a name
    // can look free while it is taken. With the FIFO on the -2 name as well, the copy must move on
    // to -3.
    plant(Planted::DanglingLink, name, elsewhere);
    plant(Planted::Fifo, second, elsewhere);

    const QString written =
        writeAsFoundCopy(relayHolding("OV = 1, 140, 130, 0\r"), when, 1, "/dev/ttyUSB0");
    EXPECT_EQ(written, path("Tlntoc32/as-found/2026-03-04_05-06-07_port1_ttyUSB0-3.TOC"));
    EXPECT_EQ(contentOf(written), "OV = 1, 140, 130, 0\r\n");
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo(name).isSymLink());
}

TEST_F(DataHome, aLinkedDataFolderOfTheUsersIsFollowed) {
    // Only the last step of a path is never a link: a data folder kept elsewhere still works.
    const QString kept = path("kept-elsewhere");
    ASSERT_TRUE(QDir().mkpath(kept));
    // The link is named Tlntoc32 and points to the kept folder, so the program's whole data folder
    // is reached through it.
    ASSERT_TRUE(QFile::link(kept, path("Tlntoc32")));
    EXPECT_TRUE(appendTransferRecord("Tlntoc32", "a record line"));
    EXPECT_EQ(contentOf(kept + "/transfers.log"), "a record line\n");
    const QString written = writeAsFoundCopy(relayHolding("OV = 1, 140, 130, 0\r"),
                                             QDateTime::currentDateTime(), 1, "/dev/ttyUSB0");
    EXPECT_FALSE(written.isEmpty());
    EXPECT_EQ(QDir(kept + "/as-found").entryList(QDir::Files).size(), 1);

    // A link planted at the record itself is refused even here.
    ASSERT_TRUE(QFile::remove(kept + "/transfers.log"));
    // The real record was removed first because a link can't be made over an existing name. The
    // path given here is the real folder's, while the append below arrives there through the
    // linked one.
    plant(Planted::LinkToFile, kept + "/transfers.log", path("elsewhere"));
    EXPECT_FALSE(appendTransferRecord("Tlntoc32", "a record line"));
    EXPECT_EQ(contentOf(path("elsewhere")), "theirs\n");
}

TEST_F(DataHome, anUnwritableDataFolderIsReported) {
    // A regular file with the folder's name keeps the folder from being created, which makes both
    // the copy and the record fail.
    QFile blocker(path("Tlntoc32"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QString error;
    EXPECT_TRUE(writeAsFoundCopy(relayHolding(kSyncOnlyReply), QDateTime::currentDateTime(), 1,
                                 "/dev/ttyUSB0", &error)
                    .isEmpty());
    // Checked before the next call, which is given the same string.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(appendTransferRecord("Tlntoc32", "x", &error));
}

TEST_F(DataHome, recordHasOneLinePerPassWithTheChecksumOfTheLinesSent) {
    TransferRecord pass;
    // The fixed offset of 3600 seconds makes the time print as +01:00 whatever the time zone of
    // the machine running the test.
    pass.when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone(3600));
    pass.program = "Tlntoc32";
    pass.port = 1;
    pass.device = "/dev/pts/7";
    pass.command = "Send Changed Lines";
    // The whole line goes into the checksum, while the record's "sent" field shows just its
    // element name, UV.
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
    // The line end inside the text must not break the one-line record. CR and LF each become a
    // space, which with the space before the separator makes the three spaces expected below.
    verify.verify = "1 difference: Under Voltage Trip Level\r\n";
    EXPECT_TRUE(
        transferRecordLine(verify).endsWith("sent none | confirmed none | verify: 1 difference: "
                                            "Under Voltage Trip Level   | sha256 -"));
    // The relay field comes after the checksum and appears only when a name is set, so records
    // without one keep their form.
    TransferRecord named = pass;
    named.relay = "Unit 3";
    EXPECT_EQ(transferRecordLine(named),
              line + " | relay Unit 3"); // the earlier fields as they were

    ASSERT_TRUE(appendTransferRecord("Tlntoc32", line));
    ASSERT_TRUE(appendTransferRecord("Tlntoc32", transferRecordLine(verify)));
    const QList<QByteArray> lines = contentOf(path("Tlntoc32/transfers.log")).split('\n');
    ASSERT_EQ(lines.size(), 3); // two records and the empty text after the last line end
    EXPECT_EQ(lines[0], line.toUtf8());
    EXPECT_TRUE(lines[2].isEmpty());
    // Takes two lines, where the record above had one, and so pins how several sent lines are put
    // together before hashing.
    EXPECT_EQ(sentLinesChecksum({"OV = 1, 140, 130, 0", "UV = 1, 95, 110, 0"}),
              "8e8c71451051a4b37349cdface0c1948d9b10229da07c501ba08ace1f2c22385");
}

} // namespace
