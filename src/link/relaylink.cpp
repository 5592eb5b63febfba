#include "relaylink.h"

#include "relaytext.h"
#include "settings/textutil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <algorithm>

namespace kx7 {
namespace {

const QString kCRLF = QStringLiteral("\r\n");

// The optional elements are made available in this order, then tested in the next one.
constexpr int kEnableOrder[] = {SYNC, REACTI, DBUS, REVPWR, PHBAL};
constexpr int kTestOrder[] = {SYNC, REACTI, DBUS, PHBAL, REVPWR};

} // namespace

RelayLink::RelayLink(LinkHost& host, QTimer* delayTimer, QObject* parent)
    : QObject(parent), m_host(host), m_port(this),
      m_delayTimer(delayTimer ? delayTimer : new QTimer(this)),
      m_relaySettings(*host.settings().variant) {
    m_port.setObserver(&m_trace);
    m_available.fill(true);
    m_passOnly.fill(true);
    if (!delayTimer)
        m_delayTimer->setTimerType(Qt::PreciseTimer);
    connect(m_delayTimer, &QTimer::timeout, this, [this] {
        m_delayTimer->stop();
        m_delayElapsed = true;
        emit waitsEnded();
    });
    m_lineTimer.setSingleShot(true);
    m_lineTimer.setInterval(kLineReplyMs);
    connect(&m_lineTimer, &QTimer::timeout, this, &RelayLink::lineTimedOut);
    m_settingsTimer.setSingleShot(true);
    m_settingsTimer.setInterval(kSettingsReplyMs);
    connect(&m_settingsTimer, &QTimer::timeout, this, &RelayLink::settingsTimedOut);
    // A relay that never confirms the code or never sends its settings ends the logon too.
    m_logonTimer.setSingleShot(true);
    m_logonTimer.setInterval(kSettingsReplyMs);
    connect(&m_logonTimer, &QTimer::timeout, this, &RelayLink::logonTimedOut);
    m_replyQuietTimer.setSingleShot(true);
    m_replyQuietTimer.setInterval(kReplyQuietMs);
    connect(&m_replyQuietTimer, &QTimer::timeout, this, &RelayLink::replyQuiet);
    connect(&m_port, &CommPort::commEvent, this, &RelayLink::onCommEvent);
    connect(&m_port, &CommPort::lost, this, &RelayLink::portLost);
    if (QCoreApplication::instance())
        connect(qApp, &QCoreApplication::aboutToQuit, this, &RelayLink::endAllWaits);
}

RelayLink::~RelayLink() {
    m_closing = true;
    m_port.close();
}

void RelayLink::sendCommand(const QString& command) {
    // Only the reply to S is settings: once anything else is asked, what comes is not.
    m_awaitingSettings = command == QStringLiteral("S");
    if (m_awaitingSettings)
        m_repeatRefusalTold = false;
    m_port.output(command + kCRLF);
}

void RelayLink::sendProgrammingCode() {
    const QString code = m_host.programmingCode();
    m_trace.addSecret(toRelayBytes(code)); // masked before the trace keeps anything
    sendCommand(code);
}

void RelayLink::WaitForDelay(int ms) {
    if (m_closing)
        return;
    // Every wait is a pause after a command: the relay must see all of it after the command.
    m_port.waitUntilSent(kSentBoundMs);
    if (m_closing)
        return;
    m_delayTimer->start(ms);
    m_delayElapsed = false;
    QEventLoop loop;
    connect(this, &RelayLink::waitsEnded, &loop, &QEventLoop::quit);
    // A wait begun inside this one restarts the shared timer; its tick ends both.
    while (!m_delayElapsed && !m_closing)
        loop.exec();
}

void RelayLink::openLink(int chosenPort) {
    ReceiveBuffer.clear();
    forgetRelaySettings(); // a new session: nothing received from this relay yet
    if (m_port.isOpen())
        m_port.close();
    if (chosenPort < 1)
        return; // no port selected: nothing is opened
    m_port.setPortNumber(chosenPort);
    if (!m_port.open()) {
        tell(m_host.settings().variant->programName,
             QStringLiteral("Port ") + numberWithSignRoom(chosenPort) +
                 QStringLiteral(" is not responding, try another port selection."));
        m_port.close();
        m_host.setLinkState(LinkState::Failed, chosenPort);
        ReceiveBuffer.clear();
        return;
    }
    relayLogon(chosenPort);
    if (m_port.isOpen()) // not when the device vanished during the logon
        m_host.setLinkState(m_logon == Logon::None ? LinkState::Open : LinkState::LoggingOn,
                            chosenPort);
}

void RelayLink::relayLogon(int port) {
    m_logon = Logon::Greeting;
    m_host.setBusy(true);
    if (!m_host.settings().variant->portRecordedAtDialogLoad)
        m_host.recordPort(port);
    sendCommand(QStringLiteral("GETOPTIONS"));
    WaitForDelay(500);
    if (m_closing || !m_port.isOpen())
        return; // the device vanished meanwhile: that has been reported
    if (ReceiveBuffer.isEmpty()) {
        tell(QStringLiteral("Logon Configuration Error"),
             QStringLiteral("Could not determine the configuration of the KX7 Relay."),
             MessageIcon::Critical);
    } else if (const auto bits = relayOptionsBits(ReceiveBuffer)) {
        ApplyRelayOptions(*bits);
        m_relayOptions = relayOptionsValue(ReceiveBuffer);
    }
    // The options are taken: the code's reply is judged on its own, so a refusal is seen as one.
    // Not when a banner came meanwhile: its settings may be arriving in the buffer.
    if (!m_settingsAsked.isValid())
        ReceiveBuffer.clear();
    sendProgrammingCode();
    m_logon = Logon::Greeting; // a banner answered during the options wait may have moved it
    m_logonTimer.start();
}

void RelayLink::logonTimedOut() {
    if (m_logon == Logon::None)
        return;
    endLogon();
    if (m_relayReceived || !m_port.isOpen())
        return;
    reportDiscarded();
    const QString why = missingSettingsText(kSettingsReplyMs);
    if (!m_host.explainsSendingOff())
        return; // the command-line tool names the outcome itself
    m_host.setBusy(false);
    tell(QStringLiteral("Relay Settings"), why + kCRLF + sendingOffText(), MessageIcon::Warning);
}

QString RelayLink::missingSettingsText(int ms) {
    if (!holdsText(ReceiveBuffer)) {
        m_settingsRead = SettingsRead::NothingArrived;
        m_awaitingSettings = false;
        return QStringLiteral("No settings arrived from the relay within %1 seconds.")
            .arg(ms / 1000);
    }
    // A reply still under way is judged when it ends; until then the editor keeps its values.
    m_settingsRead = SettingsRead::Unfinished;
    return QStringLiteral("The relay's settings did not arrive whole within %1 seconds: %2 "
                          "characters came, without the end of the reply.")
               .arg(ms / 1000)
               .arg(ReceiveBuffer.size()) +
           kCRLF + QStringLiteral("Nothing has been taken into the editor.");
}

QString RelayLink::sendingOffText() const {
    return QStringLiteral("Send To Relay and Send Changed Lines stay off until Get From Relay has "
                          "read the relay's settings.");
}

void RelayLink::endLogon() {
    if (m_logon == Logon::None)
        return;
    m_logon = Logon::None;
    m_logonTimer.stop();
    if (m_port.isOpen())
        m_host.setLinkState(LinkState::Open, m_port.portNumber());
}

void RelayLink::ApplyRelayOptions(const QString& bits) {
    for (const int index : kEnableOrder)
        setAvailable(index, true);
    for (const int index : kTestOrder) {
        if (mid1(bits, 16 - index, 1) == QStringLiteral("0")) { // bit k stands at 16 - k
            setAvailable(index, false);
            m_host.settings().SettingsLines[std::size_t(index)].clear();
        }
    }
}

bool RelayLink::takeConfigReply(const QString& reply) {
    const QString line = configLineOf(reply);
    if (line.isEmpty())
        return false;
    SettingsText& text = settings();
    text.SettingsLines[CFG] = line;
    const QStringList values = elementFields(line, CFG);
    const auto& fields = elementTable(variant())[CFG].fields;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (const auto index = decodedIndex(fields[k], values.value(qsizetype(k))))
            m_host.record().selectIndex(fields[k].control, *index);
    }
    if (m_relayReceived) // what the relay holds now
        m_relaySettings.SettingsLines[CFG] = line;
    return true;
}

void RelayLink::setAvailable(int index, bool available) {
    m_available[std::size_t(index)] = available;
    const auto& table = elementTable(*m_host.settings().variant);
    m_host.SetElementAvailable(table[std::size_t(index)].availabilityName, available);
}

JournalEntry RelayLink::journalEntry(JournalEntry::Kind kind, const QByteArray& lines) const {
    JournalEntry entry;
    entry.kind = kind;
    entry.when = QDateTime::currentDateTimeUtc();
    entry.build = m_relayBuild;
    entry.options = m_relayOptions;
    entry.versionLine = versionLineOf(m_relayReply);
    entry.port = m_port.portNumber();
    entry.device = m_port.deviceName();
    entry.lines = lines;
    entry.transferId = m_transferId;
    return entry;
}

void RelayLink::retakeRelaySettings() {
    m_relaySettings = SettingsText(variant());
    if (!m_relayReceived)
        return;
    StoreReplyLines(m_relaySettings, m_relayReply);
    SettingsText& editor = settings();
    for (int i = 0; i < kSettableElements; ++i)
        if (!m_available[std::size_t(i)])
            editor.SettingsLines[std::size_t(i)].clear(); // as the options step leaves them
    StoreReplyLines(editor, m_relayReply);
    DecodeSettings(editor, m_host.record(), BetaBuild);
}

bool RelayLink::relayBuildMatches() const {
    return !m_relayBuild || m_relayBuild->kind == variant().kind;
}

bool RelayLink::isElementAvailable(int index) const {
    return index >= 0 && index < kElementCount && m_available[std::size_t(index)];
}

void RelayLink::closeLink() {
    ReceiveBuffer.clear();
    m_settingsTimer.stop();
    m_logonTimer.stop();
    m_replyQuietTimer.stop();
    m_logon = Logon::None;
    sendCommand(QStringLiteral("BYE"));
    m_host.setLinkState(LinkState::Closed, m_port.portNumber());
    m_host.showSettingsEditor();
    WaitForDelay(500);
    m_port.close();
}

void RelayLink::portLost(const QString& reason) {
    const int port = m_port.portNumber();
    ReceiveBuffer.clear();
    m_settingsTimer.stop();
    m_logonTimer.stop();
    m_replyQuietTimer.stop();
    m_awaitingSettings = false;
    m_logon = Logon::None;
    endPass(PassEnd::Lost);
    m_host.setLinkState(LinkState::Closed, port);
    m_host.showSettingsEditor();
    m_host.setBusy(false);
    tell(QStringLiteral("Communication Lost"),
         QStringLiteral("Port ") + numberWithSignRoom(port) + QStringLiteral(" (") +
             m_port.deviceName() + QStringLiteral(") is no longer available.") + kCRLF +
             QStringLiteral("Error: ") + reason + kCRLF +
             QStringLiteral("The port has been closed. Check the cable and the adapter, then "
                            "initialise communications again."),
         MessageIcon::Critical);
}

void RelayLink::sayGoodbye() {
    if (!m_port.isOpen())
        return;
    sendCommand(QStringLiteral("BYE"));
    sendCommand(QStringLiteral("RMTDMPEN=0"));
    m_port.flushOutput(1000);
}

void RelayLink::endAllWaits() {
    m_closing = true;
    m_lineTimer.stop();
    m_settingsTimer.stop();
    m_logonTimer.stop();
    m_replyQuietTimer.stop();
    m_messages.clear();
    endPass(PassEnd::Closing);
    emit waitsEnded();
}

void RelayLink::endPass(PassEnd reason) {
    if (!m_sendRunning || m_passEnd != PassEnd::None)
        return;
    m_passEnd = reason;
    m_lineTimer.stop();
    emit lineSettled();
}

void RelayLink::tell(const QString& title, const QString& text, MessageIcon icon) {
    if (m_closing)
        return;
    // One box at a time, in the order asked for. A repeat of a box that is open or waiting
    // adds nothing (a relay repeating a reply gets no pile of boxes); any other box waits.
    const Message message{title, text, icon};
    if (std::find(m_messages.begin(), m_messages.end(), message) != m_messages.end())
        return;
    m_messages.push_back(message);
    showQueuedMessages();
}

void RelayLink::showQueuedMessages() {
    if (m_showing)
        return; // the loop below, further out, shows it when the open box closes
    m_showing = true;
    while (!m_messages.empty() && !m_closing) {
        const Message message = m_messages.front();
        m_host.showMessage(message.title, message.text, message.icon);
        if (!m_messages.empty())
            m_messages.pop_front();
    }
    m_showing = false;
}

} // namespace kx7
