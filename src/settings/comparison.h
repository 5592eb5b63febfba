#pragma once

// Two sets of settings side by side, field by field, in the editor's own terms: each relay
// field is shown as the editor would show it after decoding ("140 V", "Enabled"), named by its
// element and caption ("Over Voltage Trip Level"). An element whose entry is empty on a side
// (the relay lacks it, a file does not name it) is absent there, which is no difference.

#include "settingstext.h"

#include <QString>
#include <optional>
#include <vector>

namespace kx7 {

struct ComparedField {
    int element = -1;
    QString control;              // the option group or value field
    QString name;                 // "Over Voltage Trip Level"
    std::optional<QString> first; // the field as shown; empty when the element is absent
    std::optional<QString> second;
    bool differs = false; // present on both sides and shown differently
};

struct SettingsComparison {
    std::vector<ComparedField> fields; // elements 0 to 11, fields in line order

    [[nodiscard]] int differenceCount() const;
    [[nodiscard]] std::vector<const ComparedField*> differences() const;
};

// Compares entries 0 to 11 of two settings texts of one build.
[[nodiscard]] SettingsComparison compareSettings(const SettingsText& first,
                                                 const SettingsText& second);

// One relay field of a line as the editor shows it, with its unit: "140 V", "60.5 Hz",
// "Enabled". A field the decoder cannot take is shown as received, marked not valid.
[[nodiscard]] QString fieldDisplay(const RelayField& field, const QString& text);

// "Over Voltage Trip Level: 140 V | 150 V"; "absent" stands for an absent side.
[[nodiscard]] QString comparedFieldText(const ComparedField& field);

// "No differences", "1 difference", "3 differences".
[[nodiscard]] QString differenceCountText(int count);

// The comparison as saved to a text file: a heading naming both sides, the count, then one
// line per field with differing lines marked by "* " in front.
[[nodiscard]] QString comparisonText(const SettingsComparison& comparison,
                                     const QString& firstTitle, const QString& secondTitle);

} // namespace kx7
