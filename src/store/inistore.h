#pragma once

// The program's INI store: a profile file of bracketed sections and key=value lines, read and
// written one key at a time. Nothing is cached: every call finds the file anew and goes to it.
// Section and key names match without regard to case; a write leaves every other line of the
// file as it was and replaces the file in one step, so a crash cannot leave it half written.

#include <QByteArray>
#include <QString>

namespace kx7 {

// A value read back is at most this long.
constexpr int kIniValueLimit = 254;

// $XDG_CONFIG_HOME (else ~/.config), then the running program's file name without extension
// and ".ini": a copy of the program under another name keeps its own store.
[[nodiscard]] QString IniFilePath();
[[nodiscard]] QString iniFilePathFor(const QString& configHome, const QString& programFile);
// From now on the store is that of the named program: the command-line tool works with the
// store of the build it talks to (Tlntoc32.ini, Kx7tln32.ini), not one of its own.
void useStoreOf(const QString& programName);

// The empty text for a missing file, section or key and for an empty value.
[[nodiscard]] QString ReadIniValue(const QString& section, const QString& key);
// Creates the file, section and key as needed. False when the file could not be written;
// callers carry on either way.
bool WriteIniValue(const QString& section, const QString& key, const QString& value);

// Makes the process non-dumpable, as ssh-agent does, so that the programming code read from
// the store never lands in a core dump (nor can another process of the user trace it out).
// Call it before the code is read; it stays so for the life of the process. False when the
// system refused.
bool keepOutOfCoreDumps();

// A [CommPort] value: "Device<N>" names the device port N opens, which the link is handed.
[[nodiscard]] QString storedCommPortValue(const QString& key);

// A metering ratio as its button shows it: [CTRatio] or [PTRatio] Ratio, "1" when none is stored.
[[nodiscard]] QString storedRatioCaption(const char* section);

// The same on the file's text (single-byte characters), for the two above.
[[nodiscard]] QString profileValue(const QString& content, const QString& section,
                                   const QString& key);
[[nodiscard]] QString withProfileValue(const QString& content, const QString& section,
                                       const QString& key, const QString& value);

} // namespace kx7
