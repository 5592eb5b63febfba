#include "relaytext.h"

#include "settings/elements.h"
#include "settings/numbers.h"
#include "settings/settingstext.h"
#include "settings/textutil.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <set>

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
    const QString text = relayOptionsValue(reply);
    bool ok = false;
    const double number = QLocale::c().toDouble(text, &ok);
    if (!ok)
        return std::nullopt;
    const std::optional<int> value = toInteger16(number);
    if (!value)
        return std::nullopt;
    return trimBlanks(Num2Bin(qint16(*value)));
}

namespace {

// The key of a reply line: the text before its "=", line feeds and blanks removed, upper case;
// empty for a line without "=".
QString lineKey(const QString& line) {
    if (!line.contains(u'='))
        return {};
    QString key = NthField(line, u'=', 0);
    key.remove(u'\n');
    return asciiUpper(trimBlanks(key));
}

// A field as the decoder reads it: the whole field (blanks around it aside) one number that
// FieldNumber reads to its end. Where the decoder takes the integer of the field, that number
// must be whole and within 16 bits: a fraction would be rounded away, a larger number fails.
bool fieldReads(const QString& field, FieldForm form) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString text = trimBlanks(field);
    if (!number.match(text).hasMatch())
        return false;
    const double value = FieldNumber(text);
    if (form == FieldForm::NumberScaledDouble)
        return std::isfinite(value);
    return toInteger16(value).has_value() && value == std::trunc(value);
}

// The element a key names in either build, or nullptr.
const ElementDef* elementOfKey(const QString& key, const Variant** build) {
    for (const Variant* variant : allVariants()) {
        for (const ElementDef& element : elementTable(*variant)) {
            if (element.keyword == key) {
                *build = variant;
                return &element;
            }
        }
    }
    return nullptr;
}

} // namespace

QString relayOptionsValue(const QString& reply) {
    return trimBlanks(NthField(NthField(reply, u'=', 1), QChar(13), 0));
}

QString versionLineOf(const QString& reply) {
    const qsizetype end = versionLineEnd(reply);
    if (end < 0)
        return {};
    const qsizetype start = reply.lastIndexOf(u'\r', end - 2) + 1;
    QString line = reply.mid(start, end - 1 - start);
    line.remove(u'\n');
    return trimBlanks(line);
}

qsizetype versionLineEnd(const QString& buffer) {
    qsizetype start = 0;
    for (;;) {
        const qsizetype cr = buffer.indexOf(u'\r', start);
        if (cr < 0)
            return -1;
        if (lineKey(buffer.mid(start, cr - start)) == QStringLiteral("V"))
            return cr + 1;
        start = cr + 1;
    }
}

bool holdsText(const QString& received) {
    QString text = received;
    text.remove(u'\r');
    text.remove(u'\n');
    return !trimBlanks(text).isEmpty();
}

QString configLineOf(const QString& reply) {
    QString rest = reply.mid(reply.lastIndexOf(u'\r') + 1); // all of it without a CR
    rest.remove(u'\n');
    if (!trimBlanks(rest).isEmpty())
        return {}; // a line still arriving
    QString found;
    for (QString line : reply.split(u'\r')) {
        line.remove(u'\n');
        if (trimBlanks(line).isEmpty())
            continue;
        if (!found.isEmpty() || lineKey(line) != QStringLiteral("CFG"))
            return {};
        found = line;
    }
    const QStringList values = NthField(found, u'=', 1).split(u',');
    const auto& fields = elementTable(TocVariant())[CFG].fields;
    if (found.isEmpty() || values.size() != qsizetype(fields.size()))
        return {};
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!fieldReads(values[i], fields[std::size_t(i)].form))
            return {};
    return found;
}

SettingsReplyVerdict judgeSettingsReply(const QString& reply, const OfferedElements* offered) {
    SettingsReplyVerdict verdict;
    std::set<int> seen; // by index: OC and NGF are one element
    const QStringList lines = reply.split(u'\r');
    for (QString line : lines) {
        line.remove(u'\n');
        if (trimBlanks(line).isEmpty())
            continue;
        const QString key = lineKey(line);
        const Variant* build = nullptr;
        const ElementDef* element = key.isEmpty() ? nullptr : elementOfKey(key, &build);
        if (!element) {
            verdict.problem = QStringLiteral("a line names no element: ") + line;
            return verdict;
        }
        if (!seen.insert(element->index).second) {
            verdict.problem = QStringLiteral("the %1 line came more than once").arg(key);
            return verdict;
        }
        if (element->index == kElementCount - 1)
            continue; // the version line: free text
        const QStringList values = NthField(line, u'=', 1).split(u',');
        bool reads = values.size() == qsizetype(element->fields.size());
        for (qsizetype i = 0; reads && i < values.size(); ++i)
            reads = fieldReads(values[i], element->fields[std::size_t(i)].form);
        if (!reads) {
            verdict.problem = QStringLiteral("the %1 line does not read: ").arg(key) + line;
            return verdict;
        }
        if (element->index == Element5) // the current element: OC or NGF
            verdict.build = build;
    }
    for (int index = 0; index < kElementCount; ++index) {
        const bool always =
            elementTable(TocVariant())[std::size_t(index)].availabilityName.isEmpty();
        if (!seen.count(index) && (always || (offered && (*offered)[std::size_t(index)]))) {
            const QString keyword =
                index == Element5 && !verdict.build
                    ? QStringLiteral("OC or NGF")
                    : elementTable(verdict.build ? *verdict.build
                                                 : TocVariant())[std::size_t(index)]
                          .keyword;
            verdict.problem = QStringLiteral("no %1 line").arg(keyword);
            verdict.versionMissing = index == V; // tested last: all else was whole
            return verdict;
        }
    }
    verdict.complete = true;
    return verdict;
}

} // namespace kx7
