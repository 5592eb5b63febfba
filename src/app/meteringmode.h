#pragma once

// The metering mode of the main window. On the wire (-> written, <- received):
//
//   Enable Metering:  -> CFG        wait 300 ms   <- "CFG = a, r, g" CR   CTRating := r
//                     (OC)  MeteringActive on, -> BYE   <- termination notice (ignored)
//                     (NGF) -> BYE  wait 300 ms   <- termination notice (swallowed)
//                           -> SNAPSHOT  wait 500 ms  <- 15 fields (14 commas): Status frame
//                           shown; any other reply or none: hidden. MeteringActive on.
//   every poll tick:  -> SNAPSHOT                 <- "SNAPSHOT = ..." CR  decoded on the panel;
//                     each reply restarts the time-out. A time-out tick sets ReplyTimedOut; the
//                     next poll tick shows "Metering Time Out Error" instead of sending.
//   Disable Metering: -> programming code         <- banner, then the settings read again.

#include "metering/meterdata.h"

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

    // A complete reply while MeteringActive is on.
    void meteringReply(const QString& reply);
    // The link went away (device lost, port closed): the mode ends without a word to the relay.
    void linkClosed();
    // The program is ending: no tick sends anything any more.
    void stopTimers();

    [[nodiscard]] bool starting() const { return m_starting; }
    [[nodiscard]] bool ReplyTimedOut() const { return m_replyTimedOut; }
    [[nodiscard]] int CTRating() const { return m_ctRating; }
    [[nodiscard]] QString lastReply() const { return m_lastReply; }

signals:
    // For the recorder and the trend: the poll runs; a reply was shown with these inputs;
    // TimeOutTimer fired; the mode ended ("metering stopped", "device lost").
    void started();
    void replyDecoded(const QString& reply, const kx7::MeterInputs& inputs);
    void timedOut();
    void ended(const QString& why);

private:
    void pollStep();
    void timeOut();
    void setModeShown(bool metering);
    void hideRawView();
    [[nodiscard]] bool linkGone() const;

    MainWindow& m_window;
    RelayLink& m_link;
    MeterPanel& m_panel;
    QTimer& m_meteringTimer;
    QTimer& m_timeOutTimer;
    bool m_replyTimedOut = false;
    bool m_starting = false;
    bool m_timeOutBoxOpen = false;
    int m_ctRating = 0;
    QString m_lastReply;
};

} // namespace kx7
