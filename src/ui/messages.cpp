/*
 * Brings the line ends of a text to one form, then shows it in a modal box that blocks the caller
 * until it is closed.
 */
#include "messages.h"

#include <QRegularExpression>

namespace kx7 {

QString displayLineBreaks(const QString& text) {
    // The two-character ends stand first in the pattern, so CR LF gives one break, not two.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n\r|\r|\n"));
    QString shown = text;
    shown.replace(lineEnd, QStringLiteral("\n"));
    return shown;
}

void showMessage(QWidget* parent, const QString& title, const QString& text,
                 QMessageBox::Icon icon) {
    QMessageBox box(icon, title, displayLineBreaks(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // relay replies and file lines are never rich text
    box.exec();
}

} // namespace kx7
