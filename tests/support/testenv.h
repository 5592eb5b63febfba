#pragma once

// Shared test helpers: a beep counter, a watcher that records and closes message boxes, and a way
// to act on the next modal dialog of a given type.

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

namespace kx7::test {

// Counts beeps while alive; the platform beep is replaced by the counter.
class BeepCounter {
public:
    BeepCounter();
    ~BeepCounter();
    BeepCounter(const BeepCounter&) = delete;
    BeepCounter& operator=(const BeepCounter&) = delete;
    [[nodiscard]] int count() const { return m_count; }
    void reset() { m_count = 0; }

private:
    int m_count = 0;
};

struct SeenMessage {
    QString title;
    QString text; // as shown (line breaks normalised to \n)
    QMessageBox::Icon icon;
};

// While alive, records every message box that appears and closes it with its first button
// (after running `beforeClose`, if set; a box that beforeClose answered itself keeps that
// answer). Polls every 10 ms from the event loop, so it also sees boxes shown from nested
// event loops.
class MessageBoxWatcher : public QObject {
public:
    MessageBoxWatcher();
    std::vector<SeenMessage> seen;
    std::function<void(QMessageBox*)> beforeClose;
    // Closes boxes only while true; set false to leave them open (e.g. to test while one shows).
    bool autoClose = true;

    [[nodiscard]] QStringList titles() const;

private:
    void poll();
    QTimer m_timer;
};

// Calls `action` on the first visible top-level widget of type T that appears within
// `timeoutMs`, from the event loop (so it works while a modal exec() runs).
template <typename T> void whenShown(std::function<void(T*)> action, int timeoutMs = 5000) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action, timeoutMs] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                timer->stop();
                timer->deleteLater();
                delete clock;
                action(t);
                return;
            }
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start(10);
}

// The settings file of the time-over-current defaults as File > Save writes it; the relay
// simulator holds the same settings when it starts.
extern const QByteArray kTocDefaults;

// Runs the event loop until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the event loop until a timer of `ms` started now has fired; false after a bound far beyond
// it. Timers fire in the order they fall due, however late a loaded machine runs them, so a
// time-out of no more than `ms` that was started before this call has fired by then: the sign
// that such a time-out adds nothing.
bool waitPastTimeOut(int ms);

// Runs the event loop until a call queued now has run: a queued call or notice raised before
// this one has then had its effect. False when it has not run within 20 s.
bool postedEventsDelivered();

// The bytes of a file as they are on disk; empty when it cannot be read.
[[nodiscard]] QByteArray fileBytes(const QString& path);

} // namespace kx7::test
