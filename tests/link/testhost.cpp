#include "testhost.h"

#include "editor/messages.h"
#include "link/linkdefaults.h"

namespace kx7::test {

TestHost::TestHost(const Variant& variant) : m_settings(variant) {
    LoadDefaultSettings(m_settings);
    DecodeSettings(m_settings, m_record);
}

void TestHost::showMessage(const QString& title, const QString& text, MessageIcon icon) {
    messages.push_back({title, text, icon});
    const QMessageBox::Icon shown = icon == MessageIcon::Critical      ? QMessageBox::Critical
                                    : icon == MessageIcon::Warning     ? QMessageBox::Warning
                                    : icon == MessageIcon::Information ? QMessageBox::Information
                                                                       : QMessageBox::NoIcon;
    kx7::showMessage(nullptr, title, text, shown);
}

void TestHost::SetElementAvailable(const QString& name, bool available) {
    availability[name] = available;
    for (const ElementDef& element : elementTable(*m_settings.variant)) {
        if (element.availabilityName != name)
            continue;
        for (const RelayField& f : element.fields) {
            if (!f.isGroup())
                m_record.setFieldText(f.control, QStringLiteral("0"));
        }
    }
}

QString TestHost::programmingCode() const {
    return QString::fromLatin1(kDefaultProgrammingCode);
}

void TestHost::setLinkState(LinkState state, int port) {
    this->state = state;
    caption = linkCaption(state, port, BetaBuild);
    if (setLinkStateHook)
        setLinkStateHook();
}

QStringList TestHost::titles() const {
    QStringList t;
    for (const ShownMessage& m : messages)
        t << m.title;
    return t;
}

QString TestHost::field(const char* name) const {
    return m_record.fieldText(QString::fromLatin1(name));
}

LinkRig::LinkRig(const Variant& variant) : host(variant), link(host) {}

void LinkRig::open(const QString& device, int port) {
    useDeviceForPort(port, device);
    link.openLink(port);
}

bool LinkRig::waitForSettings(int timeoutMs) {
    return waitUntil(
        [&] { return link.lastRelayReply().contains(QStringLiteral("V = KX7TLN")) && !host.busy; },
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
            return "OV = 1, 141, 131, 1\r\nCFG = 1, 5, 1\r\nV = KX7TLN 4.10\r";
        if (line == "BYE")
            return "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r";
        return lineAnswer ? lineAnswer(line) : QByteArray();
    };
}

} // namespace kx7::test
