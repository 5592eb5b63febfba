#pragma once

// Modal message boxes as the program shows them: a title, an OK button, an icon, and the text
// always as plain text. Texts are built with CR LF between lines; any of CR LF, LF CR, lone CR
// or lone LF becomes a line break on screen.

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kx7 {

// Line ends of a text as shown on screen (display only; the text itself is not changed).
[[nodiscard]] QString displayLineBreaks(const QString& text);

// Shows a modal box with one OK button and waits until it is closed.
void showMessage(QWidget* parent, const QString& title, const QString& text,
                 QMessageBox::Icon icon = QMessageBox::NoIcon);

} // namespace kx7
