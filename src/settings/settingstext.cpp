#include "settingstext.h"

#include "numbers.h"
#include "textutil.h"

#include <cmath>

namespace kx7 {
namespace {

const QChar kCR = QChar(13);

// A relay integer shown in the editor unit: divided by the scale, at single precision.
void decodeField(const RelayField& field, const QString& text, SettingsRecord& record)
{
    switch (field.form) {
    case FieldForm::GroupIndex:
        if (const auto i = integerOfField(text))
            record.selectIndex(field.control, *i);
        break;
    case FieldForm::IntegerText:
        if (const auto i = integerOfField(text))
            record.setFieldText(field.control, integerText(*i));
        break;
    case FieldForm::IntegerScaledSingle:
        if (const auto i = integerOfField(text))
            record.setFieldText(field.control, singleText(double(*i) / field.scale));
        break;
    case FieldForm::NumberScaledDouble: {
        const double value = FieldNumber(text) / field.scale;
        if (std::isfinite(value)) // a number too large to hold fails like any out-of-range one
            record.setFieldText(field.control, doubleText(value));
        break;
    }
    case FieldForm::CtCode:
        if (const auto i = integerOfField(text))
            record.selectIndex(field.control, *i == 1 ? 0 : 1);
        break;
    case FieldForm::GvsCode:
        if (const auto i = integerOfField(text))
            record.selectIndex(field.control, *i == 1 ? 0 : *i == 3 ? 1 : 2);
        break;
    }
}

QString encodeField(const RelayField& field, const SettingsRecord& record)
{
    switch (field.form) {
    case FieldForm::GroupIndex:
        return record.selectedIndex(field.control) == 0 ? QStringLiteral("0")
                                                         : QStringLiteral("1");
    case FieldForm::CtCode:
        return record.selectedIndex(field.control) == 0 ? QStringLiteral("1")
                                                         : QStringLiteral("5");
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
    return doubleText(FieldNumber(text) * field.scale);
}

} // namespace

QString NthField(const QString& text, QChar separator, int n)
{
    if (n < 0)
        return {};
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

void LoadDefaultSettings(SettingsText& settings)
{
    for (int i = 0; i < kSettableElements; ++i)
        settings.SettingsLines[std::size_t(i)] = settings.variant->defaultSettingsLines[std::size_t(i)];
}

void DecodeSettings(const SettingsText& settings, SettingsRecord& record, bool betaBuild)
{
    const auto& table = elementTable(*settings.variant);
    for (int i = 0; i < kSettableElements; ++i) {
        const QString& entry = settings.SettingsLines[std::size_t(i)];
        QString body = NthField(entry, u'=', 1);
        if (i == DBUS)
            body = NthField(body, kCR, 0);
        const ElementDef& element = table[std::size_t(i)];
        for (std::size_t k = 0; k < element.fields.size(); ++k)
            decodeField(element.fields[k], NthField(body, u',', int(k)), record);
    }
    if (betaBuild) {
        const QString& entry = settings.SettingsLines[V];
        const qsizetype eq = entry.indexOf(u'=');
        const QString text = eq < 0 ? entry : entry.mid(eq + 1);
        record.showSoftwareVersion(QStringLiteral("Software Version: ") + asciiUpper(text));
    }
}

void StoreReplyLines(SettingsText& settings, const QString& reply)
{
    for (int j = 0; j < kElementCount; ++j) {
        const QString line = NthField(reply, kCR, j);
        const QString key = asciiUpper(NthField(line, u'=', 0));
        for (int i = 0; i < kElementCount; ++i) {
            if (key.contains(settings.ElementKeywords.at(i)))
                settings.SettingsLines[std::size_t(i)] = line;
        }
    }
}

QString commandLine(const Variant& variant, int index, const SettingsRecord& record)
{
    if (index < 0 || index >= kSettableElements)
        return {};
    const ElementDef& element = elementTable(variant)[std::size_t(index)];
    QStringList fields;
    for (const RelayField& field : element.fields)
        fields << encodeField(field, record);
    return element.keyword + QStringLiteral(" = ") + fields.join(QStringLiteral(", "));
}

void EncodeElement(SettingsText& settings, int index, const SettingsRecord& record)
{
    if (index < 0 || index >= kSettableElements)
        return; // entry 12 (V) is never encoded
    settings.SettingsLines[std::size_t(index)] = commandLine(*settings.variant, index, record);
}

} // namespace kx7
