#pragma once

// Settings files: twelve command lines, one per element 0 to 11, each ending in CR LF.
// Reading sorts lines into SettingsLines by an exact-case key table; it never touches widgets.
//   file bytes --readFileLines--> lines --StoreFileLines/StoreFileLine--> SettingsLines
//   SettingsLines --settingsFileBytes--> file bytes

#include "settingstext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class QIODevice;

namespace kx7 {

constexpr int kFileLineCount = 12;

// The entry a file line key names (OV .. CFG, with OC or NGF for entry 5 by build); -1 for any
// other key. Case counts: "ov" names nothing.
[[nodiscard]] int fileLineEntry(const Variant& variant, const QString& key);

// Stores a whole line, unchanged, in the entry its key (the text before the first "=", blanks
// trimmed) names. False when the line has no "="; a key that names no entry is ignored (true).
bool StoreFileLine(SettingsText& settings, const QString& line);

// A settings line is under 100 characters; a longer line than this is no settings line.
constexpr int kMaxFileLineLength = 4096;

// Reads up to `count` lines of single-byte characters; a line ends at CR LF, LF or a lone CR
// (files travel between Windows and Linux). Text after the last line end is a line too. Stops
// after `count` lines, so whatever follows is never read. Empty when a line runs past
// kMaxFileLineLength: that line cannot be read, and reading stops there, so a huge file without
// line ends is never held.
[[nodiscard]] std::optional<QStringList> readFileLines(QIODevice& device,
                                                       int count = kFileLineCount);

// Passes the first twelve lines to StoreFileLine. A missing line (the file ended early) repeats
// the line before it, which stores nothing new; an empty line, or no line at all, sets the
// read-failure mark. Returns the mark: the caller then loads the defaults.
bool StoreFileLines(SettingsText& settings, const QStringList& lines);

// What File > Open found in a file.
enum class FileRead {
    Read,       // no read-failure mark: the lines the file names are in SettingsLines
    CannotOpen, // the file could not be opened (File > Open counts it as a read failure)
    InputError, // the read-failure mark, or a line too long: "File Input Error"
};

// File > Open's reading of a settings file, without its message or the defaults that follow a
// failure: the first twelve lines go through StoreFileLines into `settings`. `lines`, when
// given, receives the lines as read.
[[nodiscard]] FileRead readSettingsFrom(QIODevice& device, SettingsText& settings,
                                        QStringList* lines = nullptr);
[[nodiscard]] FileRead readSettingsFrom(const QString& path, SettingsText& settings,
                                        QStringList* lines = nullptr);

// The file as File > Save writes it: entries 0 to 11 with blanks trimmed, each followed by CR LF.
[[nodiscard]] QByteArray settingsFileBytes(const SettingsText& settings);

enum class FileWrite {
    Written,       // the file holds the new bytes
    FailedOldKept, // nothing was written: an old file is as it was
    FailedInPlace, // an in-place write failed part way: the file may be incomplete
};

// Makes `bytes` the whole content of the file `path` names (through symbolic links). Where its
// folder can be written, the new file is written beside the old one and then replaces it, so a
// failure keeps the old file. A folder the user may not write can still hold a file the user
// may write, and a file with several hard links must stay one file: both are rewritten in place,
// every byte checked.
[[nodiscard]] FileWrite writeFileBytes(const QString& path, const QByteArray& bytes);

} // namespace kx7
