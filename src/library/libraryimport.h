#pragma once

// Bringing what earlier versions left on disk into the library: settings files (*.TOC, *.TLN),
// the as-found copies a send wrote (<date>_<time>_port<N>_<device>[-n].TOC|TLN, local time)
// and the lines of transfers.log. Each item is taken once: a file already held under its path
// with the same text, or a transfer line already held byte for byte, is counted and left.

#include "librarystore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kx7::library {

// A line of transfers.log taken apart:
// ISO time | program | port N (device) | command | sent K.. | confirmed K.. | verify: .. |
// sha256 <hex>. nullopt when it is not such a line.
[[nodiscard]] std::optional<TransferLine> parseTransferLine(const QByteArray& line);

// What an as-found copy's name says: its time and connection.
struct AsFoundName {
    QDateTime when; // UTC
    int port = 0;
    QString devicePart; // the device as the name holds it ("ttyUSB0", "tcp-10.0.0.5-4001")
};
[[nodiscard]] std::optional<AsFoundName> parseAsFoundName(const QString& fileName);

struct ImportCounts {
    int imported = 0;
    int alreadyThere = 0;
};

struct ImportProblem {
    QString path;
    QString reason;
};

struct ImportReport {
    ImportCounts files;
    ImportCounts asFound;
    ImportCounts transfers;
    std::vector<ImportProblem> unreadable; // reported, never fatal
    std::vector<ImportProblem> failed;     // readable, but the library did not take them
};

// Walks the folders (and their sub-folders) and imports what it finds, as `origin`.
[[nodiscard]] ImportReport importFolders(LibraryStore& store, const QStringList& folders,
                                         const Origin& origin);

} // namespace kx7::library
