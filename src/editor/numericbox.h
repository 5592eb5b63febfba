#pragma once

// Creates the single-line numeric box the editor uses for every value field.

#include <QLineEdit>

namespace kx7 {

[[nodiscard]] QLineEdit* makeNumericBox(QWidget* parent, const QString& objectName);

} // namespace kx7
