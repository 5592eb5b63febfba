#pragma once

// The metering mode without widgets: the start sequence, the poll, the time-out, the decoding
// of each reply into one sample and the recording of the samples. The window and `kx7 meter`
// both drive it; the link's host hands it the replies (meteringReply), asks it whether a
// termination notice is expected, and tells it when the link goes away (showSettingsEditor).
// On the wire (-> written, <- received):
//
//   start:            -> CFG        wait 300 ms   <- "CFG = a, r, g" CR   CT rating := r; the
//                     line, when whole, into the editor's configuration (single phase: g = 1)
//     without probe:  running, -> BYE            <- termination notice (ignored)
//     with probe:     -> BYE  wait 300 ms         <- termination notice (swallowed)
//                     -> SNAPSHOT  wait 500 ms    <- 15 fields (14 commas): the relay sends
//                     status words (statusWords()). Running.
//   every poll tick:  -> SNAPSHOT                 <- "SNAPSHOT = ..." CR  one sample; each
//                     reading restarts the time-out. When the time-out fires the mode is timed
//                     out; the next tick reports it (timeOutDue) instead of sending.
//   stop:             -> programming code         (the relay answers with its banner)

#include "metering/meterdata.h"
#include "metering/meterrecord.h"

#include <QObject>
#include <QString>
#include <vector>

class QTimer;

namespace kx7 {

class RelayLink;
class SettingsRecord;

enum class MeteringState {
    Off,          // the relay is in programming mode, or the link is closed
    Starting,     // the start sequence runs
    Running,      // polled; every reading becomes a sample
    TimedOut,     // no reading within the time-out: the next poll tick reports it
    TimeOutShown, // the report is being shown: ticks under it send nothing
};

class MeteringSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kStatusReplyCommas = 14; // 15 fields, the two status words included

    // `record` is the editor whose voltage sensing decides single-phase decoding; the timers
    // give the poll interval and the time-out.
    MeteringSession(RelayLink& link, SettingsRecord& record, QTimer& pollTimer,
                    QTimer& timeOutTimer, QObject* parent = nullptr);

    // The start sequence, then the poll. `probeStatusWords`: the ground-fault window asks for
    // one snapshot after BYE to learn whether the relay sends status words. False when the
    // link went away (or the mode was ended) meanwhile.
    bool start(bool probeStatusWords);
    // Disable Metering: the mode ends and the relay is asked back into programming mode.
    void stop();
    // The mode ends without a word to the relay; `why` (when not empty) is recorded and
    // passed on by ended(). Nothing happens when it is off.
    void end(const QString& why);
    // The link went away: a running or starting mode ends as "device lost".
    void linkClosed();
    // The program is ending: no tick sends anything any more.
    void stopTimers();

    // A complete reply while the link routes replies here. Anything short of a reading is
    // ignored: the time-out runs on.
    void reply(const QString& reply);
    // A poll tick (the poll timer calls it).
    void pollTick();

    [[nodiscard]] MeteringState state() const { return m_state; }
    // Replies go to the mode (running, timed out or reporting it).
    [[nodiscard]] bool active() const;
    // The relay's termination notice is expected while the mode starts or runs.
    [[nodiscard]] bool ignoresTerminationNotice() const {
        return active() || m_state == MeteringState::Starting;
    }
    [[nodiscard]] bool ReplyTimedOut() const {
        return m_state == MeteringState::TimedOut || m_state == MeteringState::TimeOutShown;
    }
    [[nodiscard]] int CTRating() const { return m_inputs.ctRating; }
    [[nodiscard]] const MeterInputs& inputs() const { return m_inputs; }
    [[nodiscard]] bool statusWords() const { return m_statusWords; }
    [[nodiscard]] const QString& lastReply() const { return m_lastReply; }
    // Marks the mode running or off without a word to the relay (the dialogue's own tests).
    void setActive(bool on);

    // The ratios the next samples are scaled with.
    void setRatios(int ptRatio, int ctRatio);

    // The raw reply line asked for with the hot corner; shown with the next reading.
    [[nodiscard]] bool rawView() const { return m_rawView; }
    void setRawView(bool on) { m_rawView = on; }

    // Rows of every sample, its lamp events (the first sample's compared with all lamps out),
    // the time-outs and the end go to `file` (open, heading written) until stopRecording or a
    // write that fails; the file stays the caller's.
    void startRecording(MeterCsvFile& file);
    // `why` (when not empty) is the last row; the file is left to the caller.
    void stopRecording(const QString& why);
    [[nodiscard]] bool recording() const { return m_file != nullptr; }
    // A row with the time and the event only.
    void recordEvent(const QString& event);

signals:
    void stateChanged(kx7::MeteringState state);
    // The poll runs; a reading was decoded (the lamp events since the poll started with it);
    // the time-out fired; a tick found it (the host reports it, while the ticks send nothing);
    // the mode ended.
    void started();
    void sampleDecoded(const kx7::MeterSample& sample, const std::vector<kx7::LampEvent>& events);
    void timedOut();
    void timeOutDue();
    void ended(const QString& why);
    // Before each poll tick acts: a driver with a deadline may end the mode here.
    void aboutToPoll();
    // The recording file took no more rows (it was deleted, or the disk refused them); it has
    // been let go.
    void recordingFailed(const QString& path, bool deleted);

private:
    void setState(MeteringState state);
    void timeOut();
    void write(const QString& rows);
    [[nodiscard]] bool startBroken() const;

    RelayLink& m_link;
    SettingsRecord& m_record;
    QTimer& m_pollTimer;
    QTimer& m_timeOutTimer;
    MeteringState m_state = MeteringState::Off;
    MeterInputs m_inputs;
    bool m_statusWords = true;
    bool m_rawView = false;
    QString m_lastReply;
    LampWatch m_lamps;         // since the poll started
    LampWatch m_recordedLamps; // since the recording started
    MeterCsvFile* m_file = nullptr;
};

} // namespace kx7
