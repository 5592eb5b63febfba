#pragma once

// The team library: this computer's library first, the team's PostgreSQL server when it can
// be reached. A sync pushes the snapshots not yet on the server, a batch per transaction, and
// pulls the team's relays and snapshots into this library, so a laptop taken to site carries
// the team's last known settings of every relay.
//
//   local relays --merge--> server relays      local unshared snapshots --batches--> server
//   server relays --merge--> local relays      server snapshots after the pull position -->
//                                              local (the position moves with each batch)
//
// Each snapshot keeps the id it was given where it was recorded, so one pushed twice, or
// pulled back by the computer that pushed it, is kept once.

#include "serverstore.h"

namespace kx7::library {

struct SyncResult {
    QString server;       // the address as configured; empty: no team library is set
    bool reached = false; // the server was connected to
    ServerFault fault = ServerFault::None;
    QString message;      // what went wrong, in the user's words; empty when nothing did
    int pushed = 0;       // snapshots now on the server that were not
    int pulled = 0;       // snapshots of the team new to this library
    int relaysPulled = 0; // relays of the team new to this library
    qint64 unshared = -1; // this library's snapshots not yet on the server, after the sync

    [[nodiscard]] bool ok() const { return !server.isEmpty() && fault == ServerFault::None; }
};

enum class SyncDirection { PushAndPull, PushOnly };

struct SyncOptions {
    SyncDirection direction = SyncDirection::PushAndPull;
    int pushBatch = 500; // snapshots per server transaction
    int pullBatch = 2000;
};

// Syncs `local` with the server at `url` (configuredServer() when left empty). A failure
// leaves every snapshot of this library in it, to be pushed at the next sync.
[[nodiscard]] SyncResult syncLibrary(SqlStore& local, const QString& url = {},
                                     const SyncOptions& options = {});

} // namespace kx7::library
