#pragma once

// File > Open and File > Save: the file dialogs and the file itself around the settings file
// routines. A save writes the whole new file before it replaces the old one where the folder
// allows it, and rewrites the file in place where it does not.

#include "settings/settingstext.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QIODevice;
class QWidget;

namespace kx7 {

// The file type list as the dialogs show it: "KX7 File (*.TOC) " (with the lower-case pattern
// too, since Linux names are case-sensitive) and " All Files (*.*) ".
[[nodiscard]] QStringList settingsFileFilters(const Variant& variant);

// The folder the dialogs start in: the program's own folder, or `home` when that folder cannot
// be written (an installed program's folder), since every save started there would fail.
[[nodiscard]] QString settingsFileFolder(const QString& programFolder, const QString& home);

// The program's file dialog (the same on every desktop) with the settings file types, or with
// other filters; the chosen path, or empty when cancelled.
[[nodiscard]] QString chooseFile(QWidget* parent, const Variant& variant,
                                 QFileDialog::AcceptMode mode);
[[nodiscard]] QString chooseFile(QWidget* parent, const QStringList& filters,
                                 QFileDialog::AcceptMode mode);

// Sorts the first twelve lines of a settings file into SettingsLines; false on a read failure
// (the file cannot be read, is empty or has a blank line among its first twelve).
[[nodiscard]] bool readSettingsFile(const QString& path, SettingsText& settings);

// The lines among a file's first twelve whose key names no element of `variant` (a line of the
// other build's current element, or of neither): File > Open leaves those elements as they were.
[[nodiscard]] QStringList unreadFileLines(const Variant& variant, const QStringList& lines);

// Reads a chosen file into SettingsLines and decodes it; a bad file brings the message and the
// build's defaults. Nothing happens when the dialog is cancelled. Returns the path of a file
// read, empty otherwise.
QString fileOpen(QWidget* parent, SettingsText& settings, SettingsRecord& record);
// The reading behind File > Open, of any open device holding a file's bytes; false when it
// could not be read and the defaults were loaded.
bool openSettings(QWidget* parent, QIODevice& device, SettingsText& settings,
                  SettingsRecord& record);

// Encodes entries 0 to 11 (also when the dialog is then cancelled) and writes them to the chosen
// file; tells the user when the file could not be written. Returns the path of the file
// written, empty otherwise.
QString fileSave(QWidget* parent, SettingsText& settings, const SettingsRecord& record);

} // namespace kx7
