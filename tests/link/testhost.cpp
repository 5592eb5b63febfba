#include "testhost.h"

#include <QDir>

#include "link/linkdefaults.h"
#include "store/inistore.h"

#include <QFile>
#include <QGuiApplication>

namespace kx7::test {
namespace {

std::unique_ptr<MainWindow> startWindow(const Variant& variant, const QTemporaryDir& config,
                                        const QByteArray& store, MainWindowOptions options,
                                        int& terminatedWith) {
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // As-found copies and the transfer record stay in the test's own folder too.
    qputenv("XDG_DATA_HOME", QDir(config.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    if (!store.isEmpty()) {
        QFile file(IniFilePath());
        if (file.open(QIODevice::WriteOnly))
            file.write(store);
    }
    auto window = std::make_unique<MainWindow>(variant, options);
    window->setTerminator([&terminatedWith](int code) { terminatedWith = code; });
    window->startUp();
    return window;
}

} // namespace

StartedWindow::StartedWindow(const Variant& variant, const QByteArray& store,
                             MainWindowOptions options)
    : m_window(startWindow(variant, m_config, store, options, m_terminatedWith)) {}

StartedWindow::~StartedWindow() = default;

QString StartedWindow::dataFolder() const {
    return QDir(m_config.path())
        .filePath(QStringLiteral("data/") + m_window->variant().programName);
}

QString StartedWindow::storeValue(const char* section, const char* key) const {
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    return ReadIniValue(QString::fromLatin1(section), QString::fromLatin1(key));
}

bool relaySettingsArrived(MainWindow& window) {
    return waitUntil(
        [&] {
            return window.link().lastRelayReply().contains(QStringLiteral("V = KX7TLN")) &&
                   !window.isBusy() &&
                   window.menuAction(QStringLiteral("mnuCommSendToRelay"))->isEnabled();
        },
        10000);
}

TestHost::TestHost(const Variant& variant) : m_window(variant) {}

void TestHost::showMessage(const QString& title, const QString& text, MessageIcon icon) {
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

LinkRig::LinkRig(const Variant& variant) : host(variant), link(host, host.window().delayTimer()) {}

void LinkRig::open(const QString& device, int port) {
    useDeviceForPort(port, device);
    link.openLink(port);
}

bool LinkRig::waitForSettings(int timeoutMs) {
    return waitUntil(
        [&] {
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
        return lineAnswer ? lineAnswer(line) : QByteArray();
    };
}

} // namespace kx7::test
