#pragma once

// The settings library in one SQLite file through Qt's QSQLITE driver: this computer's own
// library, which every record reaches first.

#include "sqlstore.h"

namespace kx7::library {

class SqliteStore final : public SqlStore {
public:
    SqliteStore();

    // Opens (creating when missing) the library at `path` and brings an older schema up to
    // date. Refuses, with the reason, a file that is not a library, is damaged, read-only, a
    // folder, or of a newer schema; such a file is never written.
    OpenResult open(const QString& path = defaultLibraryPath());
};

} // namespace kx7::library
