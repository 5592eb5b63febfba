#include "numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace kx7 {
namespace {

// Whether a number text that does not fit a double is too large rather than too small: the
// power of ten of its first non-zero digit is positive. Input: [-]digits[.digits][e[+|-]digits].
bool isTooLarge(const std::string& number) {
    const std::size_t e = number.find('e');
    long long exponent = 0;
    if (e != std::string::npos) {
        std::size_t i = e + 1;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        for (; i < number.size() && exponent < 1000000; ++i)
            exponent = exponent * 10 + (number[i] - '0');
        if (negative)
            exponent = -exponent;
    }
    const std::string mantissa = number.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string::npos)
        return false;
    const long long order =
        first < point ? (long long)(point - first) - 1 : -(long long)(first - point);
    return order + exponent > 0;
}

// Reads [sign] digits [. digits] [e|E [sign] digits] from the start of `s`; returns 0 when no
// mantissa digit is there. The text is ASCII by construction, so from_chars reads it exactly.
double readLeadingNumber(const std::string& s, bool allowExponent) {
    std::size_t i = 0;
    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            number += '-';
        ++i;
    }
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        number += s[i++];
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        number += s[i++];
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            number += s[i++];
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    if (allowExponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exponent += s[j++];
        const std::size_t firstDigit = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            exponent += s[j++];
        if (j > firstDigit)
            number += exponent;
    }
    if (number.front() == '.' || (number.front() == '-' && number.size() > 1 && number[1] == '.'))
        number.insert(number.front() == '-' ? 1 : 0, "0");
    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Too large to hold is infinite, so that every range test refuses it ("1e400" in a file
        // must not read as 0 and switch an element off); too small to hold is 0.
        if (!isTooLarge(number))
            return 0.0;
        return number.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return ec == std::errc() ? value : 0.0;
}

std::string toAscii(QStringView text, bool skipInnerBlanks) {
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (QChar c : text) {
        if (skipInnerBlanks && (c == u' ' || c == u'\t' || c == u'\n'))
            continue;
        // Anything outside ASCII ends a number anyway; keep positions by a stop character.
        out += c.unicode() < 0x80 ? char(c.unicode()) : '\x01';
    }
    return out;
}

// Digits and decimal exponent of a finite non-zero value: value = 0.d1d2... * 10^(exponent+1),
// that is d1 stands at 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

template <typename T> Decimal toDecimal(T value, int significantDigits) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                                   significantDigits - 1);
    const std::string s(buf, res.ptr);
    Decimal d;
    std::size_t i = 0;
    if (s[i] == '-') {
        d.negative = true;
        ++i;
    }
    const std::size_t e = s.find('e');
    for (; i < e; ++i) {
        if (s[i] != '.')
            d.digits += s[i];
    }
    d.exponent = std::stoi(s.substr(e + 1));
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

QString positional(const Decimal& d) {
    const int before = d.exponent + 1; // digits in front of the point
    std::string out = d.negative ? "-" : "";
    const int n = int(d.digits.size());
    if (before <= 0) {
        out += '.';
        out += std::string(std::size_t(-before), '0');
        out += d.digits;
    } else if (before >= n) {
        out += d.digits;
        out += std::string(std::size_t(before - n), '0');
    } else {
        out += d.digits.substr(0, std::size_t(before));
        out += '.';
        out += d.digits.substr(std::size_t(before));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

template <typename T> QString plain(T value, int significantDigits) {
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0");
    return positional(toDecimal(value, significantDigits));
}

} // namespace

double FieldNumber(QStringView text) {
    return readLeadingNumber(toAscii(text, true), true);
}

std::optional<int> toInteger16(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::nearbyint(value); // default rounding mode: halves to even
    if (rounded < -32768.0 || rounded > 32767.0)
        return std::nullopt;
    return int(rounded);
}

std::optional<int> integerOfField(QStringView text) {
    return toInteger16(FieldNumber(text));
}

QString plainForm(double value, int significantDigits) {
    return plain(value, significantDigits);
}

QString integerText(int value) {
    return QString::number(value);
}

QString singleText(double value) {
    return plain(float(value), 7);
}

QString doubleText(double value) {
    return plain(value, 15);
}

double numericValue(QStringView text) {
    qsizetype first = 0;
    while (first < text.size() && text.at(first) == u' ')
        ++first;
    return readLeadingNumber(toAscii(text.mid(first), false), false);
}

double roundToDecimals(double value, int decimals) {
    if (!std::isfinite(value) || value == 0)
        return 0.0;
    Decimal d = toDecimal(value, 15);
    const int keep = d.exponent + 1 + decimals; // significant digits that survive
    if (keep >= int(d.digits.size()))
        return value;
    std::string kept;
    int scale = d.exponent + 1 - keep; // power of ten of the last kept digit
    if (keep < 0)
        return 0.0;
    if (keep == 0) {
        if (d.digits[0] < '5')
            return 0.0;
        kept = "1";
    } else {
        kept = d.digits.substr(0, std::size_t(keep));
        if (d.digits[std::size_t(keep)] >= '5') {
            int i = int(kept.size()) - 1;
            while (i >= 0 && kept[std::size_t(i)] == '9')
                kept[std::size_t(i--)] = '0';
            if (i < 0)
                kept.insert(kept.begin(), '1');
            else
                ++kept[std::size_t(i)];
        }
    }
    const std::string text = (d.negative ? "-" : "") + kept + "e" + std::to_string(scale);
    double result = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result == 0 ? 0.0 : result;
}

int formatDecimals(QStringView format) {
    const qsizetype point = format.indexOf(u'.');
    return point < 0 ? 0 : int(format.size() - point - 1);
}

QString fractionForm(double value) {
    QString text = plainForm(roundToDecimals(value, 2));
    if (text.startsWith(u'.'))
        text.prepend(u'0');
    else if (text.startsWith(u"-."))
        text.insert(1, u'0');
    if (!text.contains(u'.'))
        text += QStringLiteral(".0"); // "0.0#" always shows one decimal
    return text;
}

} // namespace kx7
