#pragma once

// Settings texts and snapshot records for the library tests and their writer processes.

#include "library/librarystore.h"
#include "variants/variant.h"

#include <QByteArray>
#include <QString>

namespace kx7::library::testing {

// The build's default settings as a settings file (CR LF line ends).
QByteArray defaultLines(const Variant& variant);

// `lines` with the line of the same key as `line` replaced by it.
QByteArray withLine(const QByteArray& lines, const QString& line);

// A read of the relay on `connection` that says of itself the build of `variant`.
SnapshotRecord readOn(const QString& connection, const QByteArray& lines,
                      const Variant& variant = TocVariant());

// The number of rows of a table, read through a connection of its own.
qint64 rowCount(const QString& path, const QString& table);

} // namespace kx7::library::testing
