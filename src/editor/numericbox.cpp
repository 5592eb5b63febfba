/*
 * Makes a bare line edit, owned by its parent, without a validator.
 */
#include "numericbox.h"

namespace kx7 {

QLineEdit* makeNumericBox(QWidget* parent, const QString& objectName) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(objectName);
    return box;
}

} // namespace kx7
