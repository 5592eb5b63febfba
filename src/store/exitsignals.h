#pragma once

// Turns the signals that ask a program to end (SIGTERM, SIGHUP, SIGINT) into a Qt signal, so
// that they run the same exit as closing the window. The handler only writes a byte to a pipe;
// all Qt work happens when the event loop reads it. QtCore only: kx7 uses it too.

#include <QObject>

class QSocketNotifier;

namespace kx7 {

class ExitSignals : public QObject {
    Q_OBJECT
public:
    // One instance at a time; it restores the previous handlers when destroyed.
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;

    // The first signal that came, 0 while none did.
    [[nodiscard]] int signalNumber() const { return m_signal; }

signals:
    void exitRequested();

private:
    void drain();
    QSocketNotifier* m_notifier = nullptr;
    int m_signal = 0;
};

} // namespace kx7
