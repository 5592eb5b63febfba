#pragma once

// SettingsLines and the three ways settings text meets the editor:
//   relay reply --StoreReplyLines--> SettingsLines --DecodeSettings--> record (editor)
//   record --EncodeElement--> SettingsLines (command form) --> relay, file, report
// Every form of a line carries relay integers; only the text after the first "=" is read.

#include "elements.h"
#include "record.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace kx7 {

struct SettingsText {
    explicit SettingsText(const Variant& v)
        : variant(&v), ElementKeywords(kx7::ElementKeywords(v)) {}

    const Variant* variant;
    QStringList ElementKeywords;
    std::array<QString, kElementCount> SettingsLines;
};

// Field n (from 0) of a text split at a one-character separator; the empty text when the text
// has fewer fields.
[[nodiscard]] QString NthField(const QString& text, QChar separator, int n);

// What the decoder makes of one relay field of a line: the option index a group selects, or the
// text a value field shows. Empty where the decoder leaves the control as it was (an integer
// outside 16 bits).
[[nodiscard]] std::optional<int> decodedIndex(const RelayField& field, const QString& text);
[[nodiscard]] std::optional<QString> decodedText(const RelayField& field, const QString& text);

// The relay fields of an entry as the decoder reads them: the text between the first and the
// second "=", cut at its first carriage return for DBUS, split at ",".
[[nodiscard]] QStringList elementFields(const QString& entry, int index);

// Copies the build's default lines into entries 0 to 11; entry 12 is not touched.
void LoadDefaultSettings(SettingsText& settings);

// Sets every option group and value field from entries 0 to 11 (and, in a beta build, shows
// entry 12). An assignment that fails (integer outside 16 bits, no button at that index) leaves
// that control as it was and decoding goes on.
void DecodeSettings(const SettingsText& settings, SettingsRecord& record, bool betaBuild = false);

// Sorts the first 13 lines of a settings reply into the entries whose keyword their key holds.
void StoreReplyLines(SettingsText& settings, const QString& reply);

// Rebuilds entry `index` (0 to 11) in command form from the record; other indexes do nothing.
void EncodeElement(SettingsText& settings, int index, const SettingsRecord& record);

// The command line of one element as EncodeElement would store it.
[[nodiscard]] QString commandLine(const Variant& variant, int index, const SettingsRecord& record);

} // namespace kx7
