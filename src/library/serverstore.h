#pragma once

// The team's settings library on a PostgreSQL server, through Qt's QPSQL driver: the same
// schema and statements as this computer's library. The address names no password; libpq
// finds it in ~/.pgpass, PGPASSFILE or a PGSERVICE entry, as for every PostgreSQL client.

#include "sqlstore.h"

#include <QStringList>
#include <optional>

namespace kx7::library {

// postgresql://USER@HOST:PORT/DATABASE?sslmode=require, taken apart.
struct ServerAddress {
    QString url; // as configured; never holds a password
    QString user;
    QString host; // a name, an address, or the folder of a Unix socket
    int port = -1;
    QString database;
    QStringList options; // libpq's "key=value" settings from the query (sslmode, service...)

    // What this library's pull position is kept under: the same server and database however
    // the address is written.
    [[nodiscard]] QString key() const;
};

// Takes a postgresql:// (or postgres://) address apart. Refuses, with the reason, an address
// holding a password or a setting other than libpq's host, port, connection and TLS ones.
[[nodiscard]] std::optional<ServerAddress> parseServerAddress(const QString& url, QString* error);

// The address with any password taken out, for showing it.
[[nodiscard]] QString addressWithoutPassword(const QString& url);

// KX7_LIBRARY_SERVER when set, else [Library] Server of the program's store; empty: none.
[[nodiscard]] QString configuredServer();

enum class ServerFault {
    None,
    NoDriver,    // the QPSQL driver is not installed
    BadAddress,  // the address cannot be used
    Unreachable, // no answer, refused, timed out, connection lost, shutting down
    Busy,        // out of connections or resources, a lock or statement time-out, a deadlock
    Login,       // unknown user, wrong or missing password, no right to connect
    NoDatabase,  // the database does not exist
    NotALibrary, // it holds other tables, or cannot be given the library's
    NewerSchema, // made by a newer version of this program: never written
    ReadOnly,    // this user may read but not write
    Failed,      // any other failure
};

// The words for the user, once: what failed and that nothing recorded here is lost.
[[nodiscard]] QString serverFaultText(ServerFault fault, const QString& url, const QString& detail);

struct ServerOpenResult {
    bool ok = false;
    ServerFault fault = ServerFault::None;
    QString detail; // the server's or driver's own words
};

class ServerStore final : public SqlStore {
public:
    // A connect waits at most this long for the server.
    static constexpr int kConnectSeconds = 5;

    ServerStore();

    // Connects and brings an older schema up to date, creating it in an empty database. With
    // `readOnly` nothing is written and a newer schema is read as it is.
    ServerOpenResult open(const ServerAddress& address, bool readOnly = false);

    // What the last failed statement means for the sync, told by its SQLSTATE and libpq's
    // connection status: the server is gone, busy, or refuses writes. May ask the server
    // whether the connection still stands.
    [[nodiscard]] ServerFault failureFault();
};

} // namespace kx7::library
