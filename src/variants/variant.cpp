/*
 * Builds the descriptions of the two programs, each as a function-local static made on the first
 * call and handed out by const reference. Since nothing is constructed before that call, other
 * static data may use a variant without depending on initialisation order. The list holds pointers
 * to those same two objects, so an address taken from it equals that of the accessor's result.
 */
#include "variant.h"

namespace kx7 {

const Variant& TocVariant() {
    // Values are matched to the fields by position alone, and many neighbours are both strings, so
    // two swapped entries would still compile.
    static const Variant v{
        VariantKind::Toc,
        QStringLiteral("Tlntoc32"),
        QStringLiteral("OC"),
        {QStringLiteral("ov=1,140,130,0"), QStringLiteral("uv=1,100,110,0"),
         QStringLiteral("of=1,610,605,0"), QStringLiteral("uf1=1,590,595,0"),
         QStringLiteral("uf2=1,580,585,0"), QStringLiteral("oc=1,100,90,10,17,0"),
         QStringLiteral("phbal=0,10,5,1"), QStringLiteral("revpwr=0,100,50,0"),
         QStringLiteral("reacti=0,20,15,0"), QStringLiteral("sync=0,1,1,2,1,1,2"),
         QStringLiteral("dbus=0,10"), QStringLiteral("cfc=1,5,1")},
        QStringLiteral("KX7 File (*.TOC) "),
        QStringLiteral("*.TOC"),
        QStringLiteral("Over Current - Ph. Bal - Rev. Power"),
        QStringLiteral(" Time Over Current"),
        QStringLiteral("2.0.5"),
        QStringLiteral("The value entered is out of the range"),
        QStringLiteral("OC"),
        false,
    };
    return v;
}

const Variant& NgfVariant() {
    // Entry 5 of the lines carries this build's own element: ngf has four numbers where oc has
    // six.
    static const Variant v{
        VariantKind::Ngf,
        QStringLiteral("Kx7tln32"),
        QStringLiteral("NGF"),
        {QStringLiteral("ov=1,140,130,0"), QStringLiteral("uv=1,100,110,0"),
         QStringLiteral("of=1,610,605,0"), QStringLiteral("uf1=1,590,595,0"),
         QStringLiteral("uf2=1,580,585,0"), QStringLiteral("ngf=1,25,20,0"),
         QStringLiteral("phbal=0,10,5,1"), QStringLiteral("revpwr=0,100,50,0"),
         QStringLiteral("reacti=0,20,15,0"), QStringLiteral("sync=0,1,1,2,1,1,2"),
         QStringLiteral("dbus=0,10"), QStringLiteral("cfg=1,5,1")},
        QStringLiteral("KX7 File (*.TLN) "),
        QStringLiteral("*.TLN"),
        QStringLiteral("Gnd Fault - Ph. Bal - Rev. Power"),
        QStringLiteral(" Neutral Ground Fault "),
        QStringLiteral("1.1.3"),
        QStringLiteral("The inputted value is out of the range"),
        QStringLiteral("NGF"),
        true,
    };
    return v;
}

const std::array<const Variant*, 2>& allVariants() {
    static const std::array<const Variant*, 2> all{&TocVariant(), &NgfVariant()};
    return all;
}

} // namespace kx7
