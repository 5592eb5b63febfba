// Several kx7 sends and reads at once, as a script fanning out over a row of relays starts them:
// each relay's as-found copy, record line and library record is its own, none lost or mixed.

#include "library/sqlitestore.h"
#include "link/relayfixtures.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace kx7::test;

namespace {

// Four sends of twelve lines side by side on a busy two-core machine.
constexpr int kProcessBoundMs = 120000;

struct Relay {
    QByteArray uvLine; // what this relay holds in place of the shipped UV line
    std::unique_ptr<SimulatedRelay> sim;
    std::unique_ptr<QProcess> kx7;
};

// One simulated relay for each UV line, each holding that line.
std::vector<Relay> startRelays(const QList<QByteArray>& uvLines) {
    std::vector<Relay> relays;
    for (const QByteArray& uv : uvLines)
        relays.push_back({uv,
                          std::make_unique<SimulatedRelay>(
                              QStringList{QStringLiteral("--set"), QString::fromLatin1(uv)}),
                          std::make_unique<QProcess>()});
    return relays;
}

// kx7 with `arguments` on the relay as its Comm 1; one data folder for all, as for one user.
void startKx7(Relay& relay, const QTemporaryDir& dir, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("KX7_COMM1"), relay.sim->device());
    relay.kx7->setProcessEnvironment(env);
    relay.kx7->setWorkingDirectory(dir.path());
    relay.kx7->start(QStringLiteral(KX7_CLI), arguments);
}

TEST(ParallelSends, eachRelayKeepsItsOwnAsFoundCopyAndRecordLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("shipped.TOC"));
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kTocDefaults);
    }

    std::vector<Relay> relays = startRelays(
        {"UV = 1, 95, 105, 2", "UV = 1, 96, 105, 2", "UV = 1, 97, 105, 2", "UV = 1, 98, 105, 2"});
    for (const Relay& relay : relays)
        ASSERT_TRUE(relay.sim->started());
    for (Relay& relay : relays)
        startKx7(relay, dir,
                 {QStringLiteral("send"), settings, QStringLiteral("--port"), QStringLiteral("1"),
                  QStringLiteral("--json")});
    QElapsedTimer clock;
    clock.start();
    QStringList copies;
    for (Relay& relay : relays) {
        const QString device = relay.sim->device();
        SCOPED_TRACE(device.toStdString());
        if (!relay.kx7->waitForFinished(int(qMax<qint64>(1, kProcessBoundMs - clock.elapsed())))) {
            ADD_FAILURE() << "kx7 send did not end within " << kProcessBoundMs << " ms";
            relay.kx7->kill();
            relay.kx7->waitForFinished(5000);
            continue;
        }
        const QByteArray out = relay.kx7->readAllStandardOutput();
        EXPECT_EQ(relay.kx7->exitCode(), 0)
            << out.toStdString() << relay.kx7->readAllStandardError().toStdString();
        const QString copy =
            QJsonDocument::fromJson(out).object().value(QStringLiteral("asFound")).toString();
        copies << copy;

        // The copy holds what this relay held before the send, and is named after its port.
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << copy.toStdString();
        EXPECT_EQ(
            file.readAll().toStdString(),
            QByteArray(kTocDefaults).replace("UV = 1, 100, 110, 0", relay.uvLine).toStdString());
        // Whole: "/dev/pts/1" must not pass for "/dev/pts/12".
        EXPECT_TRUE(QFileInfo(copy).fileName().endsWith(
            QStringLiteral("_port1_") + device.mid(5).replace(u'/', u'-') + QStringLiteral(".TOC")))
            << copy.toStdString();
    }
    copies.removeDuplicates();
    EXPECT_EQ(copies.size(), 4);
    const QDir asFound(dir.filePath(QStringLiteral("data/Tlntoc32/as-found")));
    EXPECT_EQ(asFound.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);

    // One whole record line per send, each naming its own relay once.
    QFile record(dir.filePath(QStringLiteral("data/Tlntoc32/transfers.log")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    for (const Relay& relay : relays) {
        const QString port = QStringLiteral(" | port 1 (") + relay.sim->device() +
                             QStringLiteral(") | Send To Relay | sent OV UV ");
        EXPECT_EQ(lines.filter(port).size(), 1) << port.toStdString();
    }
}

TEST(ParallelReads, eightRelaysReadAtOnceAreEightRelaysInTheLibrary) {
    // Eight reads at once into one library: none lost, none refused for a lock.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<QByteArray> uvLines;
    for (int i = 0; i < 8; ++i)
        uvLines << QByteArray("UV = 1, ") + QByteArray::number(90 + i) + ", 105, 2";
    std::vector<Relay> relays = startRelays(uvLines);
    for (const Relay& relay : relays)
        ASSERT_TRUE(relay.sim->started());
    for (Relay& relay : relays)
        startKx7(relay, dir,
                 {QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("1"),
                  QStringLiteral("--json")});
    QElapsedTimer clock;
    clock.start();
    for (Relay& relay : relays) {
        SCOPED_TRACE(relay.sim->device().toStdString());
        if (!relay.kx7->waitForFinished(int(qMax<qint64>(1, kProcessBoundMs - clock.elapsed())))) {
            ADD_FAILURE() << "kx7 read did not end within " << kProcessBoundMs << " ms";
            relay.kx7->kill();
            relay.kx7->waitForFinished(5000);
            continue;
        }
        const QByteArray err = relay.kx7->readAllStandardError();
        const QJsonObject out =
            QJsonDocument::fromJson(relay.kx7->readAllStandardOutput()).object();
        EXPECT_EQ(relay.kx7->exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(out.value(QStringLiteral("library"))
                        .toObject()
                        .value(QStringLiteral("recorded"))
                        .toBool())
            << err.toStdString();
        EXPECT_FALSE(err.contains("library")) << err.toStdString();
    }
    kx7::library::SqliteStore store;
    ASSERT_TRUE(store.open(dir.filePath(QStringLiteral("data/kx7/library.sqlite"))).ok);
    EXPECT_EQ(store.snapshotCount(), 8);
    QStringList connections;
    for (const kx7::library::RelayRow& row : store.relays())
        connections << row.lastConnection;
    for (const Relay& relay : relays)
        EXPECT_EQ(connections.count(QStringLiteral("Comm 1 (%1)").arg(relay.sim->device())), 1)
            << relay.sim->device().toStdString();
    EXPECT_EQ(store.integrityCheck(), QStringLiteral("ok"));
}

} // namespace
