// kx7 as a script runs it: the real program as a child process, its exit code, stdout and
// stderr, against the relay simulator on a pseudo-terminal and on settings files.

#include "library/journal.h"
#include "library/sqlitestore.h"
#include "link/linkdefaults.h"
#include "link/relayfixtures.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace kx7::test;

namespace {

// Gives a copy of the default settings with one line, or a part of one, exchanged. A text that
// does not occur is not reported: the defaults come back unchanged, so `from` must match them
// character by character, blanks included.
QByteArray withLine(const QByteArray& from, const QByteArray& to) {
    QByteArray text = kTocDefaults;
    return text.replace(from, to);
}

// Long enough for the slowest command (a send of twelve lines and a verify) on a busy machine.
constexpr int kProcessBoundMs = 90000;

// What one run of kx7 left behind. An exit code of -1 stands for a process that did not end by
// itself, killed after the time bound or ended by a signal, so it cannot be mistaken for one of
// kx7's own codes.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
    // Counted from just before the process is started, so it includes the start-up and not just
    // the work on the link.
    qint64 ms = 0;
};

// Lets a failed check print the whole run with `<< result`, so that kx7's own message is visible
// next to the code that was not expected.
std::ostream& operator<<(std::ostream& os, const Outcome& run) {
    return os << "exit " << run.exitCode << "\nstdout: " << run.out.toStdString()
              << "\nstderr: " << run.err.toStdString();
}

// The settings lines a relay received (its commands such as S or BYE left out).
QStringList settingsLines(const SimulatedRelay& relay) {
    // The blanks around the equals sign tell the two kinds apart: "UV = 1, 97, 110, 0" is kept,
    // while a command such as "RMTDMPEN=0" has none and is left out. The order of arrival is kept,
    // over all sessions the relay has had.
    QStringList lines;
    for (const QString& text : relay.receivedTexts())
        if (text.contains(QStringLiteral(" = ")))
            lines << text;
    return lines;
}

// How a test starts kx7 beyond its arguments and Comm 1.
struct Launch {
    // Some tests fill this struct by position, such as {arguments, device, {}, {}, "/dev/full"},
    // so the order of the fields matters: a new one belongs at the end.
    QStringList arguments;
    QString device;                                       // Comm 1 (KX7_COMM1); none when empty
    std::vector<std::pair<QString, QString>> environment; // more variables, an empty value too
    QByteArray input;                                     // on stdin, which is then closed
    QString stdoutFile;                                   // stdout goes there instead of a pipe
    QString shell;                                        // run as /bin/sh -c 'SHELL exec kx7 "$@"'
    // Called every 10 ms while kx7 runs (a relay in this process answers meanwhile).
    std::function<void(QProcess&)> whileRunning;
};

// Gives each test a temporary folder that is kx7's working directory and holds its config and data
// folders. Runs within one test share it, so a store, a transfer record or a library left by one
// run is what the next one finds. Relative names in the arguments are resolved there as well.
class Kx7 : public ::testing::Test {
protected:
    // Runs kx7 with its own store and data folders; `device` becomes Comm 1.
    Outcome run(const QStringList& arguments, const QString& device = {}) {
        // The short form for most tests: it fills a Launch and hands it to the overload below,
        // which does the work.
        Launch launch;
        launch.arguments = arguments;
        launch.device = device;
        return run(launch);
    }

    Outcome run(const Launch& launch) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        // A device set in the environment of whoever runs the tests would otherwise be opened as
        // Comm 1 when a test names none.
        env.remove(QStringLiteral("KX7_COMM1"));
        if (!launch.device.isEmpty())
            env.insert(QStringLiteral("KX7_COMM1"), launch.device);
        // Applied after the device, so that a test can set KX7_COMM1 to an empty value. The device
        // field cannot express that, because an empty device means that the variable is not set.
        for (const auto& [name, value] : launch.environment)
            env.insert(name, value);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_dir.path());
        if (!launch.stdoutFile.isEmpty())
            process.setStandardOutputFile(launch.stdoutFile);
        QElapsedTimer clock;
        clock.start();
        // The program path is the first argument after the script, so the shell sees it as "$0"
        // and the rest as "$@". With shell set to ">&-" the script reads >&- exec "$0" "$@".
        // Because of exec, kx7 takes the place of the shell, and the process id and the exit code
        // are its own.
        if (launch.shell.isEmpty())
            process.start(QStringLiteral(KX7_CLI), launch.arguments);
        else
            process.start(QStringLiteral("/bin/sh"),
                          QStringList{QStringLiteral("-c"),
                                      launch.shell + QStringLiteral(" exec \"$0\" \"$@\""),
                                      QStringLiteral(KX7_CLI)} +
                              launch.arguments);
        process.waitForStarted(10000);
        process.write(launch.input);
        // Closing the channel after the write gives kx7 the end of its input. Without it, a
        // command that reads "-" would wait for more until the time bound.
        process.closeWriteChannel();
        // Polls instead of calling waitForFinished, which blocks without running this process's
        // event loop. The sockets and scripted relays that some tests keep in this process have to
        // be served while kx7 runs.
        const bool ended = waitUntil(
            [&] {
                if (launch.whileRunning && process.state() == QProcess::Running)
                    launch.whileRunning(process);
                return process.state() == QProcess::NotRunning;
            },
            kProcessBoundMs);
        Outcome result;
        // A run over the bound is recorded as a failure and then killed, so that no child outlives
        // the test. The Outcome is still returned with what was printed so far and exit code -1.
        if (!ended) {
            ADD_FAILURE() << "kx7 " << launch.arguments.join(u' ').toStdString()
                          << " did not end within " << kProcessBoundMs << " ms";
            process.kill();
            process.waitForFinished(5000);
        }
        result.ms = clock.elapsed();
        // exitCode() has no meaning after a crash or a kill, so it is read just for a normal exit.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    // Writes into the test's folder and returns the full path. A file of the same name is
    // replaced, which loops use to start afresh; folders in the name must exist already, since
    // QFile does not create them.
    QString file(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // Writes the settings store a program of that name reads, as config/<program>.ini. The folder
    // is made first because it does not exist before the first call. A second call replaces the
    // content, so an empty one takes the earlier values away.
    void store(const QString& program, const QByteArray& content) {
        QDir().mkpath(m_dir.filePath(QStringLiteral("config")));
        file(QStringLiteral("config/") + program + QStringLiteral(".ini"), content);
    }

    // A missing file and an empty one both give an empty array, so tests that care about the
    // difference ask QFile::exists.
    [[nodiscard]] QByteArray contentOf(const QString& name) const {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    [[nodiscard]] QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Parses the whole of stdout as a single document. Other text before or after it is a parse error,
// so a call also proves that the JSON is alone on stdout. After an error the returned object is
// empty.
QJsonObject json(const Outcome& run) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return doc.object();
}

TEST_F(Kx7, readWritesTheRelaysSettingsAsAFileOrPrintsTheirLines) {
    // The relay starts with a UV line that differs from the defaults, so the output has to come
    // from the relay and cannot be a set of built-in values.
    SimulatedRelay relay({QStringLiteral("--set"), QStringLiteral("UV = 1, 95, 105, 2")});
    ASSERT_TRUE(relay.started());
    const QByteArray expected = withLine("UV = 1, 100, 110, 0", "UV = 1, 95, 105, 2");

    const Outcome toFile = run({"read", "--port", "1", "-o", "unit1.TOC"}, relay.device());
    EXPECT_EQ(toFile.exitCode, 0) << toFile;
    EXPECT_EQ(contentOf(QStringLiteral("unit1.TOC")), expected);
    EXPECT_TRUE(toFile.out.isEmpty());

    const Outcome toStdout = run({"read", "--port", "1"}, relay.device());
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout;
    // The file keeps the CR LF line ends of the settings format, while the lines printed without
    // -o end in LF alone; the expected bytes are converted to match.
    EXPECT_EQ(toStdout.out.toLatin1(), QByteArray(expected).replace("\r\n", "\n"));
    // Logged on, read, said goodbye; nothing was sent to the relay's settings.
    EXPECT_TRUE(settingsLines(relay).isEmpty());
    EXPECT_EQ(relay.receivedTexts().last(), QStringLiteral("BYE\r\n"));
}

TEST_F(Kx7, sendChangedWithVerifyPutsOnlyTheChangedLineOnTheWireAndReadsItBack) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    // The relay holds the defaults and the file differs from them in the UV trip level alone, so
    // --changed has one line to send out of twelve.
    const QString changed =
        file(QStringLiteral("new.TOC"), withLine("UV = 1, 100, 110, 0", "UV = 1, 97, 110, 0"));

    const Outcome sent =
        run({"send", changed, "--port", "1", "--changed", "--verify"}, relay.device());

    EXPECT_EQ(sent.exitCode, 0) << sent;
    EXPECT_EQ(settingsLines(relay), QStringList{QStringLiteral("UV = 1, 97, 110, 0\r\n")});
    const QStringList received = relay.receivedTexts();
    // The read-back after the line, then the goodbye.
    EXPECT_EQ(received.mid(received.size() - 3),
              (QStringList{"UV = 1, 97, 110, 0\r\n", "S\r\n", "BYE\r\n"}));
    EXPECT_TRUE(sent.out.startsWith(QStringLiteral("sent: UV\nconfirmed: UV\n"))) << sent;

    // The relay now holds the file: verify agrees, a second changed send sends nothing.
    EXPECT_EQ(run({"verify", changed, "--port", "1"}, relay.device()).exitCode, 0);
    const Outcome again = run({"send", changed, "--port", "1", "--changed"}, relay.device());
    EXPECT_EQ(again.exitCode, 0) << again;
    // receivedTexts covers all three runs against this relay. The count is still the one line of
    // the first send, so neither the verify nor the second send added another.
    EXPECT_EQ(settingsLines(relay).size(), 1);
}

TEST_F(Kx7, verifyListsEveryDifferingFieldAndExitsWithOne) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    // Two elements differ, one in a level and one in its first field, which is shown as Enabled or
    // Disabled. In the output below, the value of the file stands left of the bar and that of the
    // relay right of it.
    const QString other = file(QStringLiteral("other.TOC"),
                               withLine("OV = 1, 140, 130, 0", "OV = 1, 150, 130, 0")
                                   .replace("UF2 = 1, 580, 585, 0", "UF2 = 0, 580, 585, 0"));

    const Outcome verified = run({"verify", other, "--port", "1"}, relay.device());

    EXPECT_EQ(verified.exitCode, 1) << verified;
    EXPECT_EQ(verified.out,
              QStringLiteral("Over Voltage Trip Level: 150 V | 140 V\n"
                             "Under Frequency 2 Function Enabled: Disabled | Enabled\n"));
    EXPECT_TRUE(settingsLines(relay).isEmpty()); // a verify only reads
}

TEST_F(Kx7, aRefusedFileExitsWithThreeAndNothingReachesTheRelay) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    // 999 is outside the range of the UV trip level. One bad value is enough to refuse the whole
    // file, although the other eleven lines are in order.
    const QString refused =
        file(QStringLiteral("bad.TOC"), withLine("UV = 1, 100, 110, 0", "UV = 1, 999, 110, 0"));

    const Outcome sent = run({"send", refused, "--port", "1"}, relay.device());

    EXPECT_EQ(sent.exitCode, 3) << sent;
    EXPECT_TRUE(sent.err.contains(QStringLiteral("refused, 1 problem found"))) << sent;
    EXPECT_TRUE(sent.err.contains(QStringLiteral("Under Voltage Trip Level"))) << sent;
    // An empty list would prove little while bytes were still under way, so the relay is first
    // asked whether all that was written to it has arrived.
    ASSERT_TRUE(relay.allWrittenArrived());
    EXPECT_TRUE(relay.receivedTexts().isEmpty()) << relay.receivedTexts().join(u',').toStdString();
}

TEST_F(Kx7, aLineTheRelayNeverAnswersIsALinkFailureNamingIt) {
    // The simulator leaves just this line without an answer. The logon and the reading of the old
    // settings succeed, so the failure falls into the send itself.
    SimulatedRelay relay({QStringLiteral("--ignore"), QStringLiteral("UV = 1, 97, 110, 0")});
    ASSERT_TRUE(relay.started());
    const QString changed =
        file(QStringLiteral("new.TOC"), withLine("UV = 1, 100, 110, 0", "UV = 1, 97, 110, 0"));

    const Outcome sent = run({"send", changed, "--port", "1", "--changed"}, relay.device());

    EXPECT_EQ(sent.exitCode, 4) << sent;
    EXPECT_TRUE(sent.err.contains(QStringLiteral("The relay did not answer within 3 seconds")))
        << sent;
    // The line went out but was not acknowledged. The message has to name its element, because the
    // user cannot otherwise know whether the relay took it.
    EXPECT_TRUE(sent.err.contains(QStringLiteral("not confirmed by the relay: UV"))) << sent;
}

TEST_F(Kx7, aSilentRelayEndsWithFourWithinTheDocumentedBound) {
    SimulatedRelay relay({QStringLiteral("--fault"), QStringLiteral("silent")});
    ASSERT_TRUE(relay.started());

    const Outcome read = run({"read", "--port", "1"}, relay.device());

    EXPECT_EQ(read.exitCode, 4) << read;
    EXPECT_TRUE(read.err.contains(QStringLiteral("no settings from the relay on port 1 (") +
                                  relay.device() + QStringLiteral(") within 5 seconds")))
        << read;
    // Nothing may appear on stdout after a failed read, or a script that redirects it would keep a
    // partial settings file.
    EXPECT_TRUE(read.out.isEmpty());
    // --help promises 8 s; the rest is room for a loaded machine.
    EXPECT_LT(read.ms, 8000 + 7000);
}

TEST_F(Kx7, aMissingPortIsALinkFailureNamingTheDevice) {
    const Outcome read = run({"read", "--port", "1"}, QStringLiteral("/dev/kx7-no-such-device"));
    EXPECT_EQ(read.exitCode, 4) << read;
    EXPECT_TRUE(
        read.err.contains(QStringLiteral("port 1 could not be opened: /dev/kx7-no-such-device: ")))
        << read;
}

TEST_F(Kx7, jsonResultsParseAndHoldTheirFields) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    const QString other =
        file(QStringLiteral("other.TOC"), withLine("OV = 1, 140, 130, 0", "OV = 1, 150, 130, 0"));

    const QJsonObject read = json(run({"read", "--port", "1", "--json"}, relay.device()));
    EXPECT_EQ(read.value(QStringLiteral("port")).toInt(), 1);
    EXPECT_EQ(read.value(QStringLiteral("device")).toString(), relay.device());
    // The twelve settings lines come as strings in the relay's order, without their line ends, so
    // the first one can be compared directly.
    EXPECT_EQ(read.value(QStringLiteral("lines")).toArray().size(), 12);
    EXPECT_EQ(read.value(QStringLiteral("lines")).toArray().at(0).toString(),
              QStringLiteral("OV = 1, 140, 130, 0"));

    const Outcome verifyRun = run({"verify", other, "--port", "1", "--json"}, relay.device());
    EXPECT_EQ(verifyRun.exitCode, 1);
    const QJsonArray differences = json(verifyRun).value(QStringLiteral("differences")).toArray();
    // Fatal, because the lines below index the first element.
    ASSERT_EQ(differences.size(), 1);
    const QJsonObject ov = differences.at(0).toObject();
    EXPECT_EQ(ov.value(QStringLiteral("element")).toString(), QStringLiteral("OV"));
    EXPECT_EQ(ov.value(QStringLiteral("field")).toString(),
              QStringLiteral("Over Voltage Trip Level"));
    EXPECT_EQ(ov.value(QStringLiteral("file")).toString(), QStringLiteral("150 V"));
    EXPECT_EQ(ov.value(QStringLiteral("relay")).toString(), QStringLiteral("140 V"));

    // The relay still holds 140 for the OV trip level, as the verify before changed nothing.
    // --changed therefore picks the OV line alone, which the "sent" array shows as it went out.
    const QJsonObject sent =
        json(run({"send", other, "--port", "1", "--changed", "--json"}, relay.device()));
    EXPECT_EQ(sent.value(QStringLiteral("sent")).toArray(),
              QJsonArray{QStringLiteral("OV = 1, 150, 130, 0")});
    EXPECT_EQ(sent.value(QStringLiteral("confirmed")).toArray(), QJsonArray{QStringLiteral("OV")});
    // True although --verify was not given, and the empty list of differences belongs to the same
    // check.
    EXPECT_TRUE(sent.value(QStringLiteral("verified")).toBool());
    EXPECT_TRUE(sent.value(QStringLiteral("differences")).toArray().isEmpty());
    // The JSON names the copy of the relay's settings made before the send; it must be a file that
    // exists and not just a planned name.
    EXPECT_TRUE(QFile::exists(sent.value(QStringLiteral("asFound")).toString()));

    const QString bad =
        file(QStringLiteral("bad.TOC"), withLine("UV = 1, 100, 110, 0", "UV = 1, 999, 110, 0"));
    const QJsonArray problems =
        json(run({"check", bad, "--json"})).value(QStringLiteral("problems")).toArray();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems.at(0).toObject().value(QStringLiteral("element")).toString(),
              QStringLiteral("UV"));
    // The problem also carries the object name of the editor's box for that value, the same name
    // the window's own tests look up.
    EXPECT_EQ(problems.at(0).toObject().value(QStringLiteral("box")).toString(),
              QStringLiteral("txtUVTripLevel"));
}

// Runs the places where a code enters, the store and a code file, through failing commands and
// then a successful one, and searches both output streams for it.
TEST_F(Kx7, theProgrammingCodeIsInNoOutput) {
    // A text that would not turn up in the output by chance. The searches ignore case, so a
    // changed spelling would be found too.
    const QString code = QStringLiteral("QZX9CODE77");
    const QString codeFile = file(QStringLiteral("code.txt"), code.toLatin1() + "\n");
    const QString settings = file(QStringLiteral("s.TOC"), kTocDefaults);
    struct Case {
        const char* name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"read from the store's code", {"read", "--port", "1"}},
        {"verify with a code file", {"verify", settings, "--port", "1", "--code-file", codeFile}},
        {"send as JSON with a code file",
         {"send", settings, "--port", "1", "--json", "--code-file", codeFile}},
        {"a code file that cannot be read", {"read", "--port", "1", "--code-file", "no/such"}},
    };
    // Stays in place for the whole loop, so the last case, whose code file cannot be read, also
    // runs with a code in the store.
    store(QStringLiteral("Tlntoc32"), "[Relay]\r\nProgrammingCode=" + code.toLatin1() + "\r\n");
    // A new simulator for each case keeps a refused logon from having an effect on the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator knows only the factory code: this one is refused, which the tool reports.
        SimulatedRelay relay;
        ASSERT_TRUE(relay.started());
        const Outcome result = run(c.arguments, relay.device());
        EXPECT_NE(result.exitCode, 0) << result;
        EXPECT_FALSE(result.out.contains(code, Qt::CaseInsensitive)) << result;
        EXPECT_FALSE(result.err.contains(code, Qt::CaseInsensitive)) << result;
    }
    // The factory code of a successful session stays out of sight as well.
    store(QStringLiteral("Tlntoc32"), "");
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    const Outcome ok = run({"read", "--port", "1", "--json"}, relay.device());
    EXPECT_EQ(ok.exitCode, 0) << ok;
    const QString factory = QString::fromLatin1(kx7::kDefaultProgrammingCode);
    EXPECT_FALSE(ok.out.contains(factory, Qt::CaseInsensitive));
    EXPECT_FALSE(ok.err.contains(factory, Qt::CaseInsensitive));
}

// Pairs of files with known differences, judged by their exit codes: 0 for agreement, 1 for
// differences, 2 for a wrong request and 3 for a refused file. No device is given, as neither
// command needs a link.
TEST_F(Kx7, compareAndCheckJudgeFilesWithoutARelay) {
    const QString a = file(QStringLiteral("a.TOC"), kTocDefaults);
    // The extension is in lower case here, and the pair must still count as files of the same
    // build.
    const QString same = file(QStringLiteral("same.toc"), kTocDefaults);
    const QString b =
        file(QStringLiteral("b.TOC"), withLine("OV = 1, 140, 130, 0", "OV = 1, 150, 130, 0"));
    // An over voltage element has to trip above the level where it resets. Here the trip level is
    // 120 and the reset level 130, each of them a valid value by itself.
    const QString order =
        file(QStringLiteral("order.TOC"), withLine("OV = 1, 140, 130, 0", "OV = 1, 120, 130, 0"));
    // 250 stands for 2.5 A, which is judged against the limit of the CT rating that the CFG line
    // selects. With CFG = 0, 1, 3 that is a 1 Amp CT, whose range ends at 2 A.
    const QString oneAmp = file(QStringLiteral("oneamp.TOC"),
                                withLine("OC = 1, 100, 90, 10, 17, 0", "OC = 1, 250, 90, 10, 17, 0")
                                    .replace("CFG = 1, 5, 1", "CFG = 0, 1, 3"));
    // The content is that of the TOC defaults; the extension alone makes it a file of the other
    // build. The comparison is then refused with 2 and not answered with differences.
    const QString ngf = file(QStringLiteral("n.TLN"), kTocDefaults);
    const QString notSettings = file(QStringLiteral("junk.TOC"), "hello\r\n\r\n");
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString out;
    };
    const Case cases[] = {
        {"equal files", {"compare", a, same}, 0, QString()},
        {"a differing field",
         {"compare", a, b},
         1,
         QStringLiteral("Over Voltage Trip Level: 140 V | 150 V\n")},
        {"two builds", {"compare", a, ngf}, 2, QString()},
        {"not a settings file", {"compare", a, notSettings}, 3, QString()},
        {"a clean file", {"check", a}, 0, QString()},
        {"a trip level on the wrong side of its reset level",
         {"check", order},
         3,
         QStringLiteral("Over Voltage: Reset Level 130 V is above Trip Level 120 V\n")},
        {"a current level beyond the range of the CT rating in force",
         {"check", oneAmp},
         3,
         QStringLiteral("Time Over Current Trip Level: 2.5 A is outside 0.02 to 2 A for a 1 Amp "
                        "CT\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result;
        // For 0 and 1 stdout is compared exactly, even when it should be empty. Above that, a case
        // with an expected text is a check that lists its problems on stdout with code 3; the
        // others must explain themselves on stderr.
        if (c.exitCode < 2 || !c.out.isEmpty())
            EXPECT_EQ(result.out, c.out) << result;
        else
            EXPECT_FALSE(result.err.isEmpty());
    }
}

TEST_F(Kx7, reportPrintsTheLinesOrWritesAPdf) {
    const QString settings = file(QStringLiteral("s.TOC"), kTocDefaults);

    const Outcome lines =
        run({"report", settings, "--title", "Unit 3 generator", "--serial", "A123"});
    EXPECT_EQ(lines.exitCode, 0) << lines;
    const QStringList printed = lines.out.split(u'\n');
    // Date, time, title, serial number and a blank line make five lines, followed by twelve
    // settings lines: 17 in all. The first setting is therefore at index 5 and the CFG line at 16.
    ASSERT_GE(printed.size(), 17);
    EXPECT_TRUE(printed[0].startsWith(QStringLiteral("Date: ")));
    EXPECT_TRUE(printed[1].startsWith(QStringLiteral("Time: ")));
    EXPECT_EQ(printed.mid(2, 4),
              (QStringList{"Unit 3 generator", "A123", "", "OV = 1, 140, 130, 0"}));
    EXPECT_EQ(printed[16], QStringLiteral("CFG = 1, 5, 1"));

    // The serial number has eleven characters, one more than the report takes. It is cut with a
    // notice on stderr, and the run still counts as a success.
    const Outcome pdf = run({"report", settings, "--pdf", "out.pdf", "--serial", "12345678901"});
    EXPECT_EQ(pdf.exitCode, 0) << pdf;
    EXPECT_TRUE(pdf.err.contains(QStringLiteral("the serial number is cut to 10 characters")));
    // The opening bytes of a PDF are enough to show that a document was written and not the plain
    // lines.
    EXPECT_TRUE(contentOf(QStringLiteral("out.pdf")).startsWith("%PDF-"));
}

// A table of wrong command lines and the part of the message that names the mistake. No relay is
// started, so the expected codes have to come from the arguments and the files alone.
TEST_F(Kx7, usageMistakesExitWithTwoAndHelpAndVersionAnswer) {
    const QString settings = file(QStringLiteral("s.TOC"), kTocDefaults);
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString said; // on stdout for 0, else on stderr
    };
    const Case cases[] = {
        {"no command", {}, 2, QStringLiteral("no command given")},
        {"an unknown command", {"erase"}, 2, QStringLiteral("unknown command \"erase\"")},
        {"an unknown option", {"check", settings, "--force"}, 2, QStringLiteral("force")},
        {"a link command without a port", {"read"}, 2, QStringLiteral("read needs --port N")},
        {"a port that is no number", {"read", "--port", "x"}, 2, QStringLiteral("--port")},
        {"a build of no kind",
         {"check", settings, "--build", "XYZ"},
         2,
         QStringLiteral("--build takes TOC or NGF")},
        {"a CSV file that cannot be made",
         {"meter", "--port", "1", "--csv", "no such folder/m.csv"},
         2,
         QStringLiteral("no such folder/m.csv: ")},
        {"a missing file", {"check", "missing.TOC"}, 2, QStringLiteral("missing.TOC")},
        // Of several mistakes the one a command meets first is named.
        {"send without file and port", {"send"}, 2, QStringLiteral("send takes 1 file name")},
        {"a zero metering time and a file",
         {"meter", "--port", "1", "--seconds", "0", "m.csv"},
         2,
         QStringLiteral("--seconds takes a number above 0")},
        {"a file to read and -o - with --json",
         {"read", "--port", "1", "x.TOC", "-o", "-", "--json"},
         2,
         QStringLiteral("read takes no file name")},
        {"missing files of two builds, before either is read",
         {"compare", "a.TOC", "b.TLN"},
         2,
         QStringLiteral("the files are of different builds")},
        {"standard input twice", {"compare", "-", "-"}, 2, QStringLiteral("read only once")},
        {"help", {"--help"}, 0, QStringLiteral("Exit codes: 0 success, 1 differences, 2 usage")},
        {"version", {"--version"}, 0, QStringLiteral("kx7 (kx7-relay-utility) ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result;
        // Help and version are results and belong on stdout, where a pipe can take them;
        // complaints belong on stderr.
        EXPECT_TRUE((c.exitCode == 0 ? result.out : result.err).contains(c.said)) << result;
    }
}

TEST_F(Kx7, portsListsEachCommWithTheDeviceItOpens) {
    // The store of the NGF build sets Comm 2, while Comm 1 comes from the KX7_COMM1 variable that
    // run() sets. The listing has to bring the two sources together.
    store(QStringLiteral("Kx7tln32"), "[CommPort]\r\nDevice2=tcp://10.1.4.20:4001\r\n");

    const Outcome listed = run({"ports", "--build", "NGF"}, QStringLiteral("/dev/pts/77"));

    EXPECT_EQ(listed.exitCode, 0) << listed;
    const QStringList lines = listed.out.split(u'\n');
    // One line for each of the four Comm ports and then the serial devices found on the machine,
    // which is why the line at index 4 is looked at.
    ASSERT_GE(lines.size(), 5) << listed;
    EXPECT_EQ(lines.mid(0, 2),
              (QStringList{"Comm 1  /dev/pts/77", "Comm 2  tcp://10.1.4.20:4001"}));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("Serial devices present: "))) << listed;
    // The other build keeps its own store.
    EXPECT_FALSE(run({"ports"}).out.contains(QStringLiteral("tcp://")));
}

TEST_F(Kx7, meterPrintsOneRowPerReplyInPrimaryUnits) {
    // A fixed reading with values that convert to round or known figures: 187.74822 becomes 1 A,
    // and 6000 becomes 60.00 Hz. The last two numbers, 257 and 0, are the status words.
    SimulatedRelay relay({QStringLiteral("--snapshot"),
                          QStringLiteral("263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, "
                                         "0, 0, 257, 0")});
    ASSERT_TRUE(relay.started());
    // The two ratios turn the relay's secondary values into primary ones: voltages are multiplied
    // by 100 and currents by 200.
    store(QStringLiteral("Tlntoc32"), "[PTRatio]\r\nRatio=100\r\n[CTRatio]\r\nRatio=200\r\n");

    const Outcome metered =
        run({"meter", "--port", "1", "--seconds", "3.5", "--csv", "m.csv"}, relay.device());

    EXPECT_EQ(metered.exitCode, 0) << metered;
    const QStringList rows = metered.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 2) << metered;
    EXPECT_TRUE(
        rows[0].startsWith(QStringLiteral("time\tV_AB\tV_BC\tV_CA\tV_BUS\tI_A\tI_B\tI_C\t")));
    const QStringList row = rows[1].split(u'\t');
    // Fatal, because the checks below address columns by index. The last four, from index 15 on,
    // are the two ratios used and the two status words.
    ASSERT_EQ(row.size(), 19) << rows[1].toStdString();
    // 263 / 2.1954561 x 100; phase B 1 A x 200; status words as the relay sent them.
    EXPECT_EQ(row[1], QStringLiteral("11979.3"));
    EXPECT_EQ(row[6], QStringLiteral("200.000"));
    EXPECT_EQ(row[13], QStringLiteral("60.00"));
    EXPECT_EQ(row.mid(15), (QStringList{"100", "200", "257", "0"}));

    // The CSV holds the same reply as a recorder row, the lamps it lit and the end.
    const QStringList lines =
        QString::fromUtf8(contentOf(QStringLiteral("m.csv"))).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Time,"))) << lines[0].toStdString();
    // The commas on both sides make sure that the whole field is 11979.3 and not just a part of a
    // longer number.
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",11979.3,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("263, 263, 263, 263, 187.74822, 0, 6000")))
        << lines[1].toStdString();
    // The first reply is the relay's snapshot alone, not the notice that answered the BYE.
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",\"SNAPSHOT = 263, "))) << lines[1].toStdString();
    EXPECT_FALSE(contentOf(QStringLiteral("m.csv")).contains("TERMINATED"));
    EXPECT_TRUE(lines.join(u'|').contains(QStringLiteral(",OV,timing on")))
        << lines.join(u'|').toStdString();
    // The last kind of entry in the recording: its end is noted as an event, so a reader can tell
    // a finished recording from one that broke off.
    EXPECT_TRUE(lines.join(u'|').contains(QStringLiteral(",metering stopped")))
        << lines.join(u'|').toStdString();
}

TEST_F(Kx7, meteringEndsWithFourWhenTheRelayStopsAnswering) {
    // The simulator answers one metering request and then falls silent, so the link fails in the
    // middle of a running session and not at its start.
    SimulatedRelay relay({QStringLiteral("--meter-silent-after"), QStringLiteral("1")});
    ASSERT_TRUE(relay.started());

    const Outcome metered = run({"meter", "--port", "1", "--seconds", "60"}, relay.device());

    EXPECT_EQ(metered.exitCode, 4) << metered;
    EXPECT_TRUE(metered.err.contains(QStringLiteral("no metering reply within 10 seconds")))
        << metered;
    EXPECT_EQ(metered.out.count(u'\n'), 2) << metered; // the heading and the one answered row
    // The time asked for was 60 s. Ending sooner shows that the missing reply ended the run and
    // not the clock of --seconds.
    EXPECT_LT(metered.ms, 60000);
}

TEST_F(Kx7, readSendAndMeterWorkBehindADeviceServerAndARefusedConnectionNamesIt) {
    // The simulator listens on a TCP port instead of a pseudo-terminal, and device() gives the
    // address kx7 has to connect to. The rest of the test uses it like a serial device.
    SimulatedRelay relay({QStringLiteral("--tcp"), QStringLiteral("0")});
    ASSERT_TRUE(relay.device().startsWith(QStringLiteral("tcp://")))
        << relay.device().toStdString();
    const QString changed =
        file(QStringLiteral("new.TOC"), withLine("UV = 1, 100, 110, 0", "UV = 1, 97, 110, 0"));

    const Outcome read = run({"read", "--port", "1"}, relay.device());
    EXPECT_EQ(read.exitCode, 0) << read;
    EXPECT_EQ(read.out.toLatin1(), QByteArray(kTocDefaults).replace("\r\n", "\n"));
    const Outcome sent = run({"send", changed, "--port", "1", "--changed"}, relay.device());
    EXPECT_EQ(sent.exitCode, 0) << sent;
    EXPECT_EQ(settingsLines(relay), QStringList{QStringLiteral("UV = 1, 97, 110, 0\r\n")});
    const Outcome metered =
        run({"meter", "--port", "1", "--seconds", "2.5", "--json"}, relay.device());
    EXPECT_EQ(metered.exitCode, 0) << metered;
    const QStringList rows = metered.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(rows.isEmpty()) << metered;
    // With --json the metering rows come as one JSON object per line, so a single row is parsed
    // here; the whole output would not be one document.
    const QJsonObject row = QJsonDocument::fromJson(rows[0].toUtf8()).object();
    EXPECT_FALSE(row.value(QStringLiteral("V_AB")).toString().isEmpty()) << metered;

    QTcpServer closed; // free a moment ago, no listener now
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port number has to be taken before close(), since a closed server reports 0.
    const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const Outcome none = run({"read", "--port", "1"}, refused);
    EXPECT_EQ(none.exitCode, 4) << none;
    EXPECT_TRUE(none.err.contains(QStringLiteral("port 1 could not be opened: ") + refused))
        << none;
}

TEST_F(Kx7, aWrongProgrammingCodeIsNamedWithoutWaitingForSettings) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    // A code the simulator does not know. The refusal arrives as an answer, so the tool can name
    // the cause at once instead of running into its wait for settings.
    const QString codeFile = file(QStringLiteral("code.txt"), "NOTTHECODE\n");
    const Outcome read = run({"read", "--port", "1", "--code-file", codeFile}, relay.device());
    EXPECT_EQ(read.exitCode, 4) << read;
    EXPECT_TRUE(read.err.contains(QStringLiteral("did not accept the programming code"))) << read;
    EXPECT_FALSE(read.err.contains(QStringLiteral("no settings from the relay"))) << read;
    EXPECT_TRUE(read.out.isEmpty()) << read;
}

TEST_F(Kx7, aTransferThatCannotBeRecordedIsNoSuccess) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    const QString settings = file(QStringLiteral("new.TOC"), kTocDefaults);
    // Serves as the target of a symbolic link. Its content is compared at the end to show that
    // nothing was written through the link.
    const QString elsewhere = file(QStringLiteral("elsewhere.txt"), "untouched\n");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("data/Tlntoc32"))));
    // The record's name is taken by a link that leads out of the data folder. The tool must not
    // append there, and so it has no place for the record.
    ASSERT_TRUE(QFile::link(elsewhere, path(QStringLiteral("data/Tlntoc32/transfers.log"))));
    const Outcome sent = run({"send", settings, "--port", "1"}, relay.device());
    // The relay was reachable and the settings were valid; the code 2 comes from the missing
    // record alone.
    EXPECT_EQ(sent.exitCode, 2) << sent;
    EXPECT_TRUE(sent.err.contains(QStringLiteral("not recorded"))) << sent;
    // A verify is recorded too, so it ends with the same code, although the relay was sent these
    // very settings just before.
    const Outcome verified = run({"verify", settings, "--port", "1"}, relay.device());
    EXPECT_EQ(verified.exitCode, 2) << verified;
    EXPECT_EQ(contentOf(QStringLiteral("elsewhere.txt")), QByteArray("untouched\n"));
}

// The peak resident size of a running process, from the kernel's own count.
qint64 peakResidentKiB(qint64 pid) {
    // The line looks like "VmHWM:    20480 kB": dropping the six characters of the label and
    // trimming leaves "20480 kB", whose first word is the number. A process that is gone, or a
    // system without this file, gives 0, which does no harm to a caller that keeps the maximum.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The other side accepts the connection and sends one endless line. kx7 must neither collect it
// all in memory nor wait for its end.
TEST_F(Kx7, aDeviceServerFloodingWithoutLineEndsKeepsMemoryBoundedAndEndsInTime) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket* peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection,
                     [&] { peer = server.nextPendingConnection(); });
    // One MiB without a single CR or LF, so a reader that looks for the end of a line never finds
    // one.
    const QByteArray chunk(1024 * 1024, 'A');
    qint64 flooded = 0;
    qint64 peakKiB = 0;
    Launch launch;
    launch.arguments =
        QStringList{QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("1")};
    launch.device = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    launch.whileRunning = [&](QProcess& process) {
        // Sampled on every poll, because the figures of the process are no longer available once
        // it has ended.
        peakKiB = std::max(peakKiB, peakResidentKiB(process.processId()));
        // The pointer is null until kx7 has connected. At most about 4 MiB are kept waiting in
        // this process, so the flood goes as fast as kx7 takes it, and it stops after 200 MiB in
        // total.
        while (peer && peer->state() == QAbstractSocket::ConnectedState &&
               peer->bytesToWrite() < 4 * chunk.size() && flooded < 200LL * chunk.size()) {
            peer->write(chunk);
            flooded += chunk.size();
        }
    };
    const Outcome read = run(launch);
    EXPECT_EQ(read.exitCode, 4) << read;
    // Without this check a run that never received the data would pass the memory limit below and
    // prove nothing.
    EXPECT_GT(flooded, 8LL * chunk.size()) << "the flood reached kx7";
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer keeps freed memory in quarantine: no measure
    // 80 MiB leaves room for the program itself but lies well below the 200 MiB that may be sent,
    // so buffering the whole flood would show.
    EXPECT_LT(peakKiB, 80 * 1024) << "peak resident KiB, after " << flooded << " bytes";
#endif
    EXPECT_LT(read.ms, 30000) << "within the logon's bounds, with room for a busy machine";
}

// The lines of kTocDefaults with every digit of their fields a NUL byte: a reply that names each
// element and decodes to zeros everywhere.
QByteArray nulSettingsReply() {
    QByteArray reply;
    for (QByteArray line : QByteArray(kTocDefaults).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Starting at the equals sign spares the digits in the names, such as the 1 in UF1, so the
        // reply still names its elements correctly and just the values are destroyed.
        const qsizetype eq = line.indexOf('=');
        for (qsizetype i = eq; i < line.size(); ++i)
            if (line[i] >= '0' && line[i] <= '9')
                line[i] = '\0';
        reply += line + "\r\n";
    }
    // The version line closes the reply as it would a good one, so the reply is complete in form
    // and can be refused for its content alone.
    return reply + "V = KX7TLN 4.10\r";
}

// The relay's side of a session for the scripted relays: it answers the fixed commands, and the
// caller supplies the reply to "S". The last return takes whatever was not recognised as the
// programming code, so a test that expects other commands must answer them before it calls this.
QByteArray answerLogon(const QByteArray& line, const QByteArray& settings) {
    if (line == "GETOPTIONS")
        return "\rOPTIONS = 1984\r";
    if (line.startsWith("RMTDMPEN"))
        return "\rREMOTE DATA DUMP ENABLE = 0\r";
    if (line == "S")
        return settings;
    if (line == "BYE")
        return "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r";
    return "\rKX7TLN PROGRAMMING UTILITY ENTERED\r"; // the programming code
}

TEST_F(Kx7, aFileWithoutSettingsIsRefusedAsFileOpenRefusesIt) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    const QString note =
        file(QStringLiteral("note.TOC"), "Call the plant about unit 3\r\nbefore Friday\r\n");
    // The first and the last line are valid settings; the blank line between them is what the file
    // is refused for.
    const QString blankLine =
        file(QStringLiteral("blank.TOC"), "OV = 1, 140, 130, 0\r\n\r\nCFG = 1, 5, 1\r\n");
    // The PDF is made by the tool itself, so it is a file a user could well pick by mistake. The
    // setup has to succeed, or the case below would be testing a missing file.
    const QString pdf = path(QStringLiteral("s.pdf"));
    ASSERT_EQ(run({"report", file(QStringLiteral("s.TOC"), kTocDefaults), "--pdf", pdf}).exitCode,
              0);
    QByteArray elevenLines = kTocDefaults;
    // Cuts the CFG line together with its line end. Compared with the twelve lines below, its
    // three fields are absent on one side, which makes the three differences the last case
    // expects.
    elevenLines.chop(QByteArray("CFG = 1, 5, 1\r\n").size());
    const QString eleven = file(QStringLiteral("eleven.TOC"), elevenLines);
    const QString twelve =
        file(QStringLiteral("twelve.TOC"), withLine("CFG = 1, 5, 1", "CFG = 0, 1, 3"));
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString said; // on stderr
    };
    const Case cases[] = {
        {"a text note",
         {"check", note},
         3,
         QStringLiteral("note.TOC: refused, it holds no settings line")},
        {"a PDF", {"check", pdf}, 3, QStringLiteral("s.pdf: refused")},
        {"a blank line (File Input Error)",
         {"check", blankLine},
         3,
         QStringLiteral("File Input Error")},
        {"a note compared", {"compare", twelve, note}, 3, QStringLiteral("note.TOC: refused")},
        {"a note reported", {"report", note}, 3, QStringLiteral("note.TOC: refused")},
        {"a note sent", {"send", note, "--port", "1"}, 3, QStringLiteral("note.TOC: refused")},
        {"a note verified",
         {"verify", note, "--port", "1"},
         3,
         QStringLiteral("note.TOC: refused")},
        {"eleven lines against twelve",
         {"compare", eleven, twelve},
         1,
         QStringLiteral("3 differences")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The relay is offered to every case, including the file commands that have no use for it,
        // so the check after the loop covers them all.
        const Outcome result = run(c.arguments, relay.device());
        EXPECT_EQ(result.exitCode, c.exitCode) << result;
        EXPECT_TRUE(result.err.contains(c.said)) << result;
        EXPECT_FALSE(result.err.contains(QStringLiteral("No problems found"))) << result;
    }
    EXPECT_TRUE(relay.receivedTexts().isEmpty()) << relay.receivedTexts().join(u'|').toStdString();
    // The element the eleven lines leave out is shown absent, field by field.
    EXPECT_TRUE(run({"compare", eleven, twelve})
                    .out.startsWith(QStringLiteral("Config Auto Reset: absent | Disabled\n")))
        << run({"compare", eleven, twelve});
}

TEST_F(Kx7, aFileOrBuildOfTheOtherBuildIsRefusedBeforeAnyLineIsSent) {
    // The simulator reports itself as the other build. Nothing on the command line says so, and
    // the tool learns it from the relay's replies.
    SimulatedRelay ngfRelay({QStringLiteral("--build"), QStringLiteral("NGF")});
    ASSERT_TRUE(ngfRelay.started());
    const QString toc =
        file(QStringLiteral("unit.TOC"), withLine("UV = 1, 100, 110, 0", "UV = 1, 97, 110, 0"));

    const Outcome sent = run({"send", toc, "--port", "1"}, ngfRelay.device());
    EXPECT_EQ(sent.exitCode, 3) << sent;
    EXPECT_TRUE(sent.err.contains(QStringLiteral("NGF (Kx7tln32)")) &&
                sent.err.contains(QStringLiteral("TOC (Tlntoc32)")))
        << sent;
    EXPECT_TRUE(settingsLines(ngfRelay).isEmpty())
        << ngfRelay.receivedTexts().join(u'|').toStdString();
    // The build is known only after the logon, so there was a session, and it has to be closed
    // properly even though the send was refused.
    EXPECT_EQ(ngfRelay.receivedTexts().last(), QStringLiteral("BYE\r\n"));

    const Outcome verified = run({"verify", toc, "--port", "1"}, ngfRelay.device());
    EXPECT_EQ(verified.exitCode, 3) << verified;

    // A file whose lines name the other build's element never opens the port.
    SimulatedRelay tocRelay;
    ASSERT_TRUE(tocRelay.started());
    // The extension says TOC, but one line names an element that just the other build has. The
    // contradiction lies in the file, so it is found without asking the relay.
    const QString mixed = file(QStringLiteral("mixed.TOC"),
                               withLine("OC = 1, 100, 90, 10, 17, 0", "NGF = 1, 25, 20, 0"));
    // The same lines under an extension that tells no build; there the option --build TOC makes
    // the claim that the NGF line contradicts.
    const QString plain = file(QStringLiteral("plain.txt"),
                               withLine("OC = 1, 100, 90, 10, 17, 0", "NGF = 1, 25, 20, 0"));
    for (const QStringList& arguments :
         {QStringList{"send", mixed, "--port", "1"},
          QStringList{"send", plain, "--port", "1", "--build", "TOC"}}) {
        const Outcome refused = run(arguments, tocRelay.device());
        EXPECT_EQ(refused.exitCode, 3) << refused;
        EXPECT_TRUE(
            refused.err.contains(QStringLiteral("its NGF line is of the NGF (Kx7tln32) build")))
            << refused;
    }
    ASSERT_TRUE(tocRelay.allWrittenArrived());
    EXPECT_TRUE(tocRelay.receivedTexts().isEmpty())
        << tocRelay.receivedTexts().join(u'|').toStdString();
}

TEST_F(Kx7, theRelaysBuildIsTakenFromItsReplyAndANamedBuildMustMatchIt) {
    SimulatedRelay ngfRelay({QStringLiteral("--build"), QStringLiteral("NGF")});
    ASSERT_TRUE(ngfRelay.started());

    // No --build is given. The twelve lines with an NGF line among them show that the settings
    // were decoded by the build the relay reported.
    const Outcome read = run({"read", "--port", "1"}, ngfRelay.device());
    EXPECT_EQ(read.exitCode, 0) << read;
    EXPECT_EQ(read.out.count(u'\n'), 12) << read;
    EXPECT_TRUE(read.out.contains(QStringLiteral("\nNGF = "))) << read;

    const Outcome metered = run({"meter", "--port", "1", "--seconds", "1.5"}, ngfRelay.device());
    EXPECT_EQ(metered.exitCode, 0) << metered;
    // The heading depends on the build as well: here I_B and I_G follow V_BUS, where the other
    // build has the three phase currents.
    EXPECT_TRUE(metered.out.startsWith(QStringLiteral("time\tV_AB\tV_BC\tV_CA\tV_BUS\tI_B\tI_G\t")))
        << metered;

    SimulatedRelay tocRelay;
    ASSERT_TRUE(tocRelay.started());
    const Outcome named =
        run({"read", "--port", "1", "--build", "NGF", "-o", "unit.TLN"}, tocRelay.device());
    EXPECT_EQ(named.exitCode, 3) << named;
    EXPECT_TRUE(
        named.err.contains(QStringLiteral("the relay on port 1 is of the TOC (Tlntoc32) build, "
                                          "--build NGF names the NGF (Kx7tln32) build")))
        << named;
    // The mismatch is found before the output is written, so no file with settings of the wrong
    // build is left under the requested name.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("unit.TLN"))));
    const Outcome meterNamed = run({"meter", "--port", "1", "--build", "NGF"}, tocRelay.device());
    EXPECT_EQ(meterNamed.exitCode, 3) << meterNamed;
}

TEST_F(Kx7, aFailureIsNeverReportedAsSuccess) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    const QString settings =
        file(QStringLiteral("s.TOC"), withLine("UV = 1, 100, 110, 0", "UV = 1, 97, 110, 0"));
    // The Launch values are given by position: arguments, device, environment, input, stdout file
    // and shell prefix.
    struct Case {
        const char* name;
        Launch launch;
        QString said;
    };
    // A write to /dev/full fails as on a full disk, and ">&-" starts kx7 without a stdout at all.
    // In both cases the link part succeeds and just the result is lost, which must not end with 0.
    std::vector<Case> cases = {
        {"read into /dev/full",
         {{"read", "--port", "1"}, relay.device(), {}, {}, "/dev/full"},
         "standard output"},
        {"verify --json into /dev/full",
         {{"verify", settings, "--port", "1", "--json"}, relay.device(), {}, {}, "/dev/full"},
         "standard output"},
        {"report into /dev/full",
         {{"report", settings}, {}, {}, {}, "/dev/full"},
         "standard output"},
        {"read with stdout closed",
         {{"read", "--port", "1"}, relay.device(), {}, {}, {}, ">&-"},
         "standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = run(c.launch);
        EXPECT_EQ(result.exitCode, 2) << result;
        EXPECT_TRUE(result.err.contains(c.said)) << result;
    }

    // A folder that does not exist is found before the relay is disturbed.
    ASSERT_TRUE(relay.allWrittenArrived());
    // The relay has already had sessions in this test, so its count is noted here and has to be
    // the same after the failed command.
    const qsizetype heard = relay.receivedTexts().size();
    const Outcome nowhere =
        run({"read", "--port", "1", "-o", "no/such/folder/unit.TOC"}, relay.device());
    EXPECT_EQ(nowhere.exitCode, 2) << nowhere;
    ASSERT_TRUE(relay.allWrittenArrived());
    EXPECT_EQ(relay.receivedTexts().size(), heard);

    // A logon that fails leaves no heading-only recording behind.
    const Outcome noPort =
        run({"meter", "--port", "1", "--csv", "m.csv"}, QStringLiteral("/dev/kx7-no-such-device"));
    EXPECT_EQ(noPort.exitCode, 4) << noPort;
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("m.csv"))));

    // Nothing sent without the as-found copy: its folder is taken by a file.
    QDir().mkpath(path(QStringLiteral("data/Tlntoc32")));
    // A plain file under the name of the folder keeps the tool from creating the folder, and so
    // from saving the settings it is about to overwrite.
    file(QStringLiteral("data/Tlntoc32/as-found"), "not a folder");
    const Outcome noCopy = run({"send", settings, "--port", "1"}, relay.device());
    EXPECT_EQ(noCopy.exitCode, 2) << noCopy;
    EXPECT_TRUE(noCopy.err.contains(
        QStringLiteral("the as-found copy could not be written; nothing was sent")))
        << noCopy;
    // The lines of all earlier sessions count here too; none of those commands got as far as
    // sending settings either.
    EXPECT_TRUE(settingsLines(relay).isEmpty()) << relay.receivedTexts().join(u'|').toStdString();
}

TEST_F(Kx7, aCsvFileThatFillsUpEndsMeteringWithTwo) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    // The limit has to be set in the process that becomes kx7, so this run goes through the shell.
    Launch launch;
    launch.arguments = QStringList{"meter", "--port", "1", "--seconds", "4", "--csv", "m.csv"};
    launch.device = relay.device();
    // A file size limit of 1 KiB is a disk that fills after a few rows.
    launch.shell = QStringLiteral("ulimit -f 1; trap '' XFSZ;");

    const Outcome metered = run(launch);

    EXPECT_EQ(metered.exitCode, 2) << metered;
    EXPECT_TRUE(metered.err.contains(QStringLiteral("m.csv: the metering rows cannot be written")))
        << metered;
}

TEST_F(Kx7, aReadWhoseReplyDecodesToNothingWritesNoFile) {
    // A scripted relay is used to give a reply with NUL bytes in place of the digits; the rest of
    // the session is an ordinary one.
    ScriptedRelay relay(
        [](const QByteArray& line) { return answerLogon(line, nulSettingsReply()); });
    ASSERT_FALSE(relay.device().isEmpty());

    const Outcome read = run({"read", "--port", "1", "-o", "unit.TOC"}, relay.device());

    EXPECT_EQ(read.exitCode, 4) << read;
    // The reply names its elements, so it could be taken for settings that are all zero. A file
    // made from it would look valid, and that is why its absence matters.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("unit.TOC"))));
}

// A relay that keeps the decimals of SYNC's values and DBUS's volts, as the editor shows and
// sends them: they read back, in both builds; a fraction where an integer is read does not.
TEST_F(Kx7, decimalsWhereTheEditorKeepsThemReadBackInBothBuilds) {
    // Has whole numbers and fractions side by side, so it shows both that 15.5 keeps its decimal
    // and that 1 is not given one.
    const QString sync = QStringLiteral("SYNC = 1, 0, 15.5, 10.5, 1, 2.5, 3.5");
    for (const char* build : {"TOC", "NGF"}) {
        SCOPED_TRACE(build);
        SimulatedRelay relay({"--build", build, "--fractions"});
        ASSERT_TRUE(relay.started());
        QByteArray lines = withLine("DBUS = 0, 10", "DBUS = 1, 150.5");
        lines.replace("SYNC = 0, 1, 1, 2, 1, 1, 2", sync.toLatin1());
        // The two builds differ in this one line of the defaults: the NGF file has its own element
        // in the place of OC.
        if (QByteArray(build) == "NGF")
            lines.replace("OC = 1, 100, 90, 10, 17, 0", "NGF = 1, 25, 20, 0");
        const QString settings =
            file(QStringLiteral("unit.") +
                     (QByteArray(build) == "NGF" ? QStringLiteral("TLN") : QStringLiteral("TOC")),
                 lines);

        // With --verify the send also reads the lines back, so a fraction lost on the way would
        // already show here as a difference.
        const Outcome sent = run({"send", settings, "--port", "1", "--verify"}, relay.device());
        EXPECT_EQ(sent.exitCode, 0) << sent;
        const Outcome read = run({"read", "--port", "1"}, relay.device());
        EXPECT_EQ(read.exitCode, 0) << read;
        EXPECT_TRUE(read.out.contains(QStringLiteral("\nDBUS = 1, 150.5\n"))) << read;
        EXPECT_TRUE(read.out.contains(QStringLiteral("\nSYNC = 1, 0, 15.5, 10.5, 1, 2.5, 3.5\n")))
            << read;
        const Outcome verified = run({"verify", settings, "--port", "1"}, relay.device());
        EXPECT_EQ(verified.exitCode, 0) << verified;
    }
    // 140.5 stands where an integer is read. The line is refused and quoted in the error, instead
    // of being rounded to a value the relay does not hold.
    SimulatedRelay rounded({"--fractions", "--set", "OV = 1, 140.5, 130, 0"});
    ASSERT_TRUE(rounded.started());
    const Outcome read = run({"read", "--port", "1", "--json"}, rounded.device());
    EXPECT_EQ(read.exitCode, 4) << read;
    EXPECT_TRUE(json(read)["error"].toString().contains(
        QStringLiteral("(the OV line does not read: OV = 1, 140.5, 130, 0)")))
        << read;
}

// A relay that announces DBUS in its options but leaves its line out: one verdict for all.
TEST_F(Kx7, aReplyWithoutAnAnnouncedElementIsRefusedByReadVerifyAndSendAlike) {
    // One line is taken out and the version line follows as usual, so the reply ends normally and
    // the gap can be noticed only by comparing it with the options.
    const QByteArray withoutDbus =
        QByteArray(kTocDefaults).replace("DBUS = 0, 10\r\n", "") + "V = KX7TLN 4.10\r";
    // The lambda refers to withoutDbus and does not copy it, so the array has to stay alive as
    // long as the relay.
    ScriptedRelay relay([&](const QByteArray& line) { return answerLogon(line, withoutDbus); });
    ASSERT_FALSE(relay.device().isEmpty());
    const QString settings = file(QStringLiteral("s.TOC"), kTocDefaults);
    const struct {
        QStringList arguments;
        QString refusal;
    } cases[] = {
        {{"read", "--port", "1", "--json"}, QStringLiteral("nothing was written")},
        {{"verify", settings, "--port", "1", "--json"}, QStringLiteral("nothing was compared")},
        {{"send", settings, "--port", "1", "--json"}, QStringLiteral("nothing was sent")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // The local variable hides the method of the same name, hence the explicit this.
        const Outcome run = this->run(c.arguments, relay.device());
        EXPECT_EQ(run.exitCode, 4) << run;
        // The three commands share one sentence and differ just in what they did not do, which
        // comes from the table.
        EXPECT_EQ(json(run)["error"].toString(),
                  QStringLiteral("the settings reply of the relay on port 1 (%1) is incomplete or "
                                 "cannot be read (no DBUS line); %2")
                      .arg(relay.device(), c.refusal))
            << run;
    }
    EXPECT_FALSE(relay.lines().join(u'|').contains(QStringLiteral(" = "))) << "nothing sent";
}

// The device going away during the logon is said, as the window says it, whatever the command.
TEST_F(Kx7, aDeviceThatVanishesDuringTheLogonIsSaidOnStderrAndInTheJson) {
    const QString settings = file(QStringLiteral("s.TOC"), kTocDefaults);
    const QStringList commands[] = {
        {"read", "--port", "1", "--json"},
        {"send", settings, "--port", "1", "--json"},
        {"verify", settings, "--port", "1", "--json"},
        {"meter", "--port", "1", "--json"},
    };
    // The simulator's device is gone after one run, so each command gets a new relay.
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        // Gone once the programming code has arrived, before the relay answers it.
        SimulatedRelay relay({"--fault", "vanish-at=2"});
        ASSERT_TRUE(relay.started());
        const Outcome run = this->run(command, relay.device());
        EXPECT_EQ(run.exitCode, 4) << run;
        EXPECT_TRUE(run.err.contains(QStringLiteral("kx7: Communication Lost: Port  1 (") +
                                     relay.device() + QStringLiteral(") is no longer available.")))
            << run;
        // The JSON holds the same message without the "kx7: " that stands before it on stderr.
        const QString error = json(run)["error"].toString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Communication Lost: Port  1 ("))) << run;
        EXPECT_TRUE(error.contains(QStringLiteral("Error: "))) << run;
    }
}

// A relay of the other build than the one assumed: one logon, its settings decoded in its own
// build; behind a device server that takes one client at a time too.
TEST_F(Kx7, aRelayOfTheOtherBuildIsReadInOneSession) {
    // An empty list leaves the simulator on its pseudo-terminal; the other one puts it behind a
    // TCP port.
    for (const QStringList& where : {QStringList{}, QStringList{"--tcp", "0"}}) {
        SCOPED_TRACE(where.join(u' ').toStdString());
        SimulatedRelay relay(QStringList{"--build", "NGF", "--options", "512"} + where);
        ASSERT_TRUE(relay.started());

        const Outcome read = run({"read", "--port", "1"}, relay.device());

        EXPECT_EQ(read.exitCode, 0) << read;
        // The option request belongs to the logon, so finding it once shows that the tool did not
        // log off and start again after it had learned the build.
        EXPECT_EQ(relay.receivedTexts().count(QStringLiteral("GETOPTIONS\r\n")), 1)
            << relay.receivedTexts().join(u'|').toStdString();
        // Eight lines instead of twelve: with the options this relay reports, PHBAL, REVPWR, REACT
        // and DBUS are not part of its settings.
        EXPECT_EQ(read.out, QStringLiteral("OV = 1, 140, 130, 0\nUV = 1, 100, 110, 0\n"
                                           "OF = 1, 610, 605, 0\nUF1 = 1, 590, 595, 0\n"
                                           "UF2 = 1, 580, 585, 0\nNGF = 1, 25, 20, 0\n"
                                           "SYNC = 0, 1, 1, 2, 1, 1, 2\nCFG = 1, 5, 1\n"));
    }
}

// Metering a ground-fault relay starts as its window does: one snapshot after BYE tells whether
// status words come, and is no reading.
TEST_F(Kx7, meteringAGroundFaultRelayAsksOneSnapshotFirstAsItsWindowDoes) {
    const QByteArray ngfSettings =
        QByteArray(kTocDefaults).replace("OC = 1, 100, 90, 10, 17, 0", "NGF = 1, 25, 20, 0") +
        "V = KX7TLN 4.10\r";
    // Lives outside the lambda, so it counts the requests of the whole session and can tell the
    // first one from the rest.
    int snapshots = 0;
    ScriptedRelay relay([&](const QByteArray& line) -> QByteArray {
        if (line == "CFG")
            return "CFG = 1, 5, 1\r";
        if (line != "SNAPSHOT")
            return answerLogon(line, ngfSettings);
        // The first reply carries 100 and the later ones 263. Taken for a reading, the first would
        // show as about 4554.9 V in the row checked below.
        const QByteArray volts = ++snapshots == 1 ? "100" : "263";
        return "SNAPSHOT = " + volts + ", " + volts + ", " + volts + ", " + volts +
               ", 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 0, 257, 0\r";
    });
    ASSERT_FALSE(relay.device().isEmpty());
    store(QStringLiteral("Kx7tln32"), "[PTRatio]\r\nRatio=100\r\n");

    const Outcome metered =
        run({"meter", "--port", "1", "--seconds", "1.5", "--json"}, relay.device());

    EXPECT_EQ(metered.exitCode, 0) << metered;
    const QStringList rows = metered.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(rows.isEmpty()) << metered;
    // 263 / 2.1954561 x 100: the first row is a polled reading, not the probe's.
    EXPECT_EQ(QJsonDocument::fromJson(rows[0].toUtf8()).object()["V_AB"].toString(),
              QStringLiteral("11979.3"))
        << metered;
}

TEST_F(Kx7, aReadSaysWhatCameInsteadOfOneWholeReplyAndSucceedsOnlyWithOne) {
    const struct {
        const char* fault; // the simulator's --settings-fault
        int exitCode;
        QString said;    // on stderr, once
        QString notSaid; // on stderr
    } rows[] = {
        {"nul", 4, QStringLiteral("kx7: the settings reply of the relay on port 1 ("),
         QStringLiteral("within 5 seconds")},
        {"no-version", 0,
         QStringLiteral("kx7: Relay Settings: The relay's settings were read, but its reply had "
                        "no version line (V = ...).\n"),
         QStringLiteral("no settings")},
        {"flood=1048576", 4, QStringLiteral("characters received were discarded."),
         QStringLiteral("within 5 seconds")},
        {"repeat=3", 0, QString(), QStringLiteral("Relay Settings")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        SimulatedRelay relay({QStringLiteral("--settings-fault"), QString::fromLatin1(row.fault)});
        ASSERT_TRUE(relay.started());
        // The rows share one folder, so a file from an earlier row would otherwise pass for the
        // result of this one.
        QFile::remove(path(QStringLiteral("unit.TOC")));

        const Outcome read = run({"read", "--port", "1", "-o", "unit.TOC"}, relay.device());

        EXPECT_EQ(read.exitCode, row.exitCode) << read;
        EXPECT_EQ(QFile::exists(path(QStringLiteral("unit.TOC"))), row.exitCode == 0);
        if (!row.said.isEmpty())
            EXPECT_EQ(read.err.count(row.said), 1) << read;
        EXPECT_FALSE(read.err.contains(row.notSaid)) << read;
        // A damaged reply may contain many bad characters; the user is to be told about them at
        // most once and not for each of them.
        EXPECT_LE(read.err.count(QStringLiteral("Receive Error")), 1) << read;
    }
}

// Stops a send in mid-line with each of three signals and checks the three things that must still
// happen: the session is closed, no further line goes out, and the record tells what was sent and
// what was confirmed.
TEST_F(Kx7, aStopSignalDuringSendEndsTheLineSaysGoodbyeAndRecordsTheSend) {
    struct Case {
        int signal;
        int exitCode;
    };
    // The exit codes follow the shell's custom of 128 plus the signal number: SIGINT is 2 and
    // gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(c.signal);
        // The fourth line is never answered: the signal comes while it is in progress.
        SimulatedRelay relay({QStringLiteral("--ignore"), QStringLiteral("UF1 = 1, 590, 595, 0")});
        ASSERT_TRUE(relay.started());
        const QString settings = file(QStringLiteral("s.TOC"), kTocDefaults);
        // The record is appended to, so the entry of the previous signal would satisfy the check
        // below if it stayed.
        QFile::remove(path(QStringLiteral("data/Tlntoc32/transfers.log")));
        Launch launch;
        launch.arguments = QStringList{"send", settings, "--port", "1"};
        launch.device = relay.device();
        bool signalled = false;
        launch.whileRunning = [&](QProcess& process) {
            // Four settings lines on the relay's side mean that UF1 has arrived and the tool is
            // waiting for its answer. The flag keeps the signal from being sent again on later
            // polls.
            if (!signalled && settingsLines(relay).size() == 4) {
                ::kill(pid_t(process.processId()), c.signal);
                signalled = true;
            }
        };

        const Outcome sent = run(launch);

        // Checked first: if the fourth line never arrived, the codes and texts below would say
        // nothing about a signal.
        ASSERT_TRUE(signalled);
        EXPECT_EQ(sent.exitCode, c.exitCode) << sent;
        EXPECT_EQ(settingsLines(relay).size(), 4)
            << relay.receivedTexts().join(u'|').toStdString(); // none after the stop
        const QStringList received = relay.receivedTexts();
        // The goodbye comes before the command that switches the data dump off, and both still go
        // out after the stop.
        EXPECT_EQ(received.mid(received.size() - 2), (QStringList{"BYE\r\n", "RMTDMPEN=0\r\n"}));
        // UF1 is among the sent and missing from the confirmed, which is the state the user has to
        // know about before going on.
        EXPECT_TRUE(sent.err.contains(QStringLiteral("sent: OV UV OF UF1; confirmed: OV UV OF")))
            << sent;
        const QString record =
            QString::fromUtf8(contentOf(QStringLiteral("data/Tlntoc32/transfers.log")));
        EXPECT_TRUE(record.contains(QStringLiteral("| sent OV UV OF UF1 | confirmed OV UV OF |")))
            << record.toStdString();
    }
}

TEST_F(Kx7, dashesJsonErrorsAndOptionsThatDoNotApply) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    const QString settings = file(QStringLiteral("s.TOC"), kTocDefaults);

    Launch fromStdin;
    // Input from a dash has no extension to tell its build, and the check judges it as TOC.
    fromStdin.arguments = QStringList{"check", "-"};
    fromStdin.input = withLine("OV = 1, 140, 130, 0", "OV = 1, 120, 130, 0");
    const Outcome checked = run(fromStdin);
    EXPECT_EQ(checked.exitCode, 3) << checked;
    EXPECT_EQ(checked.out,
              QStringLiteral("Over Voltage: Reset Level 130 V is above Trip Level 120 V\n"));

    const Outcome toStdout = run({"read", "--port", "1", "-o", "-"}, relay.device());
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout;
    // Here the bytes are the file's own with CR LF, unlike a read without -o, which prints the
    // lines with LF.
    EXPECT_EQ(toStdout.out.toLatin1(), kTocDefaults);

    const Outcome failed = run({"check", "missing.TOC", "--json"});
    EXPECT_EQ(failed.exitCode, 2) << failed;
    // A failure gives JSON on stdout as well, with the exit code inside it, so a script can parse
    // the output whatever happened. The message still goes to stderr for a person.
    const QJsonObject error = json(failed);
    EXPECT_EQ(error.value(QStringLiteral("exit")).toInt(), 2);
    EXPECT_TRUE(
        error.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("missing.TOC: ")))
        << failed;
    EXPECT_TRUE(failed.err.contains(QStringLiteral("missing.TOC: "))) << failed;
    // The same holds for a mistake in the arguments, which is found before the command has begun
    // its work.
    const Outcome usage = run({"verify", settings, "--json"});
    EXPECT_EQ(usage.exitCode, 2) << usage;
    EXPECT_EQ(json(usage).value(QStringLiteral("error")).toString(),
              QStringLiteral("verify needs --port N (1 to 4, or any port with a KX7_COMM<N> "
                             "device)"))
        << usage;

    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString said; // on stdout for 0, else on stderr
    };
    // An option that the command has no use for is refused by name and not silently ignored. A
    // request for the version is answered even after a complete command.
    const Case cases[] = {
        {"--version after a command",
         {"check", settings, "--version"},
         0,
         QStringLiteral("kx7 (kx7-relay-utility) ")},
        {"-V", {"-V"}, 0, QStringLiteral("kx7 (kx7-relay-utility) ")},
        {"a port for a file command",
         {"check", settings, "--port", "1"},
         2,
         QStringLiteral("check takes no --port")},
        {"seconds for read",
         {"read", "--port", "1", "--seconds", "3"},
         2,
         QStringLiteral("read takes no --seconds")},
        {"-o for send",
         {"send", settings, "--port", "1", "-o", "x.TOC"},
         2,
         QStringLiteral("send takes no --output")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = run(c.arguments, relay.device());
        EXPECT_EQ(result.exitCode, c.exitCode) << result;
        EXPECT_TRUE((c.exitCode == 0 ? result.out : result.err).contains(c.said)) << result;
    }
}

TEST_F(Kx7, anEmptyCommVariableIsAnErrorNamingIt) {
    Launch launch;
    launch.arguments = QStringList{"read", "--port", "1"};
    // Given as an extra variable and not as the device, since an empty device would leave the
    // variable out and the port would get its usual meaning.
    launch.environment = {{QStringLiteral("KX7_COMM1"), QString()}};

    const Outcome read = run(launch);

    EXPECT_EQ(read.exitCode, 4) << read;
    EXPECT_TRUE(
        read.err.contains(QStringLiteral("Port  1 is not responding, try another port selection.")))
        << read;
    EXPECT_TRUE(
        read.err.contains(QStringLiteral("port 1 could not be opened: KX7_COMM1 is set but empty")))
        << read;
    // The listing has to show the same cause as the failed read, so that a user who looks up the
    // ports finds it there.
    launch.arguments = QStringList{"ports"};
    EXPECT_TRUE(
        run(launch).out.startsWith(QStringLiteral("Comm 1  (KX7_COMM1 is set but empty)\n")));
}

// The settings library as kx7 read, send and verify fill it. The relay is reached through a
// link in the test's folder, so that one connection can lead to one relay and then another.
class Kx7Library : public Kx7 {
protected:
    // Puts a link with a fixed name in front of the given relay, replacing the one before. kx7
    // sees the same device path each time, as when another relay is plugged into the same cable.
    // The relay must still be running, because the link leads to its pseudo-terminal.
    QString plugIn(const SimulatedRelay& relay) {
        const QString link = path(QStringLiteral("ttyRelay"));
        QFile::remove(link);
        EXPECT_TRUE(QFile::link(relay.device(), link));
        return link;
    }
    [[nodiscard]] QString libraryPath() const {
        return path(QStringLiteral("data/kx7/library.sqlite"));
    }
    // Opens the library in the test's own process, to be used between the runs of kx7. A failure
    // to open is recorded, yet the store is returned all the same; it is closed when the caller
    // lets go of the pointer.
    std::unique_ptr<kx7::library::SqliteStore> openLibrary() const {
        auto store = std::make_unique<kx7::library::SqliteStore>();
        const auto opened = store->open(libraryPath());
        EXPECT_TRUE(opened.ok) << opened.reason.toStdString();
        return store;
    }
};

// One text per change in the order the store returns them, with a mark on those that were found at
// the relay and not made by a send of the tool.
QStringList changeTexts(const std::vector<kx7::library::ChangeRow>& changes) {
    QStringList texts;
    for (const auto& c : changes)
        texts << kx7::library::changeText(c) + (c.outsideTool ? " (outside)" : "");
    return texts;
}

TEST_F(Kx7Library, readSendAndVerifyRecordUnderTheRelayNamedAndNameItsFiles) {
    const QString settings =
        file(QStringLiteral("s.TOC"), withLine("OV = 1, 140,", "OV = 1, 150,"));
    {
        // The block ends the first relay before a second one takes its place behind the same link.
        SimulatedRelay relay;
        ASSERT_TRUE(relay.started());
        const QString device = plugIn(relay);
        // Shared by the three commands that follow, so they all name the same relay on the same
        // port.
        const QStringList unit3{"--relay", "Unit 3", "--json", "--port", "1"};
        const Outcome read = run(QStringList{"read"} + unit3, device);
        ASSERT_EQ(read.exitCode, 0) << read;
        const QJsonObject library = json(read)["library"].toObject();
        EXPECT_EQ(library["recorded"], true);
        EXPECT_EQ(library["relay"], "Unit 3");
        EXPECT_GT(library["snapshot"].toDouble(), 0);
        EXPECT_EQ(library["notice"], "");
        EXPECT_EQ(library["error"], "");

        const Outcome sent = run(QStringList{"send", settings} + unit3, device);
        ASSERT_EQ(sent.exitCode, 0) << sent;
        EXPECT_EQ(json(sent)["library"].toObject()["recorded"], true);
        // The name of the copy ends with the device and the relay, "ttyRelay" and "Unit 3", where
        // the blank has become a dash.
        EXPECT_TRUE(json(sent)["asFound"].toString().endsWith("-ttyRelay_Unit-3.TOC")) << sent;
        const QByteArray record = contentOf(QStringLiteral("data/Tlntoc32/transfers.log"));
        EXPECT_TRUE(record.trimmed().endsWith(" | relay Unit 3")) << record.toStdString();

        const Outcome verified = run(QStringList{"verify", settings} + unit3, device);
        EXPECT_EQ(verified.exitCode, 0) << verified;
        EXPECT_EQ(json(verified)["library"].toObject()["recorded"], true);
    }
    {
        // Changed at the relay itself: the next read (by the connection alone) shows it. (The
        // verify's read repeats its logon's, which is recorded, so it is not stored again.)
        SimulatedRelay relay({"--set", "OV = 1, 150, 130, 0", "--set", "UV = 1, 95, 105, 2"});
        ASSERT_TRUE(relay.started());
        // No relay is named this time; the link has the same path as before, and by that the read
        // is filed under Unit 3.
        const Outcome read = run({"read", "--port", "1"}, plugIn(relay));
        ASSERT_EQ(read.exitCode, 0) << read;
        EXPECT_FALSE(read.err.contains("library")) << read;
    }
    auto store = openLibrary();
    const auto relays = store->relays();
    ASSERT_EQ(relays.size(), 1u);
    EXPECT_EQ(relays[0].name, "Unit 3");
    QStringList kinds;
    // The history starts with the newest entry, so prepending turns it into the order of events. A
    // "+" marks an entry that belongs to a transfer.
    for (const auto& row : store->history(relays[0].id))
        kinds.prepend(kx7::library::kindName(row.kind) + (row.transferId.isEmpty() ? "" : "+"));
    // In order: the first read, the two entries of the send from before and after it, the verify's
    // reading, and the read of the changed relay.
    EXPECT_EQ(kinds, (QStringList{"read", "as-found+", "as-left+", "read", "read"}));
    // The changes come newest first as well, so the three UV fields stand before the OV level that
    // the send changed.
    EXPECT_EQ(changeTexts(store->changes(relays[0].id)),
              (QStringList{"Under Voltage Trip Level 100 V \u2192 95 V (outside)",
                           "Under Voltage Reset Level 110 V \u2192 105 V (outside)",
                           "Under Voltage Time Delay 0 s \u2192 2 s (outside)",
                           "Over Voltage Trip Level 140 V \u2192 150 V"}));
    EXPECT_EQ(store->history(relays[0].id).front().origin.program, "kx7");
}

TEST_F(Kx7Library, aNameGivenLaterContinuesTheUnnamedRelaysHistoryAnotherRelayIsNotAppended) {
    SimulatedRelay first;
    ASSERT_TRUE(first.started());
    QString device = plugIn(first);
    // No name is given, so the library files this relay as unnamed, known by its connection alone.
    ASSERT_EQ(run({"read", "--port", "1"}, device).exitCode, 0);
    const Outcome named = run({"read", "--port", "1", "--relay", "Unit 4", "--json"}, device);
    ASSERT_EQ(named.exitCode, 0) << named;
    EXPECT_EQ(json(named)["library"].toObject()["relay"], "Unit 4");
    {
        // The block closes the store again before the next run of kx7 opens the same library.
        auto store = openLibrary();
        ASSERT_EQ(store->relays().size(), 1u);
        EXPECT_EQ(store->relays()[0].name, "Unit 4");
        EXPECT_EQ(store->snapshotCount(), 1); // the same settings are not stored twice
    }

    // Other options: another relay, though the user names Unit 4.
    SimulatedRelay second({"--options", "1983"});
    ASSERT_TRUE(second.started());
    device = plugIn(second);
    const Outcome other = run({"read", "--port", "1", "--relay", "Unit 4", "--json"}, device);
    ASSERT_EQ(other.exitCode, 0) << other;
    const QJsonObject library = json(other)["library"].toObject();
    EXPECT_TRUE(library["notice"].toString().contains(
        "reports a different build, options or version than Unit 4"))
        << other;
    // The settings are kept all the same, under a new unnamed relay, which is why the library
    // holds two relays at the end.
    EXPECT_EQ(library["relay"], "unnamed relay on Comm 1 (" + device + ")");
    EXPECT_TRUE(other.err.contains(library["notice"].toString())) << other;
    EXPECT_EQ(openLibrary()->relays().size(), 2u);
}

TEST_F(Kx7Library, anUnusableLibraryCostsOneWarningAndNothingElse) {
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    const QString device = plugIn(relay);
    // mkpath makes a folder where the database file should be, so the library cannot be opened for
    // the whole test.
    ASSERT_TRUE(QDir().mkpath(libraryPath())); // a folder in its place
    const QString settings =
        file(QStringLiteral("s.TOC"), withLine("OV = 1, 140,", "OV = 1, 150,"));

    const Outcome read = run({"read", "--port", "1"}, device);
    EXPECT_EQ(read.exitCode, 0) << read;
    // Counted and not just searched for: a command that uses the library in several steps must not
    // repeat the warning at each one.
    EXPECT_EQ(read.err.count("settings library cannot be used"), 1) << read;
    const Outcome sent = run({"send", settings, "--port", "1", "--verify", "--json"}, device);
    EXPECT_EQ(sent.exitCode, 0) << sent;
    EXPECT_EQ(sent.err.count("settings library cannot be used"), 1) << sent;
    const QJsonObject library = json(sent)["library"].toObject();
    EXPECT_EQ(library["recorded"], false);
    EXPECT_FALSE(library["error"].toString().isEmpty());
    // The copy of the old settings does not depend on the library and is still written, once for
    // the one send.
    EXPECT_EQ(QDir(path("data/Tlntoc32/as-found")).entryList(QDir::Files).size(), 1);
    // The tool has not removed or replaced what stood in the library's place.
    EXPECT_TRUE(QFileInfo(libraryPath()).isDir());
}

} // namespace
