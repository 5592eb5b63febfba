#pragma once

// The gate in front of a numeric box: every way text gets in passes the key filter (typed keys,
// paste by key, context menu or middle button, drag and drop, input-method text), and the user
// cannot make the text longer than the box's current limit. Return, Enter and Escape are refused,
// so a box never presses a dialog's default button or rejects it. Text the program writes with
// setText() is never checked or cut.

#include "entryrules.h"

#include <QClipboard>
#include <QObject>

class QContextMenuEvent;
class QKeyEvent;
class QLineEdit;

namespace kx7 {

// The key code unchanged when the key set holds it; otherwise a beep and 0 (key discarded).
int KeyFilter(KeySet keys, int keyCode);

class BoxInput : public QObject {
    Q_OBJECT

public:
    // Installs the gate on `box`; it lives as a child of the box.
    BoxInput(QLineEdit* box, KeySet keys);

    // The gate of a box, or nullptr when it has none.
    [[nodiscard]] static BoxInput* of(const QLineEdit* box);

    // 0: no limit (a box that has never been entered).
    void setMaxLength(int length) { m_maxLength = length; }
    [[nodiscard]] int maxLength() const { return m_maxLength; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool refusesKey(const QKeyEvent* event);
    // Typed: keys and input-method text. Whole: a paste or a drop.
    enum class Insertion { Typed, Whole };
    bool admits(const QString& inserted, qsizetype replaced, Insertion insertion);
    void paste(QClipboard::Mode mode);
    void showContextMenu(const QContextMenuEvent* event);

    QLineEdit* m_box;
    KeySet m_keys;
    int m_maxLength = 0;
};

} // namespace kx7
