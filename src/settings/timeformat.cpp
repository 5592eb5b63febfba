#include "timeformat.h"

namespace kx7 {

QString timeFormatWithSeconds(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (format.contains(u's'))
        return format;
    // Seconds follow the minutes with the separator the locale puts before the minutes.
    const qsizetype minutes = format.indexOf(QStringLiteral("mm"));
    if (minutes < 0)
        return locale.timeFormat(QLocale::LongFormat);
    const QString separator = minutes > 0 ? QString(format.at(minutes - 1)) : QStringLiteral(":");
    format.insert(minutes + 2, separator + QStringLiteral("ss"));
    return format;
}

} // namespace kx7
