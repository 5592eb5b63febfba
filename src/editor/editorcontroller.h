#pragma once

// The settings editor's entry and commit rules over real boxes and option buttons.
//
// A box is prepared when the focus arrives in it (clamped, normalised, selected, length limited)
// and committed when the focus moves on to another control of its window: rounded, range-checked,
// for reset boxes ordered against the trip box, and for a few boxes and option groups the
// element's command line is rebuilt. A refused value brings a beep and a message, the box gets
// back the text it had when entered and the focus returns to it; meanwhile no other box is
// prepared or checked.
//
// Focus that leaves for a menu, a popup, a message box or another window is no commit; the box
// stays the one holding the editor's focus. Menu commands that use the settings call
// commitFocusedControl() first. Messages raised by a focus change are shown from the event loop,
// after the focus change has finished, never from inside it.

#include "entryrules.h"
#include "settings/settingstext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>

class QAbstractButton;
class QLineEdit;
class QMouseEvent;
class QWidget;

namespace kx7 {

// Brings the tab page (or stacked page) holding `control` to the front, at every level.
void revealPage(QWidget* control);

// The entry state shared by every box of the program. ErrorControl's empty value is nullptr.
struct EntryState {
    QString EntryText;              // the text a box showed after its last entry preparation
    bool InputErrorPending = false; // a box failed its check and holds the focus until it passes
    QPointer<QWidget> ErrorControl; // a box, held as a widget: it is compared while one dies
};

class EditorController : public QObject {
    Q_OBJECT

public:
    // Finds the boxes (objectName = box name) and the option buttons of the re-encoding groups
    // (objectName "<group>_<index>") in `form` and takes over their entry rules. Controls the
    // form lacks are left out.
    EditorController(const Variant& variant, SettingsText& settings, SettingsRecord& record,
                     QWidget* form, QObject* parent = nullptr);

    // Takes over a lone box with its row (the ratio dialogs' Text1). `beforeEntry` runs each time
    // the box is entered, just before its entry preparation. The box may be destroyed at any
    // time; an error pending on it ends with it.
    void attachBox(QLineEdit* box, const FieldRule& rule, std::function<void()> beforeEntry = {});

    // Runs the leave action of the box or option button holding the editor's focus, as leaving
    // it would (a menu does not move the focus). True when there was nothing to commit or the
    // action passed without a message; false when a value was refused or corrected, or a refusal
    // is being reported: the command must then not run.
    bool commitFocusedControl();

    [[nodiscard]] const EntryState& entryState() const { return m_state; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Box {
        QPointer<QLineEdit> widget;
        FieldRule rule;
        std::function<void()> beforeEntry;
    };

    void attachButton(QAbstractButton* button, int element);
    [[nodiscard]] Box* boxOf(const QObject* control);
    [[nodiscard]] QLineEdit* tripBoxOf(const FieldRule& rule) const;

    bool focusArrived(QWidget* control);
    void finishClickEntry(QWidget* control, const QMouseEvent* event);
    void focusLeft(QWidget* control, Qt::FocusReason reason);
    bool enter(QWidget* control);
    bool leave(QWidget* control);
    bool leaveBox(Box& box);
    [[nodiscard]] bool leaveNeedsMessage(const Box& box) const;
    [[nodiscard]] bool orderNeedsMessage(const Box& box, const QString& resetText) const;
    void leaveLater(QWidget* control);
    void giveFocus(QWidget* control);
    void dropPendingOf(const QObject* control);
    void clearPending();

    [[nodiscard]] bool isGuarded(const QLineEdit* box) const;
    bool PrepareEntry(QLineEdit* box, const FieldRule& rule);
    bool CheckRange(QLineEdit* box, const FieldRule& rule);
    bool CheckTripResetOrder(QLineEdit* first, QLineEdit* second, Ordering role);

    const Variant& m_variant;
    SettingsText& m_settings;
    SettingsRecord& m_record;
    EntryState m_state;

    std::map<const QObject*, Box> m_boxes;
    std::map<const QObject*, int> m_buttons; // option button -> element it re-encodes
    std::map<QString, QPointer<QLineEdit>> m_byName;

    QPointer<QWidget> m_current;      // the control entered and not yet left
    QPointer<QWidget> m_focusTarget;  // the control a check is sending the focus to
    bool m_leaving = false;           // a leave action runs or waits to show its message
    QPointer<QLineEdit> m_clickEntry; // a box entered by a click whose release is still to come
};

} // namespace kx7
