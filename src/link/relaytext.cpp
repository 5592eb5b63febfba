#include "relaytext.h"

#include "settings/numbers.h"
#include "settings/settingstext.h"
#include "settings/textutil.h"

#include <QLocale>

namespace kx7 {

bool TextMatches(QString& first, QString& second) {
    asciiUpperInPlace(first);
    asciiUpperInPlace(second);
    if (first.isEmpty() || first.size() > second.size())
        return false;
    return QStringView(second).left(first.size()) == first;
}

QString Num2Bin(qint16 value) {
    return QString::number(quint16(value), 2).rightJustified(16, u'0');
}

std::optional<QString> relayOptionsBits(const QString& reply) {
    const QString text = trimBlanks(NthField(NthField(reply, u'=', 1), QChar(13), 0));
    bool ok = false;
    const double number = QLocale::c().toDouble(text, &ok);
    if (!ok)
        return std::nullopt;
    const std::optional<int> value = toInteger16(number);
    if (!value)
        return std::nullopt;
    return trimBlanks(Num2Bin(qint16(*value)));
}

bool holdsVersionLine(const QString& reply) {
    for (const QString& line : reply.split(u'\r')) {
        QString key = NthField(line, u'=', 0);
        key.remove(u'\n');
        if (line.contains(u'=') && asciiUpper(trimBlanks(key)) == QStringLiteral("V"))
            return true;
    }
    return false;
}

} // namespace kx7
