#pragma once

// A stand-in for the main window: the editor as a MemoryRecord, boxes shown for real (and
// closed by a MessageBoxWatcher), and everything else the link asks for recorded.

#include "link/linkhost.h"
#include "link/relaylink.h"
#include "relayfixtures.h"
#include "support/testenv.h"

#include <QStringList>
#include <map>
#include <vector>

namespace kx7::test {

struct ShownMessage {
    QString title;
    QString text; // exactly as the link built it, CR LF included
    MessageIcon icon;
};

class TestHost : public LinkHost {
public:
    // The editor as after start-up: the build's defaults decoded.
    explicit TestHost(const Variant& variant);

    SettingsText& settings() override { return m_settings; }
    SettingsRecord& record() override { return m_record; }
    void showMessage(const QString& title, const QString& text, MessageIcon icon) override;
    void setBusy(bool busy) override { this->busy = busy; }
    void setScreenBusy(bool busy) override { screenBusy = busy; }
    void SetElementAvailable(const QString& name, bool available) override;
    void recordPort(int port) override { recordedPorts << port; }
    [[nodiscard]] QString programmingCode() const override;
    void setLinkState(LinkState state, int port) override;
    void setSendInProgress(bool running) override { sendInProgress << running; }
    void showSettingsEditor() override { ++editorShown; }
    [[nodiscard]] bool meteringActive() const override { return metering; }
    void meteringReply(const QString& reply) override { meterReplies << reply; }

    [[nodiscard]] QStringList titles() const;
    [[nodiscard]] QString field(const char* name) const;

    std::vector<ShownMessage> messages;
    bool busy = false;
    bool screenBusy = false;
    std::map<QString, bool> availability;
    QList<int> recordedPorts;
    LinkState state = LinkState::Closed;
    QString caption;
    std::function<void()> setLinkStateHook; // runs as the link state changes
    QList<bool> sendInProgress;
    int editorShown = 0;
    bool metering = false;
    QStringList meterReplies;

private:
    SettingsText m_settings;
    MemoryRecord m_record;
};

// A host, its link and a watcher that closes every box; the link is opened on a device.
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

// Answers a ScriptedRelay like the relay does the logon; settings lines get `lineAnswer`.
ScriptedRelay::Responder loggingOnRelay(std::function<QByteArray(const QByteArray&)> lineAnswer);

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
