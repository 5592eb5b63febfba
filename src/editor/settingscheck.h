#pragma once

// Check Settings: every value of the editor that its box would refuse on commit, and every
// trip/reset pair on the wrong side, from the range table and the ordering rules. Widget-free:
// it reads the settings record; the window shows the list and takes the user to each box.

#include "entryrules.h"

#include <QString>
#include <functional>
#include <vector>

namespace kx7 {

struct SettingsProblem {
    int element = -1;
    QString box;  // the box to correct: the refused box, or the one the ordering check corrects
    QString text; // "Phase Balance Trip Level: -999 V is outside 5 to 100 V"
};

// Elements for which `available` is false (the relay lacks them) are not checked.
[[nodiscard]] std::vector<SettingsProblem>
checkSettings(const Variant& variant, const SettingsRecord& record,
              const std::function<bool(int element)>& available);

// The heading of the list: "No problems found", "1 problem found", "2 problems found".
[[nodiscard]] QString problemCountText(std::size_t count);

} // namespace kx7
