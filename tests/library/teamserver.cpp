#include "teamserver.h"

namespace kx7::library::testing {

TeamServer::TeamServer() {
    if (m_cluster.isRunning())
        m_cluster.createRole(kUser);
}

QString TeamServer::freshDatabase(const QString& user) {
    const QString name = QStringLiteral("team_%1").arg(++m_databases);
    if (!m_cluster.createDatabase(name, kUser))
        return {};
    return urlOf(name, user);
}

QString TeamServer::urlOf(const QString& database, const QString& user) const {
    return m_cluster.url(user.isEmpty() ? kUser : user, database);
}

TeamServer& server() {
    // Destroyed at exit, which stops the cluster.
    static TeamServer s;
    return s;
}

} // namespace kx7::library::testing
