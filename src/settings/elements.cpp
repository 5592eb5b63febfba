#include "elements.h"

namespace kx7 {
namespace {

using F = FieldForm;

RelayField group(const QString& name) { return {name, F::GroupIndex, 1}; }
RelayField number(const QString& name, int scale) { return {name, F::NumberScaledDouble, scale}; }

// Elements 0 to 8 hold relay integers; a scaled one is shown divided, at single precision.
RelayField level(const QString& name, int scale)
{
    return {name, scale == 1 ? F::IntegerText : F::IntegerScaledSingle, scale};
}

// The four-field elements: enable, trip, reset, delay.
ElementDef tripElement(int index, const QString& keyword, const QString& title, int levelScale,
                       int delayScale = 1, const QString& availability = {})
{
    return {index,
            keyword,
            title,
            {group(QStringLiteral("op%1TripEnabled").arg(keyword)),
             level(QStringLiteral("txt%1TripLevel").arg(keyword), levelScale),
             level(QStringLiteral("txt%1ResetLevel").arg(keyword), levelScale),
             level(QStringLiteral("txt%1TimeDelay").arg(keyword), delayScale)},
            availability};
}

std::array<ElementDef, kElementCount> buildTable(const Variant& variant)
{
    const ElementDef element5 =
        variant.isToc()
            ? ElementDef{Element5,
                         QStringLiteral("OC"),
                         QStringLiteral("Time Over Current"),
                         {group(QStringLiteral("opTOCTripEnabled")),
                          level(QStringLiteral("txtTOCTripLevel"), 100),
                          level(QStringLiteral("txtTOCResetLevel"), 100),
                          level(QStringLiteral("txtTOCTimeDial"), 10),
                          level(QStringLiteral("txtTOCTimeCurve"), 1),
                          level(QStringLiteral("txtTOCVoltRestraint"), 1)},
                         {}}
            : tripElement(Element5, QStringLiteral("NGF"), QStringLiteral("Neutral Ground Fault"),
                          100, 10);

    return {
        tripElement(OV, QStringLiteral("OV"), QStringLiteral("Over Voltage"), 1),
        tripElement(UV, QStringLiteral("UV"), QStringLiteral("Under Voltage"), 1),
        tripElement(OF, QStringLiteral("OF"), QStringLiteral("Over Frequency"), 10),
        tripElement(UF1, QStringLiteral("UF1"), QStringLiteral("Under Frequency 1"), 10),
        tripElement(UF2, QStringLiteral("UF2"), QStringLiteral("Under Frequency 2"), 10),
        element5,
        tripElement(PHBAL, QStringLiteral("PHBAL"), QStringLiteral("Phase Balance"), 1, 1,
                    QStringLiteral("PhBal")),
        tripElement(REVPWR, QStringLiteral("REVPWR"), QStringLiteral("Reverse Power"), 1, 1,
                    QStringLiteral("RevPwr")),
        tripElement(REACTI, QStringLiteral("REACTI"), QStringLiteral("Reactive Current"), 100, 1,
                    QStringLiteral("ReactI")),
        ElementDef{SYNC,
                   QStringLiteral("SYNC"),
                   QStringLiteral("Sync"),
                   {group(QStringLiteral("opSYNCTripEnabled")),
                    group(QStringLiteral("opSYNCGenerator")),
                    number(QStringLiteral("txtSYNCDeltaVoltage"), 1),
                    number(QStringLiteral("txtSYNCPhaseDelta"), 1),
                    group(QStringLiteral("opSYNCTimeFreq")),
                    number(QStringLiteral("txtSYNCSlipFrequency"), 10),
                    number(QStringLiteral("txtSYNCTimeDelay"), 10)},
                   QStringLiteral("Sync")},
        ElementDef{DBUS,
                   QStringLiteral("DBUS"),
                   QStringLiteral("DBUS"),
                   {group(QStringLiteral("opDBUSTripEnabled")),
                    number(QStringLiteral("txtDBUSVolts"), 1)},
                   QStringLiteral("DBus")},
        ElementDef{CFG,
                   QStringLiteral("CFG"),
                   QStringLiteral("Config"),
                   {group(QStringLiteral("opCFGAutoReset")),
                    {QStringLiteral("opCFGCT"), F::CtCode, 1},
                    {QStringLiteral("opCFGGVS"), F::GvsCode, 1}},
                   {}},
        ElementDef{V, QStringLiteral("V"), QStringLiteral("Software Version"), {}, {}},
    };
}

} // namespace

const std::array<ElementDef, kElementCount>& elementTable(const Variant& variant)
{
    static const auto toc = buildTable(TocVariant());
    static const auto ngf = buildTable(NgfVariant());
    return variant.isToc() ? toc : ngf;
}

QStringList ElementKeywords(const Variant& variant)
{
    QStringList keywords;
    for (const ElementDef& e : elementTable(variant))
        keywords << e.keyword;
    return keywords;
}

int groupButtonCount(const QString& group)
{
    return group == u"opCFGGVS" ? 3 : 2;
}

QStringList optionGroups(const Variant& variant)
{
    QStringList names;
    for (const ElementDef& e : elementTable(variant))
        for (const RelayField& f : e.fields)
            if (f.isGroup())
                names << f.control;
    return names;
}

QStringList valueFields(const Variant& variant)
{
    QStringList names;
    for (const ElementDef& e : elementTable(variant))
        for (const RelayField& f : e.fields)
            if (!f.isGroup())
                names << f.control;
    return names;
}

} // namespace kx7
