/*
 * Keeps one PostgreSQL cluster per message language for the life of the process, creates the login
 * role in it once, and hands out numbered databases owned by that role.
 */
#include "teamserver.h"

#include <map>
#include <memory>

namespace kx7::library::testing {

TeamServer::TeamServer(const QString& messages) : m_cluster(messages) {
    if (m_cluster.isRunning())
        m_cluster.createRole(kUser);
}

QString TeamServer::freshDatabase(const QString& user) {
    const QString name = QStringLiteral("team_%1").arg(++m_databases);
    // The empty address tells the caller of the failure; error() has the reason.
    if (!m_cluster.createDatabase(name, kUser))
        return {};
    return urlOf(name, user);
}

QString TeamServer::urlOf(const QString& database, const QString& user) const {
    return m_cluster.url(user.isEmpty() ? kUser : user, database);
}

TeamServer& server(const QString& messages) {
    // Destroyed at exit, which stops the clusters.
    static std::map<QString, std::unique_ptr<TeamServer>> servers;
    // A new language gets an empty entry here, so its cluster starts only once.
    std::unique_ptr<TeamServer>& s = servers[messages];
    if (!s)
        s.reset(new TeamServer(messages));
    return *s;
}

} // namespace kx7::library::testing
