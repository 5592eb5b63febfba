/*
 * Compares two settings texts by decoding each relay field to its display text and comparing those
 * texts. compareSettings walks the element table and adds one row per field, whether or not it
 * differs, and the text functions below turn the rows into a report. A side without the element is
 * an empty optional in the row and becomes a word only when the text is made.
 */
#include "comparison.h"

#include "textutil.h"

namespace kx7 {
namespace {

const QString kAbsent = QStringLiteral("absent");

// A line with fewer fields than the table is still present: value(k) gives an empty string for the
// missing ones, which goes through fieldDisplay like received text.
std::optional<QString> sideText(const RelayField& field, const QStringList& fields, qsizetype k,
                                bool present) {
    if (!present)
        return std::nullopt;
    return fieldDisplay(field, fields.value(k));
}

} // namespace

int SettingsComparison::differenceCount() const {
    return int(differences().size());
}

// The pointers lead into this object's own fields vector, so they hold only while the comparison
// lives and the vector is not changed. Do not keep them from a temporary.
std::vector<const ComparedField*> SettingsComparison::differences() const {
    std::vector<const ComparedField*> found;
    for (const ComparedField& f : fields)
        if (f.differs)
            found.push_back(&f);
    return found;
}

// A group whose index has no caption falls through to the last line, just as a value that fails to
// decode does. The raw text is then shown without its outer blanks, so a bad field stays visible
// in the comparison.
QString fieldDisplay(const RelayField& field, const QString& text) {
    if (field.isGroup()) {
        const auto index = decodedIndex(field, text);
        const QString caption = index ? optionCaption(field.control, *index) : QString();
        if (!caption.isEmpty())
            return caption;
    } else if (const auto value = decodedText(field, text)) {
        return field.unit.isEmpty() ? *value : *value + u' ' + field.unit;
    }
    return trimBlanks(text) + QStringLiteral(" (not valid)");
}

SettingsComparison compareSettings(const SettingsText& first, const SettingsText& second) {
    SettingsComparison comparison;
    // The first side's variant supplies the table for both sides, which is why the two must be of
    // one build: element 5 has other fields in the other build.
    const auto& table = elementTable(*first.variant);
    for (int i = 0; i < kSettableElements; ++i) {
        const QString& a = first.SettingsLines[std::size_t(i)];
        const QString& b = second.SettingsLines[std::size_t(i)];
        const QStringList aFields = elementFields(a, i);
        const QStringList bFields = elementFields(b, i);
        const ElementDef& element = table[std::size_t(i)];
        for (qsizetype k = 0; k < qsizetype(element.fields.size()); ++k) {
            const RelayField& field = element.fields[std::size_t(k)];
            ComparedField row;
            row.element = i;
            row.control = field.control;
            row.name = fieldName(element, field);
            row.first = sideText(field, aFields, k, !a.isEmpty());
            row.second = sideText(field, bFields, k, !b.isEmpty());
            // The displayed texts are compared, not the raw ones, so two spellings that decode to
            // the same value count as equal. Both optionals are tested before they are read.
            row.differs = row.first && row.second && *row.first != *row.second;
            comparison.fields.push_back(row);
        }
    }
    return comparison;
}

QString comparedFieldText(const ComparedField& field) {
    return field.name + QStringLiteral(": ") + field.first.value_or(kAbsent) +
           QStringLiteral(" | ") + field.second.value_or(kAbsent);
}

QString differenceCountText(int count) {
    if (count == 0)
        return QStringLiteral("No differences");
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" difference") : QStringLiteral(" differences"));
}

// Both markers are two characters wide, so the field names line up whether or not a row differs.
// Rows that are equal or absent on a side are listed too, though the count leaves them out.
QString comparisonText(const SettingsComparison& comparison, const QString& firstTitle,
                       const QString& secondTitle) {
    QString text = QStringLiteral("Settings compared: ") + firstTitle + QStringLiteral(" | ") +
                   secondTitle + u'\n' + differenceCountText(comparison.differenceCount()) +
                   QStringLiteral("\n\n");
    for (const ComparedField& f : comparison.fields)
        text += (f.differs ? QStringLiteral("* ") : QStringLiteral("  ")) + comparedFieldText(f) +
                u'\n';
    return text;
}

} // namespace kx7
