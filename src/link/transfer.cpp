// Send To Relay and Get From Relay.

#include "relaylink.h"

#include "settings/textutil.h"

#include <QEventLoop>
#include <QTimer>

namespace kx7 {
namespace {

const QString kCRLF = QStringLiteral("\r\n");

} // namespace

void RelayLink::SendToRelay() {
    // A relay of the other build would take the shared lines and refuse the current element's.
    if (m_sendRunning || !m_port.isOpen() || !relayBuildMatches())
        return;
    m_sendRunning = true;
    m_passEnd = PassEnd::None;
    m_pass = {};
    m_host.setSendInProgress(true);
    encodeEditorEntries(); // a correction decodes every entry; none may hold an older value
    AwaitingEcho = false;
    SendIndex = 0;
    while (SendIndex < kSettableElements && m_passEnd == PassEnd::None) {
        if (!AwaitingEcho) {
            m_host.setScreenBusy(true);
            ReceiveBuffer.clear();
            if (!sendLine(SendIndex)) {
                ++SendIndex;
                continue;
            }
        }
        waitForLineReply();
    }
    m_port.expectReply({});
    const PassEnd end = m_passEnd;
    const QString notConfirmed = end == PassEnd::None ? QString() : notConfirmedText(end);
    AwaitingEcho = false;
    m_lineTimer.stop();
    m_sendRunning = false;
    m_host.setScreenBusy(false);
    m_host.setSendInProgress(false);
    if (end == PassEnd::None)
        tell(QStringLiteral("Transmit Confirmed"),
             QStringLiteral("All items transmitted to the relay."));
    else if (end != PassEnd::Closing)
        tell(QStringLiteral("Transmit Not Confirmed"), notConfirmed, MessageIcon::Warning);
}

bool RelayLink::isSendable(int index) const {
    // An element the relay lacks stays unsent even when Save or Print has refilled its entry:
    // its line would draw "unrecognized keyword", whose BYE fails every later line.
    return !m_host.settings().SettingsLines[std::size_t(index)].isEmpty() &&
           m_available[std::size_t(index)] && m_passOnly[std::size_t(index)];
}

bool RelayLink::sendLine(int index) {
    if (!isSendable(index))
        return false;
    EncodeElement(settings(), index, m_host.record());
    sendCommand(settings().SettingsLines[std::size_t(index)]);
    m_pass.sent << settings().SettingsLines[std::size_t(index)];
    // The echo comes back up to the CR: once it is complete, it is judged at once.
    m_port.expectReply(settings().SettingsLines[std::size_t(index)] + QStringLiteral("\r"));
    AwaitingEcho = true;
    m_lineTimer.start();
    return true;
}

void RelayLink::waitForLineReply() {
    QEventLoop loop;
    connect(this, &RelayLink::lineSettled, &loop, &QEventLoop::quit);
    while (AwaitingEcho && m_passEnd == PassEnd::None)
        loop.exec();
}

void RelayLink::lineTimedOut() {
    if (AwaitingEcho)
        endPass(PassEnd::NoReply);
}

QString RelayLink::notConfirmedText(PassEnd reason) const {
    QString why;
    switch (reason) {
    case PassEnd::NoReply:
        why =
            QStringLiteral("The relay did not answer within %1 seconds.").arg(kLineReplyMs / 1000);
        break;
    case PassEnd::LinkError:
        why = QStringLiteral("The relay reported a communication error.");
        break;
    case PassEnd::Terminated:
        why = QStringLiteral("The relay left its programming mode.");
        break;
    default:
        why = QStringLiteral("The serial port was lost.");
        break;
    }
    QString text = why + kCRLF + QStringLiteral("These settings lines were not confirmed:");
    for (int i = SendIndex; i < kSettableElements; ++i) {
        if (isSendable(i))
            text += kCRLF + QStringLiteral("   ") + m_host.settings().SettingsLines[std::size_t(i)];
    }
    return text + kCRLF + QStringLiteral("Check the relay, then send the settings again.");
}

void RelayLink::GetFromRelay() {
    m_host.setBusy(true);
    ReceiveBuffer.clear();
    LastRelayReply.clear();
    m_settingsRead = SettingsRead::None;
    sendCommand(QStringLiteral("S"));
    m_settingsTimer.start();
}

void RelayLink::sendOnly(const std::array<bool, kSettableElements>& only) {
    if (m_sendRunning || !relayBuildMatches())
        return;
    m_passOnly = only;
    SendToRelay();
    m_passOnly.fill(true);
}

bool RelayLink::readSettings() {
    if (!m_port.isOpen())
        return false;
    // Done with the first reply taken whole or refused, or with the time Get From Relay allows.
    bool received = false;
    bool judged = false;
    QEventLoop loop;
    const auto arrived = connect(this, &RelayLink::settingsReceived, &loop, [&] {
        received = judged = true;
        loop.quit();
    });
    const auto refused = connect(this, &RelayLink::settingsRefused, &loop, [&] {
        judged = true;
        loop.quit();
    });
    connect(&m_settingsTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &RelayLink::waitsEnded, &loop, &QEventLoop::quit);
    GetFromRelay();
    while (!judged && m_settingsTimer.isActive() && !m_closing && m_port.isOpen())
        loop.exec();
    disconnect(arrived);
    disconnect(refused);
    return received;
}

void RelayLink::settingsTimedOut() {
    m_host.setBusy(false);
    reportDiscarded();
    tell(QStringLiteral("Get From Relay"),
         missingSettingsText(kSettingsReplyMs) + kCRLF +
             QStringLiteral("Check the relay and the cable, then try again."),
         MessageIcon::Warning);
}

} // namespace kx7
