// The receive side of the relay dialogue: the comm event handler and its consumers.

#include "relaylink.h"

#include "relaytext.h"
#include "settings/textutil.h"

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

QString timeText() {
    return QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
}

} // namespace

void RelayLink::onCommEvent(int code) {
    if (code != CommPort::kCharactersReceived || !appendInput())
        return;
    // Complete only when the buffer ends in CR with nothing waiting behind it.
    if (!ReceiveBuffer.endsWith(u'\r') || m_port.countWaiting() != 0)
        return;
    dispatchReply();
}

bool RelayLink::appendInput() {
    const QString input = m_port.input();
    if (ReceiveBuffer.size() + input.size() <= kReceiveBufferLimit) {
        ReceiveBuffer += input;
        return true;
    }
    // A relay that sends without end must not grow the buffer without bound.
    ReceiveBuffer.clear();
    m_host.setBusy(false);
    tell(QStringLiteral("Receive Error"),
         QStringLiteral("The relay sent more than 64 KB without completing a reply.") + kCRLF +
             QStringLiteral("The text received so far has been discarded."),
         MessageIcon::Warning);
    return false;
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
    const QString reply = std::exchange(ReceiveBuffer, {});
    m_settingsTimer.stop(); // a Get From Relay is over: its time-out would only add a box
    endPass(PassEnd::LinkError);
    endLogon();
    tell(QStringLiteral("Comm error"),
         QStringLiteral("There is a problem communicating with the relay.") + kCRLF +
             QStringLiteral("Close the Communication port and initate communications again.") +
             kCRLF + QStringLiteral("Error: ") + reply);
    sendCommand(QStringLiteral("BYE"));
}

void RelayLink::terminationNotice() {
    if (m_host.ignoresTerminationNotice())
        return; // the buffer keeps the text until the next poll clears it
    m_host.setBusy(false);
    m_settingsTimer.stop();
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
    if (asciiUpper(trimBlanks(ReceiveBuffer)).contains(kDataDumpOff))
        ReceiveBuffer.remove(0, kDataDumpOff.size()); // wherever the text stood
    HandleSettingsReply();
    if constexpr (BetaBuild) {
        const qsizetype p =
            inStr1(1, asciiUpper(trimBlanks(ReceiveBuffer)), QStringLiteral("\rV ="));
        if (p > 0)
            m_host.record().showSoftwareVersion(ReceiveBuffer.right(ReceiveBuffer.size() - p));
    }
    LastRelayReply = ReceiveBuffer + QStringLiteral("Time: ") + timeText();
    m_settingsTimer.stop();
    if (m_logon == Logon::AwaitingSettings && holdsVersionLine(ReceiveBuffer))
        endLogon();
}

void RelayLink::HandleSettingsReply() {
    m_host.setBusy(true);
    // Blanks trimmed or not, a text that begins and ends with CR is found alike.
    const qsizetype banner = asciiUpper(ReceiveBuffer).indexOf(kBanner);
    if (banner >= 0)
        return answerBanner(banner + kBanner.size());
    encodeEditorEntries();
    StoreReplyLines(settings(), ReceiveBuffer);
    DecodeSettings(settings(), m_host.record(), BetaBuild);
    keepRelaySettings(ReceiveBuffer);
}

void RelayLink::keepRelaySettings(const QString& reply) {
    // Only a reply that names an element brings settings (not the data-dump answer).
    SettingsText brought(*m_relaySettings.variant);
    StoreReplyLines(brought, reply);
    if (std::all_of(brought.SettingsLines.begin(),
                    brought.SettingsLines.begin() + kSettableElements,
                    [](const QString& line) { return line.isEmpty(); }))
        return;
    StoreReplyLines(m_relaySettings, reply);
    m_relayReceived = true;
    for (int j = 0; j < kElementCount; ++j) {
        const QString key = asciiUpper(NthField(NthField(reply, u'\r', j), u'=', 0));
        if (key.contains(NgfVariant().element5Keyword))
            m_relayBuild = &NgfVariant();
        else if (key.contains(TocVariant().element5Keyword))
            m_relayBuild = &TocVariant();
    }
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
    m_relayBuild = nullptr;
}

void RelayLink::answerBanner(qsizetype bannerEnd) {
    // The banner is consumed before it is answered. The replies to RMTDMPEN=0 and S extend this
    // buffer and run the handler again; had the banner stayed, the 28 characters dropped after
    // the data-dump reply would remove it only when it stood at the front, and every answer
    // would draw another. A banner repeated during the answer is covered by its S.
    ReceiveBuffer.remove(0, bannerEnd);
    if (m_answeringBanner)
        return;
    m_answeringBanner = true;
    const auto done = qScopeGuard([this] { m_answeringBanner = false; });
    sendCommand(QStringLiteral("RMTDMPEN=0"));
    m_host.setBusy(true);
    WaitForDelay(300);
    sendCommand(QStringLiteral("S"));
    if (m_logon != Logon::None) {
        m_logon = Logon::AwaitingSettings;
        m_logonTimer.start();
    }
    ReceiveBuffer.clear();
    LastRelayReply.clear();
    WaitForDelay(500);
    m_host.setBusy(true);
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
