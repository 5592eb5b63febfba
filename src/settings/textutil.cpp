/*
 * Trims, slices, searches and upper-cases text and converts it to and from single-byte relay data,
 * turning 1-based positions into Qt's 0-based ones where a position is involved.
 */
#include "textutil.h"

namespace kx7 {

QString trimBlanks(const QString& text) {
    // In an all-blank text first runs up to last, so the second loop does nothing and the result
    // is empty.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

QString mid1(const QString& text, qsizetype start, qsizetype length) {
    if (start < 1)
        start = 1;
    if (start > text.size())
        return {};
    return length < 0 ? text.mid(start - 1) : text.mid(start - 1, length);
}

qsizetype inStr1(qsizetype start, const QString& text, const QString& needle,
                 Qt::CaseSensitivity cs) {
    if (start < 1)
        start = 1;
    // One past the end is still searched: in a 3-character text, start 4 finds an empty needle,
    // while start 5 gives 0.
    if (start > text.size() + 1)
        return 0;
    const qsizetype at = text.indexOf(needle, start - 1, cs);
    return at < 0 ? 0 : at + 1;
}

void asciiUpperInPlace(QString& text) {
    for (QChar& c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
}

QString asciiUpper(const QString& text) {
    QString copy = text;
    asciiUpperInPlace(copy);
    return copy;
}

QString fromRelayBytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes);
}

QByteArray toRelayBytes(const QString& text) {
    return text.toLatin1();
}

QString numberWithSignRoom(long long value) {
    const QString digits = QString::number(value);
    return value < 0 ? digits : QStringLiteral(" ") + digits;
}

} // namespace kx7
