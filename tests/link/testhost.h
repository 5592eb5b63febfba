#pragma once

// The link under test talks to a real, started main window (its editor widgets, caption, menus,
// pointer and store) through this host, which forwards every call to the window's own link host
// and records what the tests assert on. Message boxes are shown for real (parented to the
// window) and closed by a MessageBoxWatcher.

#include "app/mainwindow.h"
#include "link/linkhost.h"
#include "link/relaylink.h"
#include "relayfixtures.h"
#include "support/startedwindow.h"
#include "support/testenv.h"

#include <QStringList>
#include <map>
#include <memory>
#include <vector>

namespace kx7::test {

struct ShownMessage {
    QString title;
    QString text; // exactly as the link built it, CR LF included
    MessageIcon icon;
};

// Runs the event loop until the window's link has a whole settings reply (ending in the version
// line) and the pointer is normal again; false after 10 s.
[[nodiscard]] bool relaySettingsArrived(MainWindow& window);

class TestHost : public LinkHost {
public:
    explicit TestHost(const Variant& variant);

    SettingsText& settings() override { return target().settings(); }
    SettingsRecord& record() override { return target().record(); }
    void showMessage(const QString& title, const QString& text, MessageIcon icon) override;
    void setBusy(bool busy) override { target().setBusy(busy); }
    void setScreenBusy(bool busy) override { target().setScreenBusy(busy); }
    void SetElementAvailable(const QString& name, bool available) override;
    void recordPort(int port) override;
    [[nodiscard]] QString programmingCode() const override;
    void setLinkState(LinkState state, int port) override;
    void setSendInProgress(bool running) override;
    void showSettingsEditor() override;
    [[nodiscard]] bool meteringActive() const override;
    void meteringReply(const QString& reply) override;

    [[nodiscard]] MainWindow& window() const { return *m_window; }
    [[nodiscard]] const StartedWindow& started() const { return m_window; }
    [[nodiscard]] QStringList titles() const;
    [[nodiscard]] QString field(const char* name) const;
    // The pointer the user sees over the main window.
    [[nodiscard]] bool busy() const;
    // The window's caption.
    [[nodiscard]] QString caption() const;
    // Sets the window's metering flag, as metering will.
    void setMetering(bool on);

    std::vector<ShownMessage> messages;
    std::map<QString, bool> availability;
    QList<int> recordedPorts;
    LinkState state = LinkState::Closed;
    std::function<void()> setLinkStateHook; // runs as the link state changes
    QList<bool> sendInProgress;
    int editorShown = 0;
    QStringList meterReplies;

private:
    [[nodiscard]] LinkHost& target() const { return m_window->linkHost(); }

    StartedWindow m_window;
};

// A host over a started window, a link on it and a watcher that closes every box.
struct LinkRig {
    explicit LinkRig(const Variant& variant = TocVariant());
    // Initialize on port `port`, pointed at `device`; returns when the logon has returned.
    void open(const QString& device, int port = 1);
    // Waits until a complete settings reply (ending in the version line) has been decoded.
    bool waitForSettings(int timeoutMs = 6000);

    MessageBoxWatcher boxes;
    TestHost host;
    RelayLink link;
};

// The whole settings reply of a time-over-current relay as loggingOnRelay gives it for "S":
// OV = 1, 141, 131, 1, the rest as a new relay holds them.
inline constexpr char kScriptedSettingsReply[] =
    "OV = 1, 141, 131, 1\r\nUV = 1, 100, 110, 0\r\nOF = 1, 610, 605, 0\r\n"
    "UF1 = 1, 590, 595, 0\r\nUF2 = 1, 580, 585, 0\r\nOC = 1, 100, 90, 10, 17, 0\r\n"
    "PHBAL = 0, 10, 5, 1\r\nREVPWR = 0, 100, 50, 0\r\nREACTI = 0, 20, 15, 0\r\n"
    "SYNC = 0, 1, 1, 2, 1, 1, 2\r\nDBUS = 0, 10\r\nCFG = 1, 5, 1\r\nV = KX7TLN 4.10\r";

// Answers a ScriptedRelay like the relay does the logon; settings lines get `lineAnswer`.
ScriptedRelay::Responder loggingOnRelay(std::function<QByteArray(const QByteArray&)> lineAnswer);

// Sends a probe line through the link's port and waits until the relay has it: whatever the link
// had sent before has then reached the relay. False when it has not arrived within 20 s.
template <typename Relay> [[nodiscard]] bool allSentArrived(RelayLink& link, const Relay& relay) {
    const int before = relay.probes();
    link.sendCommand(QString::fromLatin1(kProbeLine));
    return waitUntil([&] { return relay.probes() > before; }, 20000);
}

// A link initialized on port 1 against a relay, with the relay's settings read (ready()).
template <typename Relay> struct Session {
    explicit Session(typename Relay::Arguments arguments = {},
                     const Variant& variant = TocVariant())
        : relay(std::move(arguments)), rig(variant) {
        if (relay.device().isEmpty())
            return;
        rig.open(relay.device());
        m_ready = rig.waitForSettings();
    }
    [[nodiscard]] bool ready() const { return m_ready; }

    Relay relay;
    LinkRig rig;

private:
    bool m_ready = false;
};
using SimulatedSession = Session<SimulatedRelay>;
using ScriptedSession = Session<ScriptedRelay>;

} // namespace kx7::test
