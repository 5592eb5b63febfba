#include "editorcontroller.h"

#include "boxinput.h"
#include "settings/numbers.h"
#include "ui/beep.h"
#include "ui/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

namespace kx7 {
namespace {

// Focus moved on inside the window. Window activation, popups and the menu bar are no commit:
// the control keeps the editor's focus and gets it back afterwards.
bool isCommit(Qt::FocusReason reason) {
    switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

void writeText(QLineEdit* box, const QString& text) {
    if (box->text() != text)
        box->setText(text);
}

void selectWhole(QLineEdit* box) {
    box->setSelection(0, int(box->text().size()));
}

// Raises a flag for the length of a scope.
class Raised {
public:
    explicit Raised(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~Raised() { m_flag = m_was; }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;

private:
    bool& m_flag;
    bool m_was;
};

} // namespace

void revealPage(QWidget* control) {
    for (QWidget* w = control; w && !w->isWindow(); w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        if (!stack)
            continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
            tabs->setCurrentWidget(w);
        else
            stack->setCurrentWidget(w);
    }
}

EditorController::EditorController(const Variant& variant, SettingsText& settings,
                                   SettingsRecord& record, QWidget* form, QObject* parent)
    : QObject(parent), m_variant(variant), m_settings(settings), m_record(record) {
    for (const FieldRule& rule : rangeTable(variant)) {
        if (auto* box = form->findChild<QLineEdit*>(rule.box)) {
            attachBox(box, rule);
            m_byName[rule.box] = box;
        }
    }
    for (const GroupRule& group : reencodingGroups()) {
        for (int i = 0; i < groupButtonCount(group.group); ++i) {
            const QString name = group.group + u'_' + QString::number(i);
            if (auto* button = form->findChild<QAbstractButton*>(name))
                attachButton(button, group.element);
        }
    }
}

void EditorController::attachBox(QLineEdit* box, const FieldRule& rule,
                                 std::function<void()> beforeEntry) {
    if (!BoxInput::of(box))
        new BoxInput(box, rule.keys);
    m_boxes[box] = Box{box, rule, std::move(beforeEntry)};
    box->installEventFilter(this);
    connect(box, &QObject::destroyed, this, [this, box] {
        m_boxes.erase(box);
        if (m_state.InputErrorPending && !m_state.ErrorControl)
            clearPending();
    });
}

void EditorController::attachButton(QAbstractButton* button, int element) {
    m_buttons[button] = element;
    button->installEventFilter(this);
    connect(button, &QObject::destroyed, this, [this, button] { m_buttons.erase(button); });
}

EditorController::Box* EditorController::boxOf(const QObject* control) {
    const auto it = m_boxes.find(control);
    return it == m_boxes.end() ? nullptr : &it->second;
}

QLineEdit* EditorController::tripBoxOf(const FieldRule& rule) const {
    const auto it = m_byName.find(rule.tripBox);
    return it == m_byName.end() ? nullptr : it->second.data();
}

bool EditorController::eventFilter(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control)
        return false;
    if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QAbstractButton*>(control)) {
        // Already half destroyed (a deleted widget drops its focus from ~QWidget): forget it.
        if (control == m_current)
            m_current = nullptr;
        dropPendingOf(control);
        return false;
    }
    switch (event->type()) {
    case QEvent::FocusIn: {
        const bool entered = focusArrived(control);
        const bool byClick = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
        m_clickEntry = entered && byClick ? qobject_cast<QLineEdit*>(control) : nullptr;
        break;
    }
    case QEvent::FocusOut:
        m_clickEntry = nullptr;
        focusLeft(control, static_cast<QFocusEvent*>(event)->reason());
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        finishClickEntry(control, static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Hide:
        if (!event->spontaneous()) // a minimised window keeps its boxes
            dropPendingOf(control);
        break;
    case QEvent::EnabledChange:
        if (!control->isEnabled())
            dropPendingOf(control);
        break;
    default:
        break;
    }
    return false;
}

// Any arrival in a control other than the one holding the editor's focus is an entry, whatever
// the reason: the first focus of a newly shown window comes as a window activation. True when
// the control was entered and, for a box, prepared.
bool EditorController::focusArrived(QWidget* control) {
    if (control == m_focusTarget) {
        m_focusTarget = nullptr;
        return enter(control);
    }
    if (m_leaving || control == m_current)
        return false;
    return enter(control);
}

// A click gives the focus before the box sees the press, and the box's own press handling would
// then put the cursor where the click landed, so typing would not replace the prepared value.
// The entering press therefore starts from no selection (a drag from it still selects what the
// user drags over), and when its release finds nothing selected the whole text is selected
// again, as after Tab.
void EditorController::finishClickEntry(QWidget* control, const QMouseEvent* event) {
    if (!m_clickEntry || control != m_clickEntry)
        return;
    if (event->button() != Qt::LeftButton) {
        m_clickEntry = nullptr;
        return;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        m_clickEntry->deselect();
        return;
    }
    if (!m_clickEntry->hasSelectedText())
        selectWhole(m_clickEntry);
    m_clickEntry = nullptr;
}

void EditorController::focusLeft(QWidget* control, Qt::FocusReason reason) {
    if (m_leaving || !isCommit(reason) || control != m_current)
        return;
    m_current = nullptr;
    if (!control->isEnabled()) // switched off by the program: its text is not the user's
        return;
    const Box* box = boxOf(control);
    if (box && leaveNeedsMessage(*box))
        leaveLater(control);
    else
        leave(control);
}

bool EditorController::enter(QWidget* control) {
    m_current = control;
    Box* box = boxOf(control);
    if (!box)
        return true;
    if (box->beforeEntry)
        box->beforeEntry();
    return box->widget && PrepareEntry(box->widget, box->rule);
}

bool EditorController::leave(QWidget* control) {
    Raised leaving(m_leaving);
    if (Box* box = boxOf(control))
        return leaveBox(*box);
    const auto it = m_buttons.find(control);
    if (it != m_buttons.end())
        EncodeElement(m_settings, it->second, m_record);
    return true;
}

// The leave action of a box; true when it passed without a message. The order of the pair is
// tested only when the range check did not refuse the value: the box then goes back to the user
// with its entry text and is tested again when left.
bool EditorController::leaveBox(Box& box) {
    const QPointer<QLineEdit> widget = box.widget;
    const FieldRule rule = box.rule; // the row outlives a box closed under a message
    bool calm = CheckRange(widget, rule);
    QLineEdit* trip = tripBoxOf(rule);
    if (calm && widget && trip) {
        calm = rule.ordering == Ordering::Over ? CheckTripResetOrder(trip, widget, Ordering::Over)
                                               : CheckTripResetOrder(widget, trip, Ordering::Under);
    }
    if (rule.reencode)
        EncodeElement(m_settings, rule.element, m_record);
    return calm;
}

// Whether leaving the box would show a message: then the leave action waits until the focus
// change that started it has finished.
bool EditorController::leaveNeedsMessage(const Box& box) const {
    const QString text = box.widget->text();
    if (isGuarded(box.widget))
        return orderNeedsMessage(box, text);
    const QString committed = committedText(box.rule, text);
    if (!isValidText(box.rule, boundsFor(box.rule, m_record), committed))
        return true;
    return orderNeedsMessage(box, committed);
}

bool EditorController::orderNeedsMessage(const Box& box, const QString& resetText) const {
    const QLineEdit* trip = tripBoxOf(box.rule);
    if (!trip)
        return false;
    return box.rule.ordering == Ordering::Over ? orderViolated(trip->text(), resetText)
                                               : orderViolated(resetText, trip->text());
}

// Until the deferred leave action has run, no other control is entered or left: the focus
// that has just arrived elsewhere is about to be sent back.
void EditorController::leaveLater(QWidget* control) {
    m_leaving = true;
    QTimer::singleShot(0, this, [this, target = QPointer<QWidget>(control)] {
        if (target)
            leave(target);
        m_leaving = false;
        m_focusTarget = nullptr;
        QWidget* focused = QApplication::focusWidget();
        if (!m_current && focused && (boxOf(focused) || m_buttons.count(focused)))
            enter(focused); // the check passed after all: the new control is entered now
    });
}

// Sends the focus to a control and makes sure it is entered exactly once: at once when its
// window is active, otherwise now, before the window's activation brings the focus event.
void EditorController::giveFocus(QWidget* control) {
    revealPage(control);
    QWidget* window = control->window();
    if (!window->isActiveWindow())
        window->activateWindow(); // a closed message box does not hand the activation back
    m_focusTarget = control;
    control->setFocus(Qt::OtherFocusReason);
    if (m_focusTarget == control) {
        m_focusTarget = nullptr;
        enter(control);
    }
}

void EditorController::dropPendingOf(const QObject* control) {
    if (!m_leaving && m_state.InputErrorPending && m_state.ErrorControl.data() == control)
        clearPending();
}

void EditorController::clearPending() {
    m_state.ErrorControl = nullptr;
    m_state.InputErrorPending = false;
}

bool EditorController::commitFocusedControl() {
    if (m_leaving)
        return false;
    QWidget* control = m_current;
    if (!control || !control->isEnabled())
        return true;
    return leave(control) && !m_state.InputErrorPending;
}

bool EditorController::isGuarded(const QLineEdit* box) const {
    return m_state.InputErrorPending && m_state.ErrorControl.data() != box;
}

bool EditorController::PrepareEntry(QLineEdit* box, const FieldRule& rule) {
    if (isGuarded(box))
        return false;
    writeText(box, preparedText(rule, boundsFor(rule, m_record), box->text()));
    selectWhole(box);
    if (BoxInput* input = BoxInput::of(box))
        input->setMaxLength(rule.maxLength);
    m_state.EntryText = box->text();
    return true;
}

// True when the value stands (or the guard skipped the check); false when it was refused.
bool EditorController::CheckRange(QLineEdit* box, const FieldRule& rule) {
    if (!box || isGuarded(box))
        return true;
    writeText(box, committedText(rule, box->text()));
    const Bounds bounds = boundsFor(rule, m_record);
    if (isValidText(rule, bounds, box->text())) {
        clearPending();
        return true;
    }
    const QPointer<QLineEdit> guard = box;
    beep();
    showMessage(box->window(), kRangeMessageTitle, rangeMessage(m_variant, rule, bounds));
    if (!guard)
        return false;
    writeText(box, m_state.EntryText);
    revealPage(box);
    if (!box->isEnabled() || !box->isVisible()) { // nowhere to send the focus: nothing pends
        clearPending();
        return false;
    }
    m_state.InputErrorPending = true;
    m_state.ErrorControl = box;
    giveFocus(box);
    return false;
}

// True when the pair is in order; otherwise the second box takes the first box's value and the
// focus.
bool EditorController::CheckTripResetOrder(QLineEdit* first, QLineEdit* second, Ordering role) {
    if (!orderViolated(first->text(), second->text()))
        return true;
    const QPointer<QLineEdit> a = first;
    const QPointer<QLineEdit> b = second;
    beep();
    const OrderMessage message = orderMessage(role);
    showMessage(second->window(), message.title, message.text);
    if (!a || !b)
        return false;
    writeText(b, plainForm(numericValue(a->text())));
    selectWhole(b);
    if (b->isEnabled())
        giveFocus(b);
    return false;
}

} // namespace kx7
