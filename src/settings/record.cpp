/*
 * Holds selections and field texts in two maps keyed by control name; a name never written reads
 * back as -1 or an empty text.
 */
#include "record.h"

#include "elements.h"

namespace kx7 {

int MemoryRecord::selectedIndex(const QString& group) const {
    // find, not [], because [] would add an entry and cannot be used on a const map.
    const auto it = m_groups.find(group);
    return it == m_groups.end() ? -1 : it->second;
}

bool MemoryRecord::selectIndex(const QString& group, int index) {
    if (index < 0 || index >= groupButtonCount(group))
        return false;
    m_groups[group] = index;
    return true;
}

QString MemoryRecord::fieldText(const QString& field) const {
    const auto it = m_fields.find(field);
    return it == m_fields.end() ? QString() : it->second;
}

void MemoryRecord::setFieldText(const QString& field, const QString& text) {
    m_fields[field] = text;
}

} // namespace kx7
