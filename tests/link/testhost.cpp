/*
 * Puts a recording layer between the link under test and a real main window, so that a test can
 * assert both on the calls the link made and on what the user would see. TestHost notes a call
 * first and then forwards it to the window's own link host; plain queries are just forwarded.
 * LinkRig joins such a host to a link, points a port at a device, opens it and waits for the
 * settings. loggingOnRelay plays the other end of the line for relays scripted by a test.
 */
#include "testhost.h"

#include "link/linkdefaults.h"
#include "store/inistore.h"

#include <QGuiApplication>

namespace kx7::test {

bool relaySettingsArrived(MainWindow& window) {
    return waitUntil(
        [&] {
            // GetFromRelay empties the last reply, so an older reply cannot satisfy this after a
            // new request.
            return window.link().lastRelayReply().contains(QStringLiteral("V = KX7TLN")) &&
                   !window.isBusy() &&
                   window.menuAction(QStringLiteral("mnuCommSendToRelay"))->isEnabled();
        },
        10000);
}

TestHost::TestHost(const Variant& variant) : m_window(variant) {}

void TestHost::showMessage(const QString& title, const QString& text, MessageIcon icon) {
    // Noted before the box is shown, so the entry exists while the box is still open.
    messages.push_back({title, text, icon});
    target().showMessage(title, text, icon);
}

void TestHost::SetElementAvailable(const QString& name, bool available) {
    availability[name] = available;
    target().SetElementAvailable(name, available);
}

void TestHost::recordPort(int port) {
    recordedPorts << port;
    target().recordPort(port);
}

QString TestHost::programmingCode() const {
    return target().programmingCode();
}

void TestHost::setLinkState(LinkState state, int port) {
    this->state = state;
    target().setLinkState(state, port);
    // Runs after the state is recorded and forwarded, so the hook sees both updated.
    if (setLinkStateHook)
        setLinkStateHook();
}

void TestHost::setSendInProgress(bool running) {
    sendInProgress << running;
    target().setSendInProgress(running);
}

void TestHost::showSettingsEditor() {
    ++editorShown;
    target().showSettingsEditor();
}

bool TestHost::meteringActive() const {
    return target().meteringActive();
}

void TestHost::meteringReply(const QString& reply) {
    meterReplies << reply;
    target().meteringReply(reply);
}

QStringList TestHost::titles() const {
    QStringList t;
    for (const ShownMessage& m : messages)
        t << m.title;
    return t;
}

QString TestHost::field(const char* name) const {
    return m_window->fieldText(QString::fromLatin1(name));
}

bool TestHost::busy() const {
    return m_window->cursor().shape() == Qt::WaitCursor;
}

QString TestHost::caption() const {
    return m_window->windowTitle();
}

void TestHost::setMetering(bool on) {
    m_window->setMeteringActive(on);
}

// The link keeps to this order: the host and its window must exist before it is built.
LinkRig::LinkRig(const Variant& variant) : host(variant), link(host, host.window().delayTimer()) {}

void LinkRig::open(const QString& device, int port) {
    useDeviceForPort(port, device);
    link.openLink(port);
}

bool LinkRig::waitForSettings(int timeoutMs) {
    return waitUntil(
        [&] {
            // The version line alone is not enough: the pointer must be normal and the logon over.
            return link.lastRelayReply().contains(QStringLiteral("V = KX7TLN")) && !host.busy() &&
                   host.state != LinkState::LoggingOn;
        },
        timeoutMs);
}

ScriptedRelay::Responder loggingOnRelay(std::function<QByteArray(const QByteArray&)> lineAnswer) {
    return [lineAnswer](const QByteArray& line) -> QByteArray {
        if (line == "GETOPTIONS")
            return "\rOPTIONS = 1984\r";
        if (line == kDefaultProgrammingCode)
            return "\rKX7TLN PROGRAMMING UTILITY ENTERED\r";
        if (line == "RMTDMPEN=0")
            return "\rREMOTE DATA DUMP ENABLE = 0\r";
        if (line == "S")
            return kScriptedSettingsReply;
        if (line == "BYE")
            return "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r";
        // Reached after the logon lines, so lineAnswer cannot override those. An empty function,
        // as from loggingOnRelay({}), leaves the line unanswered.
        return lineAnswer ? lineAnswer(line) : QByteArray();
    };
}

} // namespace kx7::test
