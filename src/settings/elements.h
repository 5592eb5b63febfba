#pragma once

// The element table: for each ElementIndex, its keyword and its relay fields in line order,
// with the editor control that holds each field and the scale between editor and relay units.

#include "variants/variant.h"

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace kx7 {

enum ElementIndex : int {
    OV = 0,
    UV = 1,
    OF = 2,
    UF1 = 3,
    UF2 = 4,
    Element5 = 5,
    PHBAL = 6,
    REVPWR = 7,
    REACTI = 8,
    SYNC = 9,
    DBUS = 10,
    CFG = 11,
    V = 12,
};
constexpr int kElementCount = 13;     // entries of SettingsLines
constexpr int kSettableElements = 12; // 0 to 11; entry 12 (V) is receive only

// How a relay field is read into its control, and (from that) how it is written back.
enum class FieldForm {
    GroupIndex,  // option group: index = integer of field; written "0" for index 0, else "1"
    IntegerText, // value field, integer text; written as held
    IntegerScaledSingle, // value field, integer / scale as single text; written as number * scale
    NumberScaledDouble,  // value field, number / scale as double text; scale 1 written as held
    CtCode,              // opCFGCT: 1 selects index 0, else index 1; written 1 or 5
    GvsCode,             // opCFGGVS: 1 index 0, 3 index 1, else index 2; written 1, 3 or 4
};

struct RelayField {
    QString control;
    FieldForm form;
    int scale = 1;
    QString caption; // "Trip Level", as the editor's frame shows it
    QString unit;    // short unit of the editor value ("V", "Hz"), empty for none

    [[nodiscard]] bool isGroup() const {
        return form == FieldForm::GroupIndex || form == FieldForm::CtCode ||
               form == FieldForm::GvsCode;
    }
};

struct ElementDef {
    int index;
    QString keyword;                // upper case, as in ElementKeywords
    QString title;                  // "Over Voltage"
    std::vector<RelayField> fields; // empty for V
    QString availabilityName;       // "PhBal" etc. for the optional elements, else empty
};

// The 13 elements of a build, by ElementIndex.
[[nodiscard]] const std::array<ElementDef, kElementCount>& elementTable(const Variant& variant);

// The 13 upper-case keywords by ElementIndex.
[[nodiscard]] QStringList ElementKeywords(const Variant& variant);

// The caption of option `index` of a group ("Enabled", "5 Amp CT"), empty for no such option.
[[nodiscard]] QString optionCaption(const QString& group, int index);

// The field whose control is `control`, with its element; nullptr when the build has none.
struct FieldRef {
    const ElementDef* element;
    const RelayField* field;
};
[[nodiscard]] FieldRef findField(const Variant& variant, const QString& control);

// "Over Voltage Trip Level": the element's title and the field's caption.
[[nodiscard]] QString fieldName(const ElementDef& element, const RelayField& field);

// Number of option buttons of a group (opCFGGVS has three, every other group two).
[[nodiscard]] int groupButtonCount(const QString& group);

// Every option group and every value field of a build, in element and field order.
[[nodiscard]] QStringList optionGroups(const Variant& variant);
[[nodiscard]] QStringList valueFields(const Variant& variant);

} // namespace kx7
