#pragma once

// Number texts of the settings text and the editor. Every conversion here is locale-free:
// the decimal point is a period whatever the system's settings are.

#include <QString>
#include <QStringView>
#include <optional>

namespace kx7 {

// The leading decimal number of a settings field: blanks, tabs and line feeds anywhere are
// skipped; optional sign, digits, optional period and digits, optional exponent; reading stops
// at the first character that cannot continue the number. 0 when no digit was read; infinite
// (with the number's sign) when the number is too large for a double, 0 when too small.
[[nodiscard]] double FieldNumber(QStringView text);

// A value as a 16-bit whole number: halves round to the even neighbour (140.5 gives 140);
// empty when the rounded value lies outside -32768..32767 or is not finite.
[[nodiscard]] std::optional<int> toInteger16(double value);

// The integer of a field: toInteger16(FieldNumber(text)).
[[nodiscard]] std::optional<int> integerOfField(QStringView text);

// Plain form: up to `significantDigits` digits, no exponent, no trailing zeros, no blank,
// and no zero in front of the point between -1 and 1 (".5"). -0 gives "0".
[[nodiscard]] QString plainForm(double value, int significantDigits = 15);

[[nodiscard]] QString integerText(int value);
// The value held at single precision, at most 7 significant digits (.9, 60.5, 327.67).
[[nodiscard]] QString singleText(double value);
// At most 15 significant digits, which removes the noise of binary arithmetic (0.9*100 gives 90).
[[nodiscard]] QString doubleText(double value);

// The editor's numeric value of a text: blanks at both ends dropped, then the longest leading
// decimal number (optional sign, digits with at most one point). "1.2.3" gives 1.2; 0 when none.
[[nodiscard]] double numericValue(QStringView text);

// Rounds to `decimals` places, halves away from zero, on the decimal digits of the value
// (0.25 gives 0.3 at one place, 12.5 gives 13 at none).
[[nodiscard]] double roundToDecimals(double value, int decimals);

// The number of decimals a commit format keeps: "#0", "##0", "###0" none, "#0.0" and "0.0" one,
// "0.0#" two.
[[nodiscard]] int formatDecimals(QStringView format);

// Fraction form "0.0#" of a value below 1: rounded to two places, a leading "0", one or two
// decimals (0.5 gives 0.5, 0.125 gives 0.13).
[[nodiscard]] QString fractionForm(double value);

} // namespace kx7
