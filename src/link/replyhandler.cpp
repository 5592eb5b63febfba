// The receive side of the relay dialogue: the comm event handler and its consumers.

#include "relaylink.h"

#include "relaytext.h"
#include "settings/elements.h"
#include "settings/textutil.h"
#include "settings/timeformat.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTime>
#include <algorithm>

namespace kx7 {
namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kUnrecognized = QStringLiteral("\runrecognized keyword\r");
const QString kTerminated = QStringLiteral("\rKX7TLN PROGRAMMING UTILITY TERMINATED\r");
const QString kBanner = QStringLiteral("\rKX7TLN PROGRAMMING UTILITY ENTERED\r");
const QString kDataDumpOff = QStringLiteral("\rREMOTE DATA DUMP ENABLE = 0"); // 28 characters
const QString kBadPair = QStringLiteral("\rBAD TRIP-RESET COMBINATION");      // 27 characters

// A reason for a box: control characters spelled out (a NUL would end the text on the screen),
// and a line of a flood cut short.
QString shownProblem(const QString& problem) {
    constexpr qsizetype kLongest = 160;
    QString shown;
    for (const QChar c : problem.left(kLongest)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            shown += c;
    }
    return problem.size() > kLongest ? shown + QStringLiteral("...") : shown;
}

// Whether two settings replies name the same lines, line ends and blanks aside.
bool sameSettingsLines(const QString& first, const QString& second, const Variant& variant) {
    const auto linesOf = [&variant](const QString& reply) {
        SettingsText text(variant);
        StoreReplyLines(text, reply);
        for (QString& line : text.SettingsLines)
            line = trimBlanks(line.remove(u'\n'));
        return text.SettingsLines;
    };
    return linesOf(first) == linesOf(second);
}

// With seconds in every locale, as the printout: two replies a minute apart are told apart.
QString timeText() {
    const QLocale locale = QLocale::system();
    return locale.toString(QTime::currentTime(), timeFormatWithSeconds(locale));
}

} // namespace

void RelayLink::onCommEvent(int code) {
    if (code != CommPort::kCharactersReceived || !appendInput())
        return;
    // Complete only when the buffer ends in CR with nothing waiting behind it. A whole banner is
    // answered even so: a relay streaming its data dump goes on right after it, and a piece of
    // input ending at a line end with nothing behind it may be long in coming.
    const bool complete = ReceiveBuffer.endsWith(u'\r') && m_port.countWaiting() == 0;
    if (!complete && !bannerForSettingsPath())
        return;
    dispatchReply();
}

bool RelayLink::bannerForSettingsPath() const {
    return !m_host.meteringActive() && !AwaitingEcho && asciiUpper(ReceiveBuffer).contains(kBanner);
}

bool RelayLink::appendInput() {
    const QString input = m_port.input();
    // A settings reply that never reaches its version line, or a flood, ends with the line quiet.
    if (m_awaitingSettings || m_discarded > 0)
        m_replyQuietTimer.start();
    if (ReceiveBuffer.size() + input.size() <= kReceiveBufferLimit) {
        ReceiveBuffer += input;
        return true;
    }
    // A relay that sends without end must not grow the buffer without bound. What it cost is
    // told once the flood is over, in one box however many times the limit was reached.
    m_discarded += ReceiveBuffer.size() + input.size();
    ReceiveBuffer.clear();
    m_host.setBusy(false);
    m_replyQuietTimer.start();
    return false;
}

void RelayLink::reportDiscarded() {
    if (m_discarded == 0)
        return;
    const qint64 count = std::exchange(m_discarded, 0);
    tell(QStringLiteral("Receive Error"),
         QStringLiteral("The relay sent more than 64 KB without completing a reply.") + kCRLF +
             QStringLiteral("%1 characters received were discarded.").arg(count),
         MessageIcon::Warning);
}

void RelayLink::replyQuiet() {
    reportDiscarded();
    if (!m_awaitingSettings || AwaitingEcho || m_host.meteringActive())
        return;
    if (!holdsText(ReceiveBuffer))
        return;
    // The relay has said all it will: a reply without its version line is judged as it stands.
    const QString reply = std::exchange(ReceiveBuffer, {});
    takeSettingsReply(reply);
    m_host.setBusy(false);
}

void RelayLink::dispatchReply() {
    if (ReceiveBuffer == kUnrecognized)
        return linkError();
    if (ReceiveBuffer == kTerminated)
        return terminationNotice();
    if (m_host.meteringActive())
        meteringReply();
    else if (AwaitingEcho)
        return lineReply();
    else
        settingsPath();
    m_host.setBusy(false);
}

// Each consumer copies the reply and updates the state before it shows a box: the handler can
// run again underneath the box.

void RelayLink::linkError() {
    m_host.setBusy(false);
    m_replyQuietTimer.stop();
    const QString reply = std::exchange(ReceiveBuffer, {});
    // Refused right after the programming code, before any banner: the code is wrong.
    m_codeRefused = m_logon == Logon::Greeting;
    m_settingsTimer.stop(); // a Get From Relay is over: its time-out would only add a box
    endPass(PassEnd::LinkError);
    endLogon();
    QString text =
        QStringLiteral("There is a problem communicating with the relay.") + kCRLF +
        QStringLiteral("Close the Communication port and initate communications again.") + kCRLF +
        QStringLiteral("Error: ") + reply;
    if (m_codeRefused)
        text += kCRLF + QStringLiteral("The relay did not accept the programming code.");
    tell(QStringLiteral("Comm error"), text);
    sendCommand(QStringLiteral("BYE"));
}

void RelayLink::terminationNotice() {
    if (m_host.ignoresTerminationNotice())
        return; // the buffer keeps the text until the next poll clears it
    m_host.setBusy(false);
    m_settingsTimer.stop();
    m_replyQuietTimer.stop();
    m_awaitingSettings = false;
    endPass(PassEnd::Terminated);
    endLogon();
    tell(QStringLiteral("Communication Termination"),
         QStringLiteral("The communication with the KX7-TLN") + kCRLF +
             QStringLiteral("           Relay has been terminated."));
}

void RelayLink::meteringReply() {
    const QString reply = std::exchange(ReceiveBuffer, {});
    m_host.meteringReply(reply);
}

void RelayLink::lineReply() {
    // Not a whole reply yet: the CR that opens a reply (a relay held up after it), or the error
    // text without the relay's line that always follows it (input that runs on is handed over
    // at a line end). The line's time-out still bounds the wait.
    const QString upper = asciiUpper(ReceiveBuffer);
    if (upper == QStringLiteral("\r") || upper == kBadPair + QStringLiteral("\r"))
        return;
    SettingsText& settings = m_host.settings();
    const int index = SendIndex;
    const QString line = settings.SettingsLines[std::size_t(index)];
    QString expected = line + kCRLF;
    const bool echoed = TextMatches(ReceiveBuffer, expected); // upper-cases the buffer
    const QString reply = std::exchange(ReceiveBuffer, {});
    AwaitingEcho = false;
    m_port.expectReply({});
    ++SendIndex;
    m_lineTimer.stop();
    noteLineJudged(index, line, echoed, reply);
    emit lineSettled();
    if (echoed)
        return;

    m_host.setBusy(false);
    QString text = QStringLiteral("There was an error transmitting the") + kCRLF +
                   QStringLiteral("command: ") + line;
    if (mid1(reply, 1, kBadPair.size()) == kBadPair) {
        text += kCRLF + QStringLiteral("Error: ") + reply;
        // From the last letter of the error text: "N", CR, then the line the relay keeps.
        settings.SettingsLines[std::size_t(index)] = mid1(reply, 27) + QStringLiteral("\n");
        DecodeSettings(settings, m_host.record(), BetaBuild);
    }
    tell(QStringLiteral("Transmitt Error"), text);
}

void RelayLink::settingsPath() {
    dropDataDumpAnswer();
    const QString judged = HandleSettingsReply();
    if constexpr (BetaBuild) {
        const qsizetype p =
            inStr1(1, asciiUpper(trimBlanks(ReceiveBuffer)), QStringLiteral("\rV ="));
        if (p > 0)
            m_host.record().showSoftwareVersion(ReceiveBuffer.right(ReceiveBuffer.size() - p));
    }
    // A reply judged whole has set it already; until then the pieces as they grow. A banner that
    // was all the piece held leaves the last reply shown.
    if (judged.isEmpty() && !ReceiveBuffer.isEmpty())
        LastRelayReply = ReceiveBuffer + QStringLiteral("Time: ") + timeText();
}

void RelayLink::dropDataDumpAnswer() {
    // The answer is dropped where it stands: dropping the first 28 characters instead would cut
    // the start of a settings reply that arrived stacked in front of it.
    const qsizetype dataDump = asciiUpper(ReceiveBuffer).indexOf(kDataDumpOff);
    if (dataDump >= 0)
        ReceiveBuffer.remove(dataDump, kDataDumpOff.size());
    // Its tail ("BLE = 0"), when the buffer was emptied for the S while a relay answering in
    // pieces was still sending it: before the first CR, no settings line ends that text.
    const qsizetype cr = ReceiveBuffer.indexOf(u'\r');
    if (cr > 0 && kDataDumpOff.endsWith(asciiUpper(ReceiveBuffer.left(cr))))
        ReceiveBuffer.remove(0, cr + 1);
}

QString RelayLink::HandleSettingsReply() {
    m_host.setBusy(true);
    // Settings reach the editor only as one whole reply, up to its version line. The buffer is
    // taken in order: a whole reply before a banner is judged first (a relay may send its banner
    // right behind it), then the banner is answered or, when an earlier S covers it, consumed with
    // whatever stood before it. Blanks trimmed or not, a text in CRs is found alike.
    QString last;
    for (;;) {
        dropBannerRest();
        const qsizetype end = versionLineEnd(ReceiveBuffer);
        const qsizetype banner = asciiUpper(ReceiveBuffer).indexOf(kBanner);
        if (end >= 0 && (banner < 0 || end <= banner)) {
            last = ReceiveBuffer.left(end);
            ReceiveBuffer.remove(0, end);
            takeSettingsReply(last);
        } else if (banner >= 0) {
            if (answerBanner(banner + kBanner.size()))
                return {};
        } else {
            return last;
        }
    }
}

void RelayLink::takeSettingsReply(const QString& reply) {
    reportDiscarded(); // a flood in front of the reply is told first
    // Once the options have been read, every element they announce must be in the reply.
    SettingsReplyVerdict verdict =
        judgeSettingsReply(reply, m_relayOptions.isEmpty() ? nullptr : &m_available);
    // Without its version line the reply has no end of its own: it is whole only with every
    // element the options announced (every optional one while they are unknown).
    if (verdict.versionMissing && m_relayOptions.isEmpty())
        verdict = judgeSettingsReply(reply, &m_available);
    const bool versionless = verdict.versionMissing;
    if (versionless) {
        verdict.problem.clear();
        verdict.complete = true;
    }
    LastRelayReply = reply + QStringLiteral("Time: ") + timeText(); // as received, either way
    // A relay may send its reply more than once for one S: what follows the first is unasked.
    const bool unasked = !m_awaitingSettings && m_relayReceived;
    m_settingsTimer.stop();
    m_settingsAsked.invalidate();
    m_replyQuietTimer.stop();
    m_awaitingSettings = false;
    if (unasked && verdict.complete && sameSettingsLines(reply, m_relayReply, variant()))
        return; // the editor has these already, and may have the user's edits since
    if (!verdict.complete && unasked) {
        m_host.setBusy(false);
        if (std::exchange(m_repeatRefusalTold, true))
            return; // once for all the repeats of one reply
        tell(QStringLiteral("Relay Settings"),
             QStringLiteral("The relay sent its settings again, unasked, and they could not be "
                            "read: ") +
                 shownProblem(verdict.problem) + kCRLF +
                 QStringLiteral("The editor keeps the settings read before."),
             MessageIcon::Warning);
        return;
    }
    if (!verdict.complete) {
        m_settingsRead = SettingsRead::Refused;
        endLogon();
        emit settingsRefused(shownProblem(verdict.problem)); // as the user may be shown it
        m_host.setBusy(false);
        QString text =
            QStringLiteral("The relay's settings could not be read: ") +
            shownProblem(verdict.problem) + kCRLF +
            QStringLiteral("Nothing of this reply was taken into the editor. Use Get From "
                           "Relay to read the settings again.");
        if (!m_relayReceived && m_host.explainsSendingOff())
            text += kCRLF + sendingOffText();
        tell(QStringLiteral("Relay Settings"), text, MessageIcon::Warning);
        return;
    }
    m_settingsRead = SettingsRead::Taken;
    m_relayBuild = verdict.build;
    encodeEditorEntries();
    StoreReplyLines(settings(), reply);
    DecodeSettings(settings(), m_host.record(), BetaBuild);
    keepRelaySettings(reply);
    // Also a reply to an S that covered the banner the programming code drew.
    const bool logonEnds = m_logon != Logon::None;
    endLogon();
    if (versionless) {
        m_host.setBusy(false);
        tell(QStringLiteral("Relay Settings"),
             QStringLiteral("The relay's settings were read, but its reply had no version line "
                            "(V = ...)."),
             MessageIcon::Information);
    }
    if (logonEnds && !relayBuildMatches() && m_host.warnsOfOtherBuild()) {
        const Variant& relay = *m_relayBuild;
        m_host.setBusy(false);
        tell(QStringLiteral("Relay Build"),
             QStringLiteral("This relay has the %1 element; use %2.")
                     .arg(elementTable(relay)[Element5].keyword, relay.programName) +
                 kCRLF +
                 QStringLiteral("Send To Relay and Send Changed Lines are off for this relay."),
             MessageIcon::Warning);
    }
}

void RelayLink::keepRelaySettings(const QString& reply) {
    m_relayReply = reply;
    m_relaySettings = SettingsText(*m_host.settings().variant);
    StoreReplyLines(m_relaySettings, reply);
    m_relayReceived = true;
    if (SettingsJournal* journal = m_host.journal())
        journal->settingsTaken(journalEntry(JournalEntry::Kind::Read, toRelayBytes(reply)));
    emit settingsReceived();
}

void RelayLink::noteLineJudged(int index, const QString& line, bool echoed, const QString& reply) {
    // What the relay holds after a line: the line it echoed, or the line it kept and named
    // after a refused pair (the text after the error line). Any other reply tells nothing.
    QString& held = m_relaySettings.SettingsLines[std::size_t(index)];
    if (echoed) {
        m_pass.confirmed << trimBlanks(NthField(line, u'=', 0));
        held = line;
    } else if (mid1(reply, 1, kBadPair.size()) == kBadPair) {
        held = NthField(reply, u'\r', 2);
    }
}

void RelayLink::forgetRelaySettings() {
    m_relaySettings = SettingsText(*m_host.settings().variant);
    m_relayReceived = false;
    m_relayReply.clear();
    m_relayBuild = nullptr;
    m_relayOptions.clear();
    m_codeRefused = false;
    m_settingsAsked.invalidate();
    m_awaitingSettings = false;
    m_settingsRead = SettingsRead::None;
    m_discarded = 0;
    m_replyQuietTimer.stop();
}

void RelayLink::dropBannerRest() {
    // A relay repeating its banner may be half-way through one when the buffer is emptied for the
    // S; the rest ("LN PROGRAMMING UTILITY ENTERED") would read as the settings' first line. No
    // settings line is the end of the banner's text: it has no "=".
    const qsizetype cr = ReceiveBuffer.indexOf(u'\r');
    if (cr <= 0)
        return;
    static const QString text = kBanner.mid(1, kBanner.size() - 2);
    if (text.endsWith(asciiUpper(ReceiveBuffer.left(cr))))
        ReceiveBuffer.remove(0, cr + 1);
}

bool RelayLink::answerBanner(qsizetype bannerEnd) {
    // The banner is consumed before it is answered. The replies to RMTDMPEN=0 and S extend this
    // buffer and run the handler again; had the banner stayed, every answer would draw another.
    // A banner repeated during the answer, or before the settings it asked for have come, is
    // covered by its S: asking again would stack a second reply onto the one still arriving.
    ReceiveBuffer.remove(0, bannerEnd);
    if (m_answeringBanner ||
        (m_settingsAsked.isValid() && !m_settingsAsked.hasExpired(kSettingsReplyMs)))
        return false;
    m_answeringBanner = true;
    const auto done = qScopeGuard([this] { m_answeringBanner = false; });
    sendCommand(QStringLiteral("RMTDMPEN=0"));
    m_host.setBusy(true);
    WaitForDelay(300);
    sendCommand(QStringLiteral("S"));
    m_settingsAsked.start();
    m_settingsRead = SettingsRead::None;
    if (m_logon != Logon::None) {
        m_logon = Logon::AwaitingSettings;
        m_logonTimer.start();
    }
    ReceiveBuffer.clear();
    LastRelayReply.clear();
    WaitForDelay(500);
    m_host.setBusy(true);
    return true;
}

void RelayLink::encodeEditorEntries() {
    // Entries lag behind the editor until they are encoded; decoding a reply or a correction
    // over stale entries would wind back what the user typed in other elements.
    for (int i = 0; i < kSettableElements; ++i) {
        if (!settings().SettingsLines[std::size_t(i)].isEmpty())
            EncodeElement(settings(), i, m_host.record());
    }
}

} // namespace kx7
