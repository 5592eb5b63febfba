#pragma once

// Text helpers with the exact meanings the relay dialogue and the settings text rely on.
// Positions count from 1, as the relay protocol descriptions do; every helper is safe for
// positions past the end.

#include <QByteArray>
#include <QString>

namespace kx7 {

// Blanks (U+0020) only: CR, LF and tabs are kept, since they carry meaning in relay replies.
[[nodiscard]] QString trimBlanks(const QString& text);

// Characters from 1-based position `start`, at most `length` of them (all when negative).
// A start past the end gives the empty text; a start below 1 counts as 1.
[[nodiscard]] QString mid1(const QString& text, qsizetype start, qsizetype length = -1);

// 1-based position of `needle` in `text` from 1-based `start`, 0 when absent.
[[nodiscard]] qsizetype inStr1(qsizetype start, const QString& text, const QString& needle,
                               Qt::CaseSensitivity cs = Qt::CaseSensitive);

// Upper-cases a to z only, so positions never shift (no "ß" to "SS").
[[nodiscard]] QString asciiUpper(const QString& text);
void asciiUpperInPlace(QString& text);

// Relay bytes are single-byte characters: one character per byte, both ways.
[[nodiscard]] QString fromRelayBytes(const QByteArray& bytes);
[[nodiscard]] QByteArray toRelayBytes(const QString& text);

// A number as captions, messages and the store write it: one leading blank when not negative.
[[nodiscard]] QString numberWithSignRoom(long long value);

} // namespace kx7
