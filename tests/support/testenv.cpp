/*
 * Gives tests ways to observe the program and to wait without blocking it: beeps go to a counter,
 * message boxes are recorded and answered by a timer's poll, and waits spin the event loop through
 * waitUntil. The poll needs a running event loop, so it works inside a modal exec() as well as
 * during one of the waits. waitPastTimeOut and postedEventsDelivered each plant an event of their
 * own and wait until it has been handled.
 */
#include "testenv.h"

#include "ui/beep.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace kx7::test {

BeepCounter::BeepCounter() {
    setBeepHandler([this] { ++m_count; });
}

BeepCounter::~BeepCounter() {
    // The handler holds this, so it is replaced before the counter goes away.
    setBeepHandler({});
}

MessageBoxWatcher::MessageBoxWatcher() {
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxWatcher::poll);
    m_timer.start(10);
}

QStringList MessageBoxWatcher::titles() const {
    QStringList t;
    for (const SeenMessage& m : seen)
        t << m.title;
    return t;
}

void MessageBoxWatcher::poll() {
    if (!autoClose)
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || box->property("kx7SeenByWatcher").toBool())
            continue;
        // Marked before beforeClose runs: if that spins an event loop, the next poll finds the
        // same box still visible and must not record or answer it twice.
        box->setProperty("kx7SeenByWatcher", true);
        seen.push_back({box->windowTitle(), box->text(), box->icon()});
        if (beforeClose)
            beforeClose(box);
        if (!box->isVisible())
            continue; // beforeClose answered it with a button of its choice
        const auto buttons = box->buttons();
        if (!buttons.isEmpty())
            buttons.first()->click();
        else
            box->done(0);
    }
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running the loop, even with a bound of 0.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

bool waitPastTimeOut(int ms) {
    // A coarse timer may fire up to 5 % late; this one is precise and falls due after that.
    QTimer later;
    later.setTimerType(Qt::PreciseTimer);
    later.setSingleShot(true);
    bool fired = false;
    QObject::connect(&later, &QTimer::timeout, [&] { fired = true; });
    // For ms = 1000 this is 1000 + 100 + 50 = 1150 ms, past the 1050 ms at which a coarse timer
    // may still fire.
    later.start(ms + ms / 10 + 50);
    return waitUntil([&] { return fired; }, 3 * ms + 30000);
}

bool postedEventsDelivered() {
    bool delivered = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    return waitUntil([&] { return delivered; }, 20000);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kTocDefaults = "OV = 1, 140, 130, 0\r\n"
                                "UV = 1, 100, 110, 0\r\n"
                                "OF = 1, 610, 605, 0\r\n"
                                "UF1 = 1, 590, 595, 0\r\n"
                                "UF2 = 1, 580, 585, 0\r\n"
                                "OC = 1, 100, 90, 10, 17, 0\r\n"
                                "PHBAL = 0, 10, 5, 1\r\n"
                                "REVPWR = 0, 100, 50, 0\r\n"
                                "REACTI = 0, 20, 15, 0\r\n"
                                "SYNC = 0, 1, 1, 2, 1, 1, 2\r\n"
                                "DBUS = 0, 10\r\n"
                                "CFG = 1, 5, 1\r\n";

} // namespace kx7::test
