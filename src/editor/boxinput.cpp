#include "boxinput.h"

#include "ui/beep.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

namespace kx7 {

int KeyFilter(KeySet keys, int keyCode) {
    if (keyVerdict(keys, keyCode) == KeyVerdict::Accept)
        return keyCode;
    beep();
    return 0;
}

namespace {

// Keys that produce no character of their own and keep their usual meaning without a beep.
bool isEditingKey(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    if (event->text().isEmpty())
        return true;
    static const QKeySequence::StandardKey kEditing[] = {
        QKeySequence::Copy,
        QKeySequence::Cut,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::SelectAll,
        QKeySequence::Deselect,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine,
    };
    for (const auto key : kEditing)
        if (event->matches(key))
            return true;
    return false;
}

// The character a control-key combination types (Ctrl+B is 2); 0 for other keys.
int controlCharacter(const QKeyEvent* event) {
    const int key = event->key();
    return key >= Qt::Key_A && key <= Qt::Key_Z ? key - Qt::Key_A + 1 : 0;
}

} // namespace

BoxInput::BoxInput(QLineEdit* box, KeySet keys) : QObject(box), m_box(box), m_keys(keys) {
    box->setInputMethodHints(keys == KeySet::DigitKeys ? Qt::ImhDigitsOnly
                                                       : Qt::ImhFormattedNumbersOnly);
    box->installEventFilter(this);
}

BoxInput* BoxInput::of(const QLineEdit* box) {
    return box ? box->findChild<BoxInput*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool BoxInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_box)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return refusesKey(static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod: {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        if (input->commitString().isEmpty() ||
            admits(input->commitString(), m_box->selectedText().size() + input->replacementLength(),
                   Insertion::Typed))
            return false;
        QInputMethodEvent cleared; // drops the refused text and the preedit shown for it
        QCoreApplication::sendEvent(m_box, &cleared);
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString text = drop->mimeData()->text();
        const bool moving = drop->source() == m_box && drop->dropAction() == Qt::MoveAction;
        if (text.isEmpty() || admits(text, moving ? text.size() : 0, Insertion::Whole))
            return false;
        drop->ignore();
        return true;
    }
    case QEvent::ContextMenu:
        showContextMenu(static_cast<QContextMenuEvent*>(event));
        return true;
    case QEvent::MouseButtonRelease:
        // The X11 selection is pasted with the middle button.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton ||
            !QGuiApplication::clipboard()->supportsSelection())
            return false;
        m_box->deselect();
        paste(QClipboard::Selection);
        return true;
    default:
        return false;
    }
}

// True when the key is eaten: refused with a beep, or handled here (paste).
bool BoxInput::refusesKey(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        KeyFilter(m_keys, '\r');
        return true;
    case Qt::Key_Escape:
        KeyFilter(m_keys, 27);
        return true;
    default:
        break;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste(QClipboard::Clipboard);
        return true;
    }
    if (isEditingKey(event))
        return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        KeyFilter(m_keys, controlCharacter(event));
        return true;
    }
    return !admits(event->text(), m_box->selectedText().size(), Insertion::Typed);
}

// Checks text about to replace `replaced` characters; says no when a character is not one of the
// box's keys (with a beep) or the text would grow beyond the limit. Typing simply stops at the
// limit: a beep means a refused key. A pasted or dropped text that does not fit is refused whole
// (cutting it would change the value), and that refusal beeps.
bool BoxInput::admits(const QString& inserted, qsizetype replaced, Insertion insertion) {
    for (const QChar c : inserted) {
        if (c == u'\b') { // Backspace is a key, never a character to insert
            beep();
            return false;
        }
        if (KeyFilter(m_keys, c.unicode()) == 0)
            return false;
    }
    const qsizetype current = m_box->text().size();
    const qsizetype length = current - replaced + inserted.size();
    if (m_maxLength > 0 && length > m_maxLength && length > current) {
        if (insertion == Insertion::Whole)
            beep();
        return false;
    }
    return true;
}

void BoxInput::paste(QClipboard::Mode mode) {
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (!text.isEmpty() && admits(text, m_box->selectedText().size(), Insertion::Whole))
        m_box->insert(text);
}

// The standard menu, with its Paste routed through the gate.
void BoxInput::showContextMenu(const QContextMenuEvent* event) {
    QMenu* menu = m_box->createStandardContextMenu();
    const QString pasteText = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
        if (!action->text().startsWith(pasteText))
            continue;
        disconnect(action, &QAction::triggered, m_box, nullptr);
        connect(action, &QAction::triggered, this, [this] { paste(QClipboard::Clipboard); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace kx7
