#pragma once

// Small text routines of the relay dialogue.

#include <QString>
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

// Whether a settings reply holds the relay's version line ("V = ..."), the last line the relay
// sends for "S". Line feeds and blanks around the key do not count.
[[nodiscard]] bool holdsVersionLine(const QString& reply);

} // namespace kx7
