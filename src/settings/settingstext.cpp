/*
 * Converts settings lines to and from the editor record, with one table of fields per element
 * driving both directions. Decoding splits the text after "=" into fields and matches them to the
 * table by position; encoding walks the same table, so its field order is the order in the line.
 * Loading defaults or storing a reply changes only the lines: DecodeSettings must run afterwards
 * for the record to follow, just as EncodeElement must run before a line reflects an edited
 * record.
 */
#include "settingstext.h"

#include "numbers.h"
#include "textutil.h"

#include <cmath>

namespace kx7 {
namespace {

const QChar kCR = QChar(13);

// An empty result skips the write, so the control keeps its value and the caller goes on to the
// next field.
void decodeField(const RelayField& field, const QString& text, SettingsRecord& record) {
    if (field.isGroup()) {
        if (const auto i = decodedIndex(field, text))
            record.selectIndex(field.control, *i);
    } else if (const auto t = decodedText(field, text)) {
        record.setFieldText(field.control, *t);
    }
}

// The last code of each group form is also the fallback: with nothing selected (-1) the three
// forms give "1", "5" and "4".
QString encodeField(const RelayField& field, const SettingsRecord& record) {
    switch (field.form) {
    case FieldForm::GroupIndex:
        return record.selectedIndex(field.control) == 0 ? QStringLiteral("0") : QStringLiteral("1");
    case FieldForm::CtCode:
        return record.selectedIndex(field.control) == 0 ? QStringLiteral("1") : QStringLiteral("5");
    case FieldForm::GvsCode: {
        const int i = record.selectedIndex(field.control);
        return i == 0 ? QStringLiteral("1") : i == 1 ? QStringLiteral("3") : QStringLiteral("4");
    }
    case FieldForm::IntegerText:
    case FieldForm::IntegerScaledSingle:
    case FieldForm::NumberScaledDouble:
        break;
    }
    const QString text = record.fieldText(field.control);
    if (field.scale == 1)
        return text; // as held: no trimming, no conversion
    // A scale of 100 turns "60.5" into "6050"; doubleText drops any binary noise of the product.
    return doubleText(FieldNumber(text) * field.scale);
}

} // namespace

std::optional<int> decodedIndex(const RelayField& field, const QString& text) {
    const auto i = integerOfField(text);
    if (!i)
        return std::nullopt;
    switch (field.form) {
    case FieldForm::GroupIndex:
        return *i;
    case FieldForm::CtCode:
        // Any code but 1 selects index 1, so a 7 would be written back as "5".
        return *i == 1 ? 0 : 1;
    case FieldForm::GvsCode:
        return *i == 1 ? 0 : *i == 3 ? 1 : 2;
    default:
        return std::nullopt;
    }
}

// A relay integer shown in the editor unit: divided by the scale, at single precision.
std::optional<QString> decodedText(const RelayField& field, const QString& text) {
    if (field.form == FieldForm::NumberScaledDouble) {
        const double value = FieldNumber(text) / field.scale;
        if (!std::isfinite(value)) // a number too large to hold fails like any out-of-range one
            return std::nullopt;
        return doubleText(value);
    }
    const auto i = integerOfField(text);
    if (!i || field.isGroup())
        return std::nullopt;
    if (field.form == FieldForm::IntegerText)
        return integerText(*i);
    // The reverse of the scaling in encodeField: 6050 at a scale of 100 shows as 60.5.
    return singleText(double(*i) / field.scale);
}

QStringList elementFields(const QString& entry, int index) {
    QString body = NthField(entry, u'=', 1);
    if (index == DBUS)
        body = NthField(body, kCR, 0);
    return body.split(u',');
}

QString NthField(const QString& text, QChar separator, int n) {
    if (n < 0)
        return {};
    // Each pass steps over one separator: in "a=b=c" field 1 starts at 2 and ends before 3, giving
    // "b".
    qsizetype start = 0;
    for (int count = 0; count < n; ++count) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            return {};
        start = at + 1;
    }
    const qsizetype end = text.indexOf(separator, start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

void LoadDefaultSettings(SettingsText& settings) {
    for (int i = 0; i < kSettableElements; ++i)
        settings.SettingsLines[std::size_t(i)] =
            settings.variant->defaultSettingsLines[std::size_t(i)];
}

void DecodeSettings(const SettingsText& settings, SettingsRecord& record, bool betaBuild) {
    const auto& table = elementTable(*settings.variant);
    for (int i = 0; i < kSettableElements; ++i) {
        const QStringList fields = elementFields(settings.SettingsLines[std::size_t(i)], i);
        const ElementDef& element = table[std::size_t(i)];
        // value() gives an empty text past the end of a short line, and that reads as 0: the
        // control is set from 0, not left alone.
        for (std::size_t k = 0; k < element.fields.size(); ++k)
            decodeField(element.fields[k], fields.value(qsizetype(k)), record);
    }
    if (betaBuild) {
        const QString& entry = settings.SettingsLines[V];
        const qsizetype eq = entry.indexOf(u'=');
        const QString text = eq < 0 ? entry : entry.mid(eq + 1);
        record.showSoftwareVersion(QStringLiteral("Software Version: ") + asciiUpper(text));
    }
}

// Splitting at CR leaves the LF of a CR LF pair in front of the next key, which contains still
// matches. The scan goes on after a match, so a key holding two keywords fills both entries, and a
// later line replaces an earlier one.
void StoreReplyLines(SettingsText& settings, const QString& reply) {
    for (int j = 0; j < kElementCount; ++j) {
        const QString line = NthField(reply, kCR, j);
        const QString key = asciiUpper(NthField(line, u'=', 0));
        for (int i = 0; i < kElementCount; ++i) {
            if (key.contains(settings.ElementKeywords.at(i)))
                settings.SettingsLines[std::size_t(i)] = line;
        }
    }
}

QString commandLine(const Variant& variant, int index, const SettingsRecord& record) {
    if (index < 0 || index >= kSettableElements)
        return {};
    const ElementDef& element = elementTable(variant)[std::size_t(index)];
    QStringList fields;
    for (const RelayField& field : element.fields)
        fields << encodeField(field, record);
    // The blanks added here do no harm when the line is decoded again, since FieldNumber skips
    // them.
    return element.keyword + QStringLiteral(" = ") + fields.join(QStringLiteral(", "));
}

void EncodeElement(SettingsText& settings, int index, const SettingsRecord& record) {
    if (index < 0 || index >= kSettableElements)
        return; // entry 12 (V) is never encoded
    settings.SettingsLines[std::size_t(index)] = commandLine(*settings.variant, index, record);
}

} // namespace kx7
