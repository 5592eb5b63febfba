#pragma once

// The library's view of a snapshot's text: its settings in the editor's terms, the field
// changes between two snapshots, and the lines with the programming code left out.

#include "librarystore.h"
#include "settings/settingstext.h"

#include <QByteArray>
#include <QByteArrayList>
#include <optional>
#include <vector>

namespace kx7::library {

// The build of the element line ("OC" or "NGF"); nullptr for any other text.
[[nodiscard]] const Variant* variantOfBuild(const QString& build);

// The settings a snapshot's lines hold, each line sorted in by its key as a file's would be.
// Empty when the build is unknown.
[[nodiscard]] std::optional<SettingsText> snapshotSettings(const QString& build,
                                                           const QByteArray& lines);

// Two snapshots field by field; empty when they are not of one known build.
[[nodiscard]] std::optional<SettingsComparison> diffSnapshots(const QString& firstBuild,
                                                              const QByteArray& first,
                                                              const QString& secondBuild,
                                                              const QByteArray& second);

// The journal rows of the step from `previous` to `current` (snapshot ids and origin left for
// the caller): one per field present on both sides and shown differently.
[[nodiscard]] std::vector<ChangeRow> journalChanges(const QString& build,
                                                    const QByteArray& previous,
                                                    const QByteArray& current, bool outsideTool);

// A change first seen in a read (or the as-found read before a send) was made outside this
// tool; an as-left set is what this tool's transfer left.
[[nodiscard]] bool changesComeFromOutside(SnapshotKind kind);

// The lines with the text of any line that holds one of `secrets` (letter case ignored) left
// out; every other byte, line ends included, stays as it came in.
[[nodiscard]] QByteArray withoutSecrets(const QByteArray& lines, const QByteArrayList& secrets);

// SHA-256 of the bytes in lower-case hex.
[[nodiscard]] QString sha256Hex(const QByteArray& bytes);

} // namespace kx7::library
