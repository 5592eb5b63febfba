#pragma once

// Small text routines of the relay dialogue.

#include "settings/elements.h"

#include <QString>
#include <array>
#include <optional>

namespace kx7 {

// Upper-cases both texts in place (a to z only), then compares them over the length of the
// first: true when every character of `first` equals the one at the same place in `second`.
// False for an empty first text, and when the first runs past the end of the second.
bool TextMatches(QString& first, QString& second);

// The sixteen bits of a 16-bit whole number as "0" and "1", most significant first, so bit k
// stands at position 16 - k.
[[nodiscard]] QString Num2Bin(qint16 value);

// The options bits of a GETOPTIONS reply: the text after its first "=" up to the next "=" and
// then up to its first CR, read as a 16-bit whole number (blanks around it allowed, halves to
// even) and turned into sixteen bits. Empty when that text is no number in the 16-bit range.
[[nodiscard]] std::optional<QString> relayOptionsBits(const QString& reply);

// The options value of a GETOPTIONS reply as received: the text after its first "=" up to its
// first CR, blanks trimmed.
[[nodiscard]] QString relayOptionsValue(const QString& reply);

// The version line ("V = ...") of a settings reply, without its line ends; empty when none.
[[nodiscard]] QString versionLineOf(const QString& reply);

// Where the first version line of `buffer` ends (the index after its CR), or -1 when the buffer
// holds none yet. The text up to there is one settings reply.
[[nodiscard]] qsizetype versionLineEnd(const QString& buffer);

// Whether received text holds anything but line ends and blanks.
[[nodiscard]] bool holdsText(const QString& received);

// The relay's reply to "CFG" judged whole as a line: its one line (blank lines and line feeds
// aside) ended by its CR, keyed CFG, with the CFG element's number of whole-number fields.
// Returns that line without line ends; empty when the reply is anything else (cut, garbled,
// more than the line), which must leave the editor as it is.
[[nodiscard]] QString configLineOf(const QString& reply);

// A settings reply judged whole, as the relay sends it for "S": every line an element of either
// build, no element twice, each with its own number of fields, every field in the form the
// decoder reads it (a whole number in the 16-bit range where it takes the integer of the field,
// a decimal number where it takes the number itself: SYNC's values, DBUS's volts), the version
// line last, every element that all relays carry present, and every optional element that
// `offered` marks (by ElementIndex; the relay's options) present. Only such a reply reaches the
// editor, a settings file or a comparison: repeated, overlapping or garbled text would otherwise
// decode into a wrong value, and a missing line into the editor's placeholder.
struct SettingsReplyVerdict {
    bool complete = false;
    const Variant* build = nullptr; // the build whose current element (OC or NGF) it names
    QString problem;                // why it is not complete, for the user
    // Everything but the version line is whole: the reply may have ended without it.
    bool versionMissing = false;
};
using OfferedElements = std::array<bool, kElementCount>;
[[nodiscard]] SettingsReplyVerdict judgeSettingsReply(const QString& reply,
                                                      const OfferedElements* offered = nullptr);

} // namespace kx7
