#include "meteringsession.h"

#include "link/relaylink.h"
#include "settings/record.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <utility>

namespace kx7 {

MeteringSession::MeteringSession(RelayLink& link, SettingsRecord& record, QTimer& pollTimer,
                                 QTimer& timeOutTimer, QObject* parent)
    : QObject(parent), m_link(link), m_record(record), m_pollTimer(pollTimer),
      m_timeOutTimer(timeOutTimer), m_lamps(link.variant()), m_recordedLamps(link.variant()) {
    connect(&m_pollTimer, &QTimer::timeout, this, &MeteringSession::pollTick);
    connect(&m_timeOutTimer, &QTimer::timeout, this, &MeteringSession::timeOut);
}

bool MeteringSession::active() const {
    return m_state == MeteringState::Running || ReplyTimedOut();
}

void MeteringSession::setState(MeteringState state) {
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void MeteringSession::setActive(bool on) {
    setState(on ? MeteringState::Running : MeteringState::Off);
}

void MeteringSession::setRatios(int ptRatio, int ctRatio) {
    m_inputs.ptRatio = ptRatio;
    m_inputs.ctRatio = ctRatio;
}

bool MeteringSession::startBroken() const {
    // The device vanished during a wait (already reported), or the mode was ended meanwhile.
    return !m_link.isOpen() || m_state == MeteringState::Off;
}

bool MeteringSession::start(bool probeStatusWords) {
    setState(MeteringState::Starting);
    m_link.clearReceiveBuffer();
    m_link.sendCommand(QStringLiteral("CFG"));
    m_link.WaitForDelay(300); // the reply is also decoded into the editor meanwhile
    if (startBroken())
        return false;
    m_inputs.ctRating = ctRatingOf(m_link.receiveBuffer());
    // The relay's configuration, not an unsent editor choice, decides what the panel shows.
    m_link.takeConfigReply(m_link.receiveBuffer());
    m_inputs.singlePhase = m_record.selectedIndex(QStringLiteral("opCFGGVS")) == 0;
    m_link.clearReceiveBuffer();
    if (!probeStatusWords) {
        setState(MeteringState::Running); // the notice answering this BYE goes to reply()
        m_link.sendCommand(QStringLiteral("BYE"));
        QCoreApplication::processEvents();
    } else {
        // The termination notice of this BYE is swallowed while the start runs.
        m_link.sendCommand(QStringLiteral("BYE"));
        m_link.WaitForDelay(300);
        if (startBroken())
            return false;
        m_link.clearReceiveBuffer();
        m_link.sendCommand(QStringLiteral("SNAPSHOT"));
        m_link.WaitForDelay(500);
        if (startBroken())
            return false;
        m_statusWords = m_link.receiveBuffer().count(u',') == kStatusReplyCommas;
        m_link.clearReceiveBuffer();
        setState(MeteringState::Running);
    }
    if (startBroken())
        return false;
    m_pollTimer.start();
    m_timeOutTimer.start();
    m_lamps.reset();
    emit started();
    return true;
}

void MeteringSession::stopTimers() {
    m_pollTimer.stop();
    m_timeOutTimer.stop();
}

void MeteringSession::end(const QString& why) {
    if (m_state == MeteringState::Off)
        return;
    stopTimers();
    setState(MeteringState::Off);
    if (!why.isEmpty())
        recordEvent(why);
    emit ended(why);
}

void MeteringSession::stop() {
    stopTimers();
    setState(MeteringState::Off);
    m_link.sendProgrammingCode();
    m_link.clearReceiveBuffer();
    const QString why = QStringLiteral("metering stopped");
    recordEvent(why);
    emit ended(why);
}

void MeteringSession::linkClosed() {
    stopTimers();
    // The menus are closed to the user while metering runs: only a lost device gets here.
    end(QStringLiteral("device lost"));
}

void MeteringSession::reply(const QString& reply) {
    if (!active() || !isMeterReading(reply))
        return;
    m_lastReply = reply;
    const MeterSample sample =
        decodeMeterSample(m_link.variant(), reply, m_inputs, QDateTime::currentDateTime());
    if (m_state == MeteringState::TimedOut)
        setState(MeteringState::Running);
    m_timeOutTimer.start(); // its full time again from this reading
    const std::vector<LampEvent> events = m_lamps.update(sample.lamps);
    emit sampleDecoded(sample, events);
    if (!m_file)
        return;
    const Variant& variant = m_link.variant();
    QString rows = meterCsvRow(variant, sample);
    for (const LampEvent& event : m_recordedLamps.update(sample.lamps))
        rows += eventCsvRow(variant, sample.time, event.element, event.change());
    write(rows);
}

void MeteringSession::timeOut() {
    if (m_state == MeteringState::Running)
        setState(MeteringState::TimedOut);
    recordEvent(QStringLiteral("metering time-out: no reply"));
    emit timedOut();
}

void MeteringSession::pollTick() {
    emit aboutToPoll();
    switch (m_state) {
    case MeteringState::Running:
        m_link.clearReceiveBuffer(); // the BYE's notice must not open the next reply
        m_link.sendCommand(QStringLiteral("SNAPSHOT"));
        return;
    case MeteringState::TimedOut:
        setState(MeteringState::TimeOutShown);
        emit timeOutDue(); // one report at a time; the ticks under it send nothing
        if (m_state == MeteringState::TimeOutShown)
            setState(MeteringState::Running);
        return;
    default:
        return;
    }
}

void MeteringSession::startRecording(MeterCsvFile& file) {
    m_file = &file;
    m_recordedLamps.reset(); // a recording names the lamps lit at its start
}

void MeteringSession::stopRecording(const QString& why) {
    if (!why.isEmpty())
        recordEvent(why);
    m_file = nullptr;
}

void MeteringSession::recordEvent(const QString& event) {
    if (m_file)
        write(eventCsvRow(m_link.variant(), QDateTime::currentDateTime(), {}, event));
}

void MeteringSession::write(const QString& rows) {
    if (!m_file || m_file->write(rows))
        return;
    MeterCsvFile* failed = std::exchange(m_file, nullptr);
    emit recordingFailed(failed->fileName(), failed->deleted());
}

} // namespace kx7
