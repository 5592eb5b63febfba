// The real programs as a user starts them: each keeps its store under its own file name, shows
// the splash for its full five seconds, and a SIGTERM ends it through the normal exit. Asked for
// its version, each answers without a display.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct ProgramRun {
    QString name;
    std::unique_ptr<QProcess> process;
    QElapsedTimer started;
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Programs, keepTheirOwnStoreAndEndThroughTheExitOnSigterm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A renamed copy must get a store of its own name.
    const QString copy = dir.filePath("Relay Copy");
    ASSERT_TRUE(QFile::copy(KX7_TLNTOC32, copy));
    const std::vector<std::pair<QString, QString>> programs = {{KX7_KX7TLN32, "Kx7tln32"},
                                                               {copy, "Relay Copy"}};

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    std::vector<ProgramRun> runs;
    for (const auto& [program, name] : programs) {
        ProgramRun run{name, std::make_unique<QProcess>(), {}};
        run.process->setProcessEnvironment(env);
        run.process->start(program, {});
        ASSERT_TRUE(run.process->waitForStarted()) << name.toStdString();
        run.started.start();
        runs.push_back(std::move(run));
    }
    for (ProgramRun& run : runs) {
        const QString store = dir.filePath("config/" + run.name + ".ini");
        // The port is written back after the splash has closed.
        while (readAll(store).isEmpty() && run.started.elapsed() < 30000)
            QThread::msleep(50);
        EXPECT_GE(run.started.elapsed(), 4900) << "the splash shows for five seconds";
        EXPECT_EQ(readAll(store), "[CommPort]\r\nPort=1\r\n") << run.name.toStdString();
        run.process->terminate(); // SIGTERM
        ASSERT_TRUE(run.process->waitForFinished(10000)) << run.name.toStdString();
        EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process->exitCode(), 0);
        EXPECT_EQ(readAll(store),
                  "[CommPort]\r\nPort=1\r\n\r\n[ScreenPosition]\r\nTop= 0\r\nLeft= 0\r\n")
            << run.name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("config/Tlntoc32.ini")));
}

TEST(Programs, printThePackageVersionWithoutADisplay) {
    const std::pair<QString, QByteArray> programs[] = {{KX7_TLNTOC32, "Tlntoc32"},
                                                       {KX7_KX7TLN32, "Kx7tln32"}};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display and no platform chosen, a program that started its windows would fail.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    for (const auto& [program, name] : programs) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {"--version"});
        ASSERT_TRUE(process.waitForFinished(10000)) << name.toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardOutput(),
                  name + " (" KX7_PACKAGE_NAME ") " KX7_PACKAGE_VERSION "\n");
    }
}

TEST(Programs, markTheSplashOnTheMonotonicClockOnlyWhenAsked) {
    // The timing tool's opt-in: one stderr line with the moment of the splash's first paint.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("KX7_SPLASH_TIMESTAMP");
        if (asked)
            env.insert("KX7_SPLASH_TIMESTAMP", "1");
        QProcess process;
        process.setProcessEnvironment(env);
        const auto before = std::chrono::steady_clock::now().time_since_epoch();
        process.start(KX7_TLNTOC32, {});
        ASSERT_TRUE(process.waitForStarted());
        // The port is written to the store once the splash is on the screen.
        const QString store = dir.filePath("config/Tlntoc32.ini");
        QElapsedTimer clock;
        clock.start();
        QByteArray err;
        const auto marks = [&err] {
            QList<QByteArray> lines;
            for (const QByteArray& line : err.split('\n'))
                if (line.contains("splash shown"))
                    lines << line;
            return lines;
        };
        while ((!err.endsWith('\n') || marks().isEmpty()) && readAll(store).isEmpty() &&
               clock.elapsed() < 30000) {
            process.waitForReadyRead(50);
            err += process.readAllStandardError();
        }
        const auto after = std::chrono::steady_clock::now().time_since_epoch();
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(10000));
        err += process.readAllStandardError();
        if (!asked) {
            EXPECT_TRUE(marks().isEmpty()) << err.toStdString();
            continue;
        }
        ASSERT_EQ(marks().size(), 1) << err.toStdString();
        const QByteArray mark = marks()[0];
        ASSERT_TRUE(mark.startsWith("kx7: splash shown at ") && mark.endsWith(" ns"))
            << mark.toStdString();
        const qint64 ns = mark.mid(21, mark.size() - 24).toLongLong();
        EXPECT_GT(ns, std::chrono::nanoseconds(before).count());
        EXPECT_LT(ns, std::chrono::nanoseconds(after).count());
        QFile::remove(store);
    }
}

TEST(Programs, startFromACorruptStoreWithTheDefaultsAndKeepWhatTheyCannotRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("config")));
    const QString store = dir.filePath("config/Tlntoc32.ini");
    // Binary bytes, NULs, a huge line and values that are no numbers.
    QByteArray junk("\x00\xff\xfe[\x01\x02]\r\n", 9);
    junk += QByteArray(100000, '\xe9') + "\r\n[CommPort]\r\nPort=\xff\x00x\r\n";
    junk += "[ScreenPosition]\r\nTop=99999999999999999999999\r\nLeft=-abc\r\n";
    junk += "[CTRatio]\r\nRatio=\x80\x81\r\n";
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(KX7_TLNTOC32, {});
    ASSERT_TRUE(process.waitForStarted());
    // The port the program starts with is written back after the splash: the default, 1.
    QElapsedTimer clock;
    clock.start();
    while (!readAll(store).contains("Port=1") && clock.elapsed() < 30000)
        QThread::msleep(50);
    EXPECT_TRUE(readAll(store).contains("[CommPort]\r\nPort=1\r\n"));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray after = readAll(store);
    EXPECT_TRUE(after.startsWith(junk.left(9))) << "lines it cannot read stay as they were";
    EXPECT_TRUE(after.contains(QByteArray(100000, '\xe9')));
    EXPECT_TRUE(after.contains("[CTRatio]\r\nRatio=\x80\x81\r\n"));
}

// --trace FILE appends the link trace from start-up; a file that cannot be written is said at
// once rather than found missing after a day in the field.
TEST(Programs, traceSwitchAppendsToItsFileOrRefusesToStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString trace = dir.filePath("field.trace");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(KX7_TLNTOC32, {"--trace", trace});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (!readAll(trace).contains('\n') && clock.elapsed() < 30000)
        QThread::msleep(50);
    EXPECT_TRUE(readAll(trace).startsWith("Link trace of Tlntoc32, started "));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);

    // A folder that is not there, and a file that opens but takes nothing (a full disk).
    for (const QString& unwritable :
         {dir.filePath("no such folder/field.trace"), QStringLiteral("/dev/full")}) {
        SCOPED_TRACE(unwritable.toStdString());
        QProcess refused;
        refused.setProcessEnvironment(env);
        refused.start(KX7_TLNTOC32, {"--trace=" + unwritable});
        ASSERT_TRUE(refused.waitForFinished(30000));
        EXPECT_EQ(refused.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(refused.exitCode(), 2);
        EXPECT_TRUE(refused.readAllStandardError().contains("cannot write the trace to " +
                                                            unwritable.toLocal8Bit()));
    }
}

} // namespace
