#pragma once

// Settings files: twelve command lines, one per element 0 to 11, each ending in CR LF.
// Reading sorts lines into SettingsLines by an exact-case key table; it never touches widgets.
//   file bytes --readFileLines--> lines --StoreFileLines/StoreFileLine--> SettingsLines
//   SettingsLines --settingsFileBytes--> file bytes

#include "settingstext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

namespace kx7 {

constexpr int kFileLineCount = 12;

// The entry a file line key names (OV .. CFG, with OC or NGF for entry 5 by build); -1 for any
// other key. Case counts: "ov" names nothing.
[[nodiscard]] int fileLineEntry(const Variant& variant, const QString& key);

// Stores a whole line, unchanged, in the entry its key (the text before the first "=", blanks
// trimmed) names. False when the line has no "="; a key that names no entry is ignored (true).
bool StoreFileLine(SettingsText& settings, const QString& line);

// Reads up to `count` lines of single-byte characters; a line ends at CR LF, LF or a lone CR
// (files travel between Windows and Linux). Text after the last line end is a line too. Stops
// after `count` lines, so whatever follows is never read.
[[nodiscard]] QStringList readFileLines(QIODevice& device, int count = kFileLineCount);

// Passes the first twelve lines to StoreFileLine. A missing line (the file ended early) repeats
// the line before it, which stores nothing new; an empty line, or no line at all, sets the
// read-failure mark. Returns the mark: the caller then loads the defaults.
bool StoreFileLines(SettingsText& settings, const QStringList& lines);

// The file as File > Save writes it: entries 0 to 11 with blanks trimmed, each followed by CR LF.
[[nodiscard]] QByteArray settingsFileBytes(const SettingsText& settings);

} // namespace kx7
