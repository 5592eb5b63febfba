// pg_cluster_holder: makes and starts a PgCluster, prints "ready DATA_FOLDER" (or "failed
// REASON"), then holds it until its standard input ends (at most two minutes) and stops it.
// A test kills it instead, to see that the cluster does not outlive its process.

#include "support/pgcluster.h"

#include <QCoreApplication>
#include <cstdio>

#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const kx7::test::PgCluster cluster;
    if (!cluster.isRunning()) {
        std::printf("failed %s\n", qPrintable(cluster.error()));
        return 1;
    }
    std::printf("ready %s\n", qPrintable(cluster.dataDir()));
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    ::poll(&input, 1, 120000);
    return 0;
}
