#pragma once

// The PostgreSQL server the team-library tests run against: one throwaway cluster per test
// program and message language, started at first use and stopped when the program ends; a
// database per test.

#include "support/pgcluster.h"

#include <QString>

namespace kx7::library::testing {

class TeamServer {
public:
    // The role the programs log in as: owns the test databases.
    static inline const QString kUser = QStringLiteral("kx7");

    [[nodiscard]] bool isRunning() const { return m_cluster.isRunning(); }
    [[nodiscard]] QString error() const { return m_cluster.error(); }
    [[nodiscard]] kx7::test::PgCluster& cluster() { return m_cluster; }
    // A new, empty database owned by kUser; its address (logging in as `user`, else kUser).
    QString freshDatabase(const QString& user = {});
    [[nodiscard]] QString urlOf(const QString& database, const QString& user = {}) const;

private:
    friend TeamServer& server(const QString& messages);
    explicit TeamServer(const QString& messages);
    kx7::test::PgCluster m_cluster;
    int m_databases = 0;
};

// The server whose messages are in `messages` (its lc_messages): "C" for English, or
// kGermanMessages.
inline const QString kGermanMessages = QStringLiteral("de_DE.UTF-8");
TeamServer& server(const QString& messages = QStringLiteral("C"));

} // namespace kx7::library::testing
