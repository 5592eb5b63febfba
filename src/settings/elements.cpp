/*
 * Holds the fixed description of the relay's elements and answers lookups in it. Small helpers
 * make the field entries, buildTable puts them together for one build, and elementTable keeps one
 * finished table for each of the two builds. The remaining functions read those tables or the
 * option captions and change nothing. Positions carry meaning: an element's place is its
 * ElementIndex and a field's place is its position in the relay line, so reordering entries
 * changes how lines are read.
 */
#include "elements.h"

#include <map>

namespace kx7 {
namespace {

using F = FieldForm;

// An option group has neither scale nor unit. The default caption suits the enable switch that
// most elements start with; other groups pass their own.
RelayField group(const QString& name, const char* caption = "Function Enabled") {
    return {name, F::GroupIndex, 1, QString::fromLatin1(caption), {}};
}

// The unit is read as UTF-8, unlike in level(), because the phase delta's degree sign is not ASCII
// and would come out as two characters if read as Latin-1.
RelayField number(const QString& name, int scale, const char* caption, const char* unit) {
    return {name, F::NumberScaledDouble, scale, QString::fromLatin1(caption),
            QString::fromUtf8(unit)};
}

// Elements 0 to 8 hold relay integers; a scaled one is shown divided, at single precision.
RelayField level(const QString& name, int scale, const char* caption, const char* unit) {
    // Scale 1 selects the plain integer form, so the text is written back as held. Another scale
    // selects the divided form: at scale 10 a relay value of 605 is shown as 60.5.
    return {name, scale == 1 ? F::IntegerText : F::IntegerScaledSingle, scale,
            QString::fromLatin1(caption), QString::fromLatin1(unit)};
}

// The four-field elements: enable, trip, reset, delay.
ElementDef tripElement(int index, const QString& keyword, const QString& title, int levelScale,
                       const char* unit, int delayScale = 1, const QString& availability = {}) {
    // The keyword also forms the control names: "OV" gives opOVTripEnabled, txtOVTripLevel,
    // txtOVResetLevel and txtOVTimeDelay. Changing a keyword therefore renames the controls that
    // findField looks for. Trip and reset level share one scale and unit; the delay has its own
    // scale.
    return {index,
            keyword,
            title,
            {group(QStringLiteral("op%1TripEnabled").arg(keyword)),
             level(QStringLiteral("txt%1TripLevel").arg(keyword), levelScale, "Trip Level", unit),
             level(QStringLiteral("txt%1ResetLevel").arg(keyword), levelScale, "Reset Level", unit),
             level(QStringLiteral("txt%1TimeDelay").arg(keyword), delayScale, "Time Delay", "s")},
            availability};
}

std::array<ElementDef, kElementCount> buildTable(const Variant& variant) {
    // Element 5 is the one entry that depends on the build. The over current form is written out
    // because it has six fields instead of four, and because its controls are named after TOC
    // while its keyword is OC. The ground fault form fits the common pattern with a delay in
    // tenths: relay values 125 and 25 stand for 1.25 A and 2.5 s.
    const ElementDef element5 =
        variant.isToc()
            ? ElementDef{Element5,
                         QStringLiteral("OC"),
                         QStringLiteral("Time Over Current"),
                         {group(QStringLiteral("opTOCTripEnabled")),
                          level(QStringLiteral("txtTOCTripLevel"), 100, "Trip Level", "A"),
                          level(QStringLiteral("txtTOCResetLevel"), 100, "Reset Level", "A"),
                          level(QStringLiteral("txtTOCTimeDial"), 10, "Time Dial", ""),
                          level(QStringLiteral("txtTOCTimeCurve"), 1, "Time Curve", ""),
                          level(QStringLiteral("txtTOCVoltRestraint"), 1, "Voltage Restraint",
                                "V")},
                         {}}
            : tripElement(Element5, QStringLiteral("NGF"), QStringLiteral("Neutral Ground Fault"),
                          100, "A", 10);

    // The order must match ElementIndex, since callers index the array directly and do not search
    // by the index member. PHBAL, REVPWR and REACTI spell out the default delay scale of 1 just to
    // reach the availability argument after it. The CT and voltage sensing groups are written
    // without group() because their relay codes are not plain indexes: CT code 5 means index 1,
    // for example. V has no fields, so loops over fields pass it by.
    return {
        tripElement(OV, QStringLiteral("OV"), QStringLiteral("Over Voltage"), 1, "V"),
        tripElement(UV, QStringLiteral("UV"), QStringLiteral("Under Voltage"), 1, "V"),
        tripElement(OF, QStringLiteral("OF"), QStringLiteral("Over Frequency"), 10, "Hz"),
        tripElement(UF1, QStringLiteral("UF1"), QStringLiteral("Under Frequency 1"), 10, "Hz"),
        tripElement(UF2, QStringLiteral("UF2"), QStringLiteral("Under Frequency 2"), 10, "Hz"),
        element5,
        tripElement(PHBAL, QStringLiteral("PHBAL"), QStringLiteral("Phase Balance"), 1, "V", 1,
                    QStringLiteral("PhBal")),
        tripElement(REVPWR, QStringLiteral("REVPWR"), QStringLiteral("Reverse Power"), 1, "W", 1,
                    QStringLiteral("RevPwr")),
        tripElement(REACTI, QStringLiteral("REACTI"), QStringLiteral("Reactive Current"), 100, "A",
                    1, QStringLiteral("ReactI")),
        ElementDef{SYNC,
                   QStringLiteral("SYNC"),
                   QStringLiteral("Sync"),
                   {group(QStringLiteral("opSYNCTripEnabled")),
                    group(QStringLiteral("opSYNCGenerator"), "Generator Slip Frequency"),
                    number(QStringLiteral("txtSYNCDeltaVoltage"), 1, "Delta Voltage", "V"),
                    number(QStringLiteral("txtSYNCPhaseDelta"), 1, "Phase Delta", "°"),
                    group(QStringLiteral("opSYNCTimeFreq"), "Time / Frequency"),
                    number(QStringLiteral("txtSYNCSlipFrequency"), 10, "Slip Frequency", "Hz"),
                    number(QStringLiteral("txtSYNCTimeDelay"), 10, "Time Delay", "s")},
                   QStringLiteral("Sync")},
        ElementDef{DBUS,
                   QStringLiteral("DBUS"),
                   QStringLiteral("DBUS"),
                   {group(QStringLiteral("opDBUSTripEnabled"), "Trip Enabled"),
                    number(QStringLiteral("txtDBUSVolts"), 1, "Trip Level", "V")},
                   QStringLiteral("DBus")},
        ElementDef{CFG,
                   QStringLiteral("CFG"),
                   QStringLiteral("Config"),
                   {group(QStringLiteral("opCFGAutoReset"), "Auto Reset"),
                    {QStringLiteral("opCFGCT"), F::CtCode, 1, QStringLiteral("CT Rating"), {}},
                    {QStringLiteral("opCFGGVS"),
                     F::GvsCode,
                     1,
                     QStringLiteral("Generator Voltage Sensing"),
                     {}}},
                   {}},
        ElementDef{V, QStringLiteral("V"), QStringLiteral("Software Version"), {}, {}},
    };
}

} // namespace

// Both tables are built on the first call, whichever build is asked for, and live until the
// program ends. References to them, and the pointers findField returns, can therefore be kept.
const std::array<ElementDef, kElementCount>& elementTable(const Variant& variant) {
    static const auto toc = buildTable(TocVariant());
    static const auto ngf = buildTable(NgfVariant());
    return variant.isToc() ? toc : ngf;
}

// V is included although it has no fields, so that a position in the list is also an ElementIndex.
QStringList ElementKeywords(const Variant& variant) {
    QStringList keywords;
    for (const ElementDef& e : elementTable(variant))
        keywords << e.keyword;
    return keywords;
}

// A name that is no group at all also gives 2, so the caller must pass a real group. The number
// has to agree with the captions in optionCaption.
int groupButtonCount(const QString& group) {
    return group == u"opCFGGVS" ? 3 : 2;
}

// A group not listed here is taken for an enable switch, so a new group with other wording needs
// an entry. The position in each list is the option index, not the relay code: for opCFGCT, index
// 1 gives "5 Amp CT", while the code 5 used as an index gives an empty string. Negative indexes
// give an empty string as well.
QString optionCaption(const QString& group, int index) {
    static const std::map<QString, QStringList> kCaptions = {
        {QStringLiteral("opCFGCT"), {QStringLiteral("1 Amp CT"), QStringLiteral("5 Amp CT")}},
        {QStringLiteral("opCFGGVS"),
         {QStringLiteral("Single Phase"), QStringLiteral("Three Phase L- L"),
          QStringLiteral("Three Phase L- N")}},
        {QStringLiteral("opSYNCGenerator"),
         {QStringLiteral("Gen Hz > or < Bus Hz"), QStringLiteral("Gen Hz > Bus Hz")}},
        {QStringLiteral("opSYNCTimeFreq"),
         {QStringLiteral("Time Delay"), QStringLiteral("Slip Frequency")}},
    };
    static const QStringList kEnable = {QStringLiteral("Disabled"), QStringLiteral("Enabled")};
    const auto it = kCaptions.find(group);
    return (it == kCaptions.end() ? kEnable : it->second).value(index);
}

// The name must match exactly, including case. A control of the other build is not found:
// txtTOCTripLevel gives two null pointers in the ground fault build, so check the result before
// use.
FieldRef findField(const Variant& variant, const QString& control) {
    for (const ElementDef& e : elementTable(variant))
        for (const RelayField& f : e.fields)
            if (f.control == control)
                return {&e, &f};
    return {nullptr, nullptr};
}

QString fieldName(const ElementDef& element, const RelayField& field) {
    return element.title + u' ' + field.caption;
}

// Together with valueFields this splits the build's controls in two by isGroup(), so each control
// is in exactly one of the lists. A new group form must be added to isGroup(), or its control
// would be listed as a value field.
QStringList optionGroups(const Variant& variant) {
    QStringList names;
    for (const ElementDef& e : elementTable(variant))
        for (const RelayField& f : e.fields)
            if (f.isGroup())
                names << f.control;
    return names;
}

QStringList valueFields(const Variant& variant) {
    QStringList names;
    for (const ElementDef& e : elementTable(variant))
        for (const RelayField& f : e.fields)
            if (!f.isGroup())
                names << f.control;
    return names;
}

} // namespace kx7
