// library_writer DATABASE COUNT RELAY: records COUNT reads of the relay named RELAY, each with
// another over-voltage trip level, one transaction each; prints "recorded N" after each. Exits
// 1 at the first record that fails, with its reason on stderr.

#include "library/sqlitestore.h"
#include "libraryfixture.h"

#include <QCoreApplication>
#include <cstdio>

using namespace kx7::library;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: library_writer DATABASE COUNT RELAY\n");
        return 2;
    }
    SqliteStore store;
    if (const OpenResult opened = store.open(args[1]); !opened.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.reason));
        return 1;
    }
    const int count = args[2].toInt();
    const QByteArray base = testing::defaultLines(kx7::TocVariant());
    for (int i = 0; i < count; ++i) {
        const QString ov = QStringLiteral("OV = 1, %1, 130, 0").arg(1000 + i);
        SnapshotRecord snapshot = testing::readOn(args[3], testing::withLine(base, ov));
        snapshot.relayName = args[3];
        if (const RecordResult result = store.record(snapshot); !result.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error));
            return 1;
        }
        std::printf("recorded %d\n", i + 1);
        std::fflush(stdout);
    }
    return 0;
}
