#pragma once

// The PostgreSQL server the team-library tests run against, started once per test program.

#include <QString>

namespace kx7::library::testing {

class TeamServer {
public:
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] QString error() const;
    // A new, empty database owned by the test role; its address.
    QString freshDatabase();
};

TeamServer& server();

} // namespace kx7::library::testing
