#include "teamserver.h"

#include <QCoreApplication>
#include <QProcess>

namespace kx7::library::testing {

// Stand-in until the cluster harness lands: a server named by KX7_TEST_SERVER_SOCKET.
bool TeamServer::isRunning() const {
    return qEnvironmentVariableIsSet("KX7_TEST_SERVER_SOCKET");
}
QString TeamServer::error() const {
    return QStringLiteral("KX7_TEST_SERVER_SOCKET is not set");
}
QString TeamServer::freshDatabase() {
    static int n = 0;
    const QString socket = qEnvironmentVariable("KX7_TEST_SERVER_SOCKET");
    const QString name = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++n);
    QProcess psql;
    psql.start(QStringLiteral("psql"), {QStringLiteral("-h"), socket, QStringLiteral("-p"),
                                        QStringLiteral("5499"), QStringLiteral("-U"),
                                        QStringLiteral("postgres"), QStringLiteral("-c"),
                                        QStringLiteral("CREATE DATABASE %1 OWNER kx7").arg(name)});
    psql.waitForFinished(30000);
    return QStringLiteral("postgresql://kx7@/%1?host=%2&port=5499").arg(name, socket);
}

TeamServer& server() {
    static TeamServer s;
    return s;
}

} // namespace kx7::library::testing
