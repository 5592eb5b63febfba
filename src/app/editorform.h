#pragma once

// Builds the settings editor's widgets from the layout table: the tab control, its element
// frames, one sub-frame per relay field, a numeric box per value field and an exclusive button
// group per option group (so groups sharing a frame never clear each other).

#include "variants/variant.h"

#include <QString>
#include <map>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QTabWidget;
class QWidget;

namespace kx7 {

struct EditorForm {
    QTabWidget* tabMain = nullptr;
    std::map<QString, QLineEdit*> fields;
    std::map<QString, QButtonGroup*> groups;
    // Frames by control array ("phbalFrame"): the element frame first, then its sub-frames.
    std::map<QString, std::vector<QGroupBox*>> frameArrays;
};

[[nodiscard]] EditorForm buildEditorForm(QWidget* parent, const Variant& variant, double dpi);

} // namespace kx7
