#pragma once

// The metering mode as the main window shows it: the Meter menu item, the panel and the raw
// line, the time-out box. The wire, the poll, the time-out and the recording are the metering
// session's (metering/meteringsession.h); this only shows what it reports.

#include "metering/meteringsession.h"

#include <QObject>
#include <QString>

class QTimer;

namespace kx7 {

class MainWindow;
class MeterPanel;
class RelayLink;

class MeteringMode : public QObject {
    Q_OBJECT
public:
    MeteringMode(MainWindow& window, RelayLink& link, MeterPanel& panel, QTimer& meteringTimer,
                 QTimer& timeOutTimer);

    // The Meter menu item: StartMetering or StopMetering by its caption (case ignored).
    void menuClicked(const QString& caption);
    void StartMetering();
    void StopMetering();

    // A complete reply while the mode is active.
    void meteringReply(const QString& reply) { m_session.reply(reply); }
    // The link went away (device lost, port closed): the mode ends without a word to the relay.
    void linkClosed() { m_session.linkClosed(); }
    // The program is ending: no tick sends anything any more.
    void stopTimers() { m_session.stopTimers(); }
    // The ratio buttons' captions are read again (after a ratio dialog).
    void takeRatios();

    [[nodiscard]] MeteringSession& session() { return m_session; }
    [[nodiscard]] bool starting() const { return m_session.state() == MeteringState::Starting; }
    [[nodiscard]] bool ReplyTimedOut() const { return m_session.ReplyTimedOut(); }
    [[nodiscard]] int CTRating() const { return m_session.CTRating(); }
    [[nodiscard]] QString lastReply() const { return m_session.lastReply(); }

private:
    void stateChanged(MeteringState state);
    void started();
    void showSample(const MeterSample& sample);
    void reportTimeOut();
    void setModeShown(bool metering);
    void hideRawView();

    MainWindow& m_window;
    MeterPanel& m_panel;
    MeteringSession m_session;
};

} // namespace kx7
