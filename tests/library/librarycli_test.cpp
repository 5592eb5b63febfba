// kx7 library as a script runs it: the real program as a child process over a library filled
// through the real record path, in a data folder of its own.

#include "library/libraryimport.h"
#include "library/sqlitestore.h"
#include "libraryfixture.h"
#include "link/transferrecord.h"
#include "settings/settingsfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::library;
using namespace kx7::library::testing;

namespace {

// These texts must match what the program builds from the port number and the device path that
// run() puts in the environment; with another device there, Comm 1 would be a connection on which
// no relay was recorded.
const QString kComm1 = QStringLiteral("Comm 1 (/dev/ttyUSB0)");
const QString kComm2 = QStringLiteral("Comm 2 (/dev/ttyUSB1)");
const QString kUnnamed2 = QStringLiteral("unnamed relay on ") + kComm2;
const QString kOv150 = QStringLiteral("OV = 1, 150, 130, 0");

// A run that crashes or is killed gives -1, which keeps it apart from the codes 0 to 3 that the
// tests expect.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

std::ostream& operator<<(std::ostream& os, const Outcome& run) {
    return os << "exit " << run.exitCode << "\nstdout: " << run.out.toStdString()
              << "\nstderr: " << run.err.toStdString();
}

// Output that does not parse fails the test without stopping it and yields an empty object, so
// later lookups give undefined values rather than a crash.
QJsonObject json(const Outcome& run) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return doc.object();
}

void expectKeys(const QJsonObject& object, const QStringList& keys, const std::string& what) {
    for (const QString& key : keys)
        EXPECT_TRUE(object.contains(key)) << what << " lacks " << key.toStdString();
}

const QStringList kRelayKeys = {"id",      "name",     "displayName", "site",    "serial",
                                "notes",   "build",    "options",     "version", "lastConnection",
                                "created", "lastSeen", "lastChange",  "changes"};
const QStringList kSnapshotKeys = {
    "id",   "relay",   "time",           "lastSeen",   "kind", "build",      "sha256", "user",
    "host", "program", "programVersion", "connection", "path", "transferId", "outcome"};
const QStringList kChangeKeys = {"snapshot", "previous", "time",      "key",    "field",
                                 "from",     "to",       "text",      "source", "outsideTool",
                                 "user",     "program",  "transferId"};

// Lets a test show that a refused library was left byte for byte as it was. A file that cannot be
// opened gives an empty array instead of a hash.
QByteArray fileHash(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

// GoogleTest builds a new object for each test, so each starts from its own folder and the same
// three snapshots, and can extend or damage the library without affecting the next.
class LibraryCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Snapshot 1: Comm 1 as delivered; 2: its OV trip level changed at the relay; 3: another
        // relay on Comm 2. The first is then named.
        SqliteStore store;
        // SQLite creates a missing database file but not the folders above it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(libraryPath()).path()));
        const OpenResult opened = store.open(libraryPath());
        ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
        const QByteArray base = defaultLines(TocVariant());
        // The order fixes the ids the tests use: snapshots 1 and 2 belong to relay 1, snapshot 3
        // to relay 2. The last read repeats the base settings, so snapshots 1 and 3 are equal
        // though their relays differ.
        for (const SnapshotRecord& read :
             {readOn(kComm1, base), readOn(kComm1, withLine(base, kOv150)), readOn(kComm2, base)})
            ASSERT_TRUE(store.record(read).ok);
        QString error;
        ASSERT_TRUE(store.nameRelay(1, QStringLiteral("Unit 3"), &error)) << error.toStdString();
    }

    // Must agree with the XDG_DATA_HOME that run() sets, since the program looks for its library
    // as kx7/library.sqlite under that folder.
    [[nodiscard]] QString libraryPath() const {
        return m_dir.filePath(QStringLiteral("data/kx7/library.sqlite"));
    }

    // Runs the program to its end and collects its exit code and both streams. The child inherits
    // the machine's environment except for the config and data folders and the ports, so a user's
    // own library stays out of the test.
    Outcome run(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        // The devices the relays were seen on, whatever this machine has.
        env.insert(QStringLiteral("KX7_COMM1"), QStringLiteral("/dev/ttyUSB0"));
        env.insert(QStringLiteral("KX7_COMM2"), QStringLiteral("/dev/ttyUSB1"));
        env.insert(QStringLiteral("KX7_COMM3"), QStringLiteral("/dev/ttyUSB2"));
        process.setProcessEnvironment(env);
        // Relative paths in the arguments, such as old or unit3.TOC, resolve here, next to what
        // file() writes.
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral(KX7_CLI), QStringList{QStringLiteral("library")} + arguments);
        Outcome result;
        if (!process.waitForFinished(60000)) {
            ADD_FAILURE() << "kx7 library " << arguments.join(u' ').toStdString()
                          << " did not end within 60 s";
            // Killing and then waiting again lets QProcess register the end, so a program that
            // hung shows up below as a crash and not with an exit code of its own.
            process.kill();
            process.waitForFinished(5000);
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Writes under the test's folder, creating missing parents, and returns the full path. A file
    // already there is replaced, which the last test uses to swap the library for garbage. Leaving
    // the function closes the file, so the program sees the whole content.
    QString file(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(LibraryCli, eachSubcommandAnswersInTextAndExitsAsDocumented) {
    struct Case {
        QStringList arguments;
        int exitCode;
        QStringList inText; // on stdout, or on stderr for a failure
    };
    // A relay can be given by name, display name or id: history 2 is the unnamed relay with id 2.
    // With one id, diff compares the snapshot with the one before it on the same relay, so diff 2
    // puts 140 V first, while diff 2 1 puts 150 V first; diff 1 fails because nothing precedes it.
    // Snapshots 1 and 3 hold equal settings, hence exit code 0.
    const std::vector<Case> cases = {
        {{"relays"}, 0, {"Unit 3", kUnnamed2, "LAST CHANGE"}},
        {{"history", "Unit 3"}, 0, {"Unit 3", "Over Voltage Trip Level 140 V \u2192 150 V"}},
        {{"history", kUnnamed2}, 0, {"3  "}},
        {{"history", "2"}, 0, {kUnnamed2}},
        {{"history", "Unit 3", "--field", "txtOVTripLevel"},
         0,
         {"140 V", "150 V", "changed outside this tool"}},
        {{"history", "Unit 3", "--field", "over voltage trip level"}, 0, {"150 V"}},
        // An element's keyword: every field of its line.
        {{"history", "Unit 3", "--field", "ov"}, 0, {"Over Voltage Trip Level", "150 V"}},
        {{"history", "Unit 3", "--since", "2999-01-01"}, 0, {}},
        {{"show", "2"}, 0, {kOv150}},
        {{"diff", "2"}, 1, {"Over Voltage Trip Level: 140 V | 150 V"}},
        {{"diff", "2", "1"}, 1, {"Over Voltage Trip Level: 150 V | 140 V"}},
        {{"diff", "1", "3"}, 0, {}},
        {{"check"}, 0, {"integrity: ok", QStringLiteral("schema version: %1").arg(kSchemaVersion)}},
        {{"history", "Unit 9"}, 2, {"no relay \"Unit 9\""}},
        {{"show", "99"}, 2, {"no snapshot 99"}},
        {{"diff", "1"}, 2, {"its relay's first"}},
        {{"show", "x"}, 2, {"no snapshot id"}},
        {{"history", "Unit 3", "--since", "yesterday"}, 2, {"--since takes an ISO date"}},
        {{"history", "Unit 3", "--field", "txtNoSuchBox"}, 2, {"names no field"}},
        {{"relays", "--port", "1"}, 2, {"takes no --port"}},
        {{"launch"}, 2, {"unknown library subcommand"}},
        {{"import", ".", "no-such-folder"}, 2, {"no-such-folder is not a folder"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.arguments);
        const std::string what = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << what << "\n" << outcome;
        // For diff, 1 means that the settings differ, which is an answer and goes to stdout;
        // failures start at 2 and go to stderr.
        const QString& text = c.exitCode >= 2 ? outcome.err : outcome.out;
        for (const QString& part : c.inText)
            EXPECT_TRUE(text.contains(part)) << what << " lacks " << part.toStdString() << "\n"
                                             << outcome;
    }
}

TEST_F(LibraryCli, jsonShapesHoldEveryDocumentedKey) {
    const QJsonObject relays = json(run({"relays", "--json"}));
    const QJsonArray list = relays.value("relays").toArray();
    ASSERT_EQ(list.size(), 2);
    expectKeys(list[0].toObject(), kRelayKeys, "relay");
    EXPECT_EQ(list[0].toObject().value("name"), "Unit 3");
    EXPECT_EQ(list[0].toObject().value("changes"), 1);
    // With a single read this relay has no change yet. The key must still be there, holding null:
    // a missing key reads as undefined, for which isNull is false.
    EXPECT_TRUE(list[1].toObject().value("lastChange").isNull());
    EXPECT_EQ(list[1].toObject().value("displayName"), kUnnamed2);

    const QJsonObject history = json(run({"history", "Unit 3", "--json"}));
    expectKeys(history.value("relay").toObject(), kRelayKeys, "history relay");
    const QJsonArray snapshots = history.value("snapshots").toArray();
    ASSERT_EQ(snapshots.size(), 2);
    expectKeys(snapshots[0].toObject(), kSnapshotKeys, "snapshot");
    EXPECT_EQ(snapshots[0].toObject().value("id"), 2); // newest first
    EXPECT_EQ(snapshots[0].toObject().value("kind"), "read");
    const QJsonArray changes = snapshots[0].toObject().value("changes").toArray();
    ASSERT_EQ(changes.size(), 1);
    expectKeys(changes[0].toObject(), kChangeKeys, "change");
    EXPECT_EQ(changes[0].toObject().value("key"), "txtOVTripLevel");
    EXPECT_EQ(changes[0].toObject().value("from"), "140 V");
    EXPECT_EQ(changes[0].toObject().value("to"), "150 V");

    // With --field, the field's key and its changes stand at the top level of the answer, not
    // inside a snapshot.
    const QJsonObject field = json(run({"history", "1", "--field", "txtOVTripLevel", "--json"}));
    EXPECT_EQ(field.value("key"), "txtOVTripLevel");
    ASSERT_EQ(field.value("changes").toArray().size(), 1);
    EXPECT_EQ(field.value("changes")[0].toObject().value("source"), "changed outside this tool");

    const QJsonObject show = json(run({"show", "2", "--json"}));
    expectKeys(show, kSnapshotKeys + QStringList{"lines"}, "show");
    EXPECT_TRUE(show.value("lines").toArray().contains(kOv150));

    // The run is kept because two things are checked on it: the exit code is still 1 for differing
    // settings with --json, and the older snapshot is reported as the first.
    const Outcome diffRun = run({"diff", "2", "--json"});
    EXPECT_EQ(diffRun.exitCode, 1);
    const QJsonObject diff = json(diffRun);
    EXPECT_EQ(diff.value("first"), "snapshot 1");
    EXPECT_EQ(diff.value("second"), "snapshot 2");
    EXPECT_EQ(diff.value("build"), "Tlntoc32");
    const QJsonObject difference = diff.value("differences")[0].toObject();
    EXPECT_EQ(difference.value("element"), "OV");
    EXPECT_EQ(difference.value("first"), "140 V");
    EXPECT_EQ(difference.value("second"), "150 V");

    const QJsonObject check = json(run({"check", "--json"}));
    EXPECT_EQ(check.value("integrity"), "ok");
    EXPECT_EQ(check.value("schemaVersion"), kSchemaVersion);
    EXPECT_EQ(check.value("ok"), true);

    // A failure keeps the error shape of every command.
    const Outcome missing = run({"show", "99", "--json"});
    EXPECT_EQ(missing.exitCode, 2);
    // The error object goes to stdout, where json() reads it, and repeats the process's exit code.
    EXPECT_EQ(json(missing).value("exit"), 2);
    EXPECT_TRUE(json(missing).value("error").toString().contains("no snapshot 99"));
}

TEST_F(LibraryCli, nameNamesTheRelayOnThePortAndRefusesANameAnotherHolds) {
    // The port picks the relay recorded on that connection, here relay 2. Relay 1 already holds
    // the name, so the request is refused with 3, which sets it apart from the 2 given below when
    // no relay is found.
    const Outcome taken = run({"name", "--port", "2", "Unit 3"});
    EXPECT_EQ(taken.exitCode, 3) << taken;
    EXPECT_TRUE(taken.err.contains("Another relay is already named \"Unit 3\"")) << taken;

    const Outcome nobody = run({"name", "--port", "3", "Unit 5"});
    EXPECT_EQ(nobody.exitCode, 2) << nobody;
    EXPECT_TRUE(nobody.err.contains("no relay has been seen on Comm 3 (/dev/ttyUSB2)")) << nobody;

    const Outcome named = run({"name", "--port", "2", "Unit 4", "--json"});
    EXPECT_EQ(named.exitCode, 0) << named;
    const QJsonObject result = json(named);
    EXPECT_EQ(result.value("connection"), kComm2);
    EXPECT_EQ(result.value("previousName"), kUnnamed2);
    EXPECT_EQ(result.value("relay").toObject().value("name"), "Unit 4");
    EXPECT_EQ(result.value("relay").toObject().value("options"), "31");

    // Renaming a relay to its own name is no conflict; the text names the relay and when.
    const Outcome again = run({"name", "Unit 3"});
    EXPECT_EQ(again.exitCode, 0) << again;
    EXPECT_TRUE(again.out.contains("Unit 3 on " + kComm1 + " is now named \"Unit 3\"")) << again;
    EXPECT_TRUE(again.out.contains("build OC, options 31, V 2.05; last seen 20")) << again;
    EXPECT_TRUE(run({"relays"}).out.contains("Unit 4"));
}

TEST_F(LibraryCli, showWritesASettingsFileOfTheSnapshotsBuildThatReadsBack) {
    const Outcome written = run({"show", "2", "-o", "unit3.TOC"});
    ASSERT_EQ(written.exitCode, 0) << written;
    SettingsText settings(TocVariant());
    QStringList lines;
    ASSERT_EQ(readSettingsFrom(m_dir.filePath("unit3.TOC"), settings, &lines), FileRead::Read);
    EXPECT_EQ(lines.size(), kFileLineCount);
    EXPECT_TRUE(lines.contains(kOv150));
    // The file and the snapshot it came from agree; the earlier snapshot does not.
    EXPECT_EQ(run({"diff", "2", "unit3.TOC"}).exitCode, 0);
    EXPECT_EQ(run({"diff", "1", "unit3.TOC"}).exitCode, 1);

    // The extension stands for a build. Snapshot 2 is of the build that writes .TOC files, so a
    // .tln target is refused with 3 and no file is left behind.
    const Outcome otherBuild = run({"show", "2", "-o", "unit3.tln"});
    EXPECT_EQ(otherBuild.exitCode, 3) << otherBuild;
    EXPECT_TRUE(otherBuild.err.contains("nothing was written")) << otherBuild;
    EXPECT_FALSE(QFile::exists(m_dir.filePath("unit3.tln")));

    QDir().mkpath(m_dir.filePath("folder.TOC"));
    EXPECT_EQ(run({"show", "2", "-o", "folder.TOC"}).exitCode, 2);

    // A dash sends the settings file to stdout. Snapshot 1 holds the untouched defaults, so the
    // output must equal them exactly, with no message mixed in.
    const Outcome toStdout = run({"show", "1", "-o", "-"});
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout;
    EXPECT_EQ(toStdout.out.toLatin1(), defaultLines(TocVariant()));
}

TEST_F(LibraryCli, importTakesFilesCopiesAndTransferLinesOnceAndReportsTheUnreadable) {
    const QByteArray base = defaultLines(TocVariant());
    file("old/unit1.TOC", withLine(base, QStringLiteral("UV = 1, 97, 110, 0")));
    // A copy from Comm 1 belongs to Unit 3; one from Comm 4 to a new unnamed relay there.
    file("old/Tlntoc32/as-found/2026-01-02_03-04-05_port1_ttyUSB0.TOC", base);
    // The file name carries the time, port and device of the copy. The trailing -2 is no part of
    // the device: the relay is later listed on /dev/ttyUSB3. The lower-case extension is accepted
    // too.
    file("old/Tlntoc32/as-found/2026-01-02_03-04-05_port4_ttyUSB3-2.toc", base);
    file("old/wrong-build.TLN", base);
    file("old/garbage.TOC", QByteArray(300, 'x'));
    TransferRecord record{QDateTime::currentDateTime(),
                          QStringLiteral("Tlntoc32"),
                          1,
                          QStringLiteral("/dev/ttyUSB0"),
                          QStringLiteral("Send Changed Lines"),
                          {kOv150},
                          {QStringLiteral("OV")},
                          QStringLiteral("2 differences: a | b")};
    const QByteArray first = transferRecordLine(record).toUtf8();
    // The two records differ in their command alone, and both must be kept: an equal time, port
    // and set of lines does not make them duplicates.
    record.command = QStringLiteral("Verify Relay");
    const QByteArray second = transferRecordLine(record).toUtf8();
    // Log lines may end in LF or CR LF. The last one is no record and must be reported by its line
    // number, 3, without holding up the two before it or failing the import.
    file("old/Tlntoc32/transfers.log", first + "\n" + second + "\r\nnot a record\n");

    const Outcome once = run({"import", "old", "--json"});
    ASSERT_EQ(once.exitCode, 0) << once;
    const QJsonObject result = json(once);
    const auto counts = [&](const QJsonObject& r, const char* kind) {
        const QJsonObject c = r.value(QLatin1String(kind)).toObject();
        return std::pair{c.value("imported").toInt(), c.value("alreadyThere").toInt()};
    };
    EXPECT_EQ(counts(result, "files"), std::pair(1, 0));
    EXPECT_EQ(counts(result, "asFound"), std::pair(2, 0));
    EXPECT_EQ(counts(result, "transfers"), std::pair(2, 0));
    QStringList unreadable;
    for (const QJsonValue& p : result.value("unreadable").toArray())
        unreadable << QFileInfo(p.toObject().value("path").toString()).fileName() + ": " +
                          p.toObject().value("reason").toString();
    EXPECT_EQ(unreadable.size(), 3) << unreadable.join(u'\n').toStdString();
    EXPECT_TRUE(unreadable.filter("wrong-build.TLN: its OC line is of the Tlntoc32").size() == 1)
        << unreadable.join(u'\n').toStdString();
    EXPECT_TRUE(unreadable.filter("garbage.TOC: it holds no settings line").size() == 1)
        << unreadable.join(u'\n').toStdString();
    EXPECT_TRUE(unreadable.filter("line 3: not a transfer record line").size() == 1)
        << unreadable.join(u'\n').toStdString();

    const Outcome twice = run({"import", "old"});
    ASSERT_EQ(twice.exitCode, 0) << twice;
    EXPECT_TRUE(twice.out.contains("settings files: 0 imported, 1 already there")) << twice;
    EXPECT_TRUE(twice.out.contains("as-found copies: 0 imported, 2 already there")) << twice;
    EXPECT_TRUE(twice.out.contains("transfers.log lines: 0 imported, 2 already there")) << twice;

    EXPECT_EQ(rowCount(libraryPath(), "transfers"), 2);
    // Three snapshots from SetUp plus three imported: one settings file and two as-found copies.
    // The transfer lines are counted in a table of their own and add no snapshot.
    EXPECT_EQ(rowCount(libraryPath(), "snapshots"), 3 + 3);
    const QJsonObject unit3 = json(run({"history", "Unit 3", "--json"}));
    // Older than every snapshot recorded before it: last in a history that runs by time.
    const QJsonObject copy = unit3.value("snapshots").toArray().last().toObject();
    EXPECT_EQ(copy.value("kind"), "as-found");
    // The time in a file name is local while the JSON gives UTC, so the expected text is converted
    // before the comparison.
    EXPECT_EQ(copy.value("time"),
              QDateTime::fromString("2026-01-02_03-04-05", "yyyy-MM-dd_HH-mm-ss")
                  .toUTC()
                  .toString(Qt::ISODate));
    EXPECT_TRUE(run({"relays"}).out.contains("unnamed relay on Comm 4 (/dev/ttyUSB3)"));
}

TEST_F(LibraryCli, aLibraryThatCannotBeUsedIsNamedAndLeftAsItIs) {
    const Outcome sound = run({"check"});
    EXPECT_EQ(sound.exitCode, 0) << sound;

    // Damage past the first page: the file still opens as a database, its check fails.
    {
        // The inner block destroys the store before the file is overwritten below, so that this
        // test's own connection is not open on it while it is damaged.
        SqliteStore store;
        ASSERT_TRUE(store.open(libraryPath()).ok);
        QByteArray lines = defaultLines(TocVariant());
        // The filler amounts to 60 times 2000, or 120,000 bytes, to get past the size check below.
        // Its letters repeat after 26 rounds, so the appended number keeps the snapshots distinct.
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(store
                            .record(readOn(kComm1, lines + QByteArray(2000, char('a' + i % 26)) +
                                                       QByteArray::number(i)))
                            .ok);
    }
    QFile damaged(libraryPath());
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    // With more than 65,536 bytes the middle lies at 32,768 or beyond, so the 12,288 bytes written
    // there stay clear of the header at the start and end before the file does.
    ASSERT_GT(damaged.size(), 16 * 4096);
    damaged.seek(damaged.size() / 2);
    damaged.write(QByteArray(3 * 4096, '\x5a'));
    damaged.close();
    // Taken after close, which flushes the damage to the file; the check must report it and alter
    // nothing.
    const QByteArray before = fileHash(libraryPath());
    const Outcome check = run({"check"});
    EXPECT_EQ(check.exitCode, 2) << check;
    EXPECT_TRUE(check.err.contains("failed its integrity check") ||
                check.err.contains("cannot be used"))
        << check;
    EXPECT_EQ(fileHash(libraryPath()), before);

    // Not a database at all: refused by every subcommand with the reason, the file untouched.
    file("data/kx7/library.sqlite", QByteArray(8192, '\x5a').prepend("SQLite format 3"));
    // An SQLite database begins with this text and a zero byte. Here 0x5a follows the text, so the
    // header does not match.
    const QByteArray garbage = fileHash(libraryPath());
    for (const QStringList& arguments :
         {QStringList{"check"}, QStringList{"relays"}, QStringList{"name", "Unit 7"}}) {
        const Outcome refused = run(arguments);
        EXPECT_EQ(refused.exitCode, 2) << refused;
        EXPECT_TRUE(refused.err.contains("cannot be used: it is damaged or not a database"))
            << refused;
    }
    EXPECT_EQ(fileHash(libraryPath()), garbage);
}

} // namespace
