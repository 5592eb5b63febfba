#include "settingscheck.h"

#include "settings/elements.h"
#include "settings/numbers.h"

namespace kx7 {
namespace {

// A bound as the list shows it: fractions with their leading zero (0.03).
QString boundText(double value) {
    return value > 0 && value < 1 ? fractionForm(value) : plainForm(value);
}

QString withUnit(const QString& value, const RelayField& field) {
    return field.unit.isEmpty() ? value : value + u' ' + field.unit;
}

// The value a box holds as its commit would leave it (rounded by its format).
double committedValue(const FieldRule& rule, const SettingsRecord& record) {
    return numericValue(committedText(rule, record.fieldText(rule.box)));
}

bool inRange(const FieldRule& rule, const SettingsRecord& record) {
    return isValidText(rule, boundsFor(rule, record),
                       committedText(rule, record.fieldText(rule.box)));
}

void checkRange(const Variant& variant, const FieldRule& rule, const SettingsRecord& record,
                std::vector<SettingsProblem>& problems) {
    if (inRange(rule, record))
        return;
    const QString text = record.fieldText(rule.box);
    const Bounds bounds = boundsFor(rule, record);
    const FieldRef ref = findField(variant, rule.box);
    if (!ref.field)
        return;
    QString range = boundText(bounds.minimum) + QStringLiteral(" to ") +
                    withUnit(boundText(bounds.maximum), *ref.field);
    if (rule.zeroDisables)
        range += QStringLiteral(", or 0");
    // A current range follows the CT rating: named, so that a value the relay held under the
    // other rating is understood.
    if (rule.oneAmp)
        range += record.selectedIndex(QStringLiteral("opCFGCT")) == 0
                     ? QStringLiteral(" for a 1 Amp CT")
                     : QStringLiteral(" for a 5 Amp CT");
    const QString shown = text.isEmpty() ? QStringLiteral("(empty)") : withUnit(text, *ref.field);
    problems.push_back({rule.element, rule.box,
                        fieldName(*ref.element, *ref.field) + QStringLiteral(": ") + shown +
                            QStringLiteral(" is outside ") + range});
}

void checkOrder(const Variant& variant, const FieldRule& reset, const SettingsRecord& record,
                std::vector<SettingsProblem>& problems) {
    const FieldRule* trip = findRule(variant, reset.tripBox);
    const FieldRef resetRef = findField(variant, reset.box);
    const FieldRef tripRef = findField(variant, reset.tripBox);
    // Like the editor, a pair is ordered only once both values are in range.
    if (!trip || !resetRef.field || !tripRef.field || !inRange(*trip, record) ||
        !inRange(reset, record))
        return;
    const double tripValue = committedValue(*trip, record);
    const double resetValue = committedValue(reset, record);
    const bool over = reset.ordering == Ordering::Over;
    if (over ? resetValue <= tripValue : tripValue <= resetValue)
        return;
    // The box the editor's own ordering check corrects: the reset box of an over-element, the
    // trip box of an under-element.
    const FieldRef& high = over ? resetRef : tripRef;
    const FieldRef& low = over ? tripRef : resetRef;
    const QString& highBox = over ? reset.box : reset.tripBox;
    const QString& lowBox = over ? reset.tripBox : reset.box;
    problems.push_back({reset.element, highBox,
                        resetRef.element->title + QStringLiteral(": ") + high.field->caption +
                            u' ' + withUnit(record.fieldText(highBox), *high.field) +
                            QStringLiteral(" is above ") + low.field->caption + u' ' +
                            withUnit(record.fieldText(lowBox), *low.field)});
}

} // namespace

std::vector<SettingsProblem> checkSettings(const Variant& variant, const SettingsRecord& record,
                                           const std::function<bool(int)>& available) {
    std::vector<SettingsProblem> problems;
    for (const FieldRule& rule : rangeTable(variant)) {
        if (available && !available(rule.element))
            continue;
        checkRange(variant, rule, record, problems);
        if (rule.ordering != Ordering::None)
            checkOrder(variant, rule, record, problems);
    }
    return problems;
}

QString problemCountText(std::size_t count) {
    if (count == 0)
        return QStringLiteral("No problems found");
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" problem found") : QStringLiteral(" problems found"));
}

} // namespace kx7
