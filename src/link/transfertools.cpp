#include "transfertools.h"

#include "settings/textutil.h"
#include "transferrecord.h"

#include <QDateTime>

namespace kx7 {
namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kMatches = QStringLiteral("Relay matches the editor");

// Every option group and value field of the editor, to put back after a read that decoded the
// relay's settings over them.
class EditorSnapshot {
public:
    EditorSnapshot(const Variant& variant, SettingsRecord& record, const SettingsText& settings)
        : m_variant(variant), m_record(record), m_lines(settings.SettingsLines) {
        for (const QString& group : optionGroups(variant))
            m_copy.selectIndex(group, record.selectedIndex(group));
        for (const QString& field : valueFields(variant))
            m_copy.setFieldText(field, record.fieldText(field));
    }

    void restore(SettingsText& settings) const {
        for (const QString& group : optionGroups(m_variant))
            if (m_copy.selectedIndex(group) >= 0)
                m_record.selectIndex(group, m_copy.selectedIndex(group));
        for (const QString& field : valueFields(m_variant))
            m_record.setFieldText(field, m_copy.fieldText(field));
        settings.SettingsLines = m_lines;
    }

private:
    const Variant& m_variant;
    SettingsRecord& m_record;
    MemoryRecord m_copy;
    std::array<QString, kElementCount> m_lines;
};

} // namespace

QString verifySummary(const SettingsComparison& comparison) {
    const auto differing = comparison.differences();
    if (differing.empty())
        return kMatches;
    QStringList names;
    for (const ComparedField* f : differing)
        names << f->name;
    return differenceCountText(int(differing.size())) + QStringLiteral(": ") +
           names.join(QStringLiteral(", "));
}

SettingsText TransferTools::editorSettings() const {
    SettingsText editor(m_link.variant());
    for (int i = 0; i < kSettableElements; ++i)
        if (m_link.isElementAvailable(i))
            editor.SettingsLines[std::size_t(i)] =
                commandLine(m_link.variant(), i, m_host.record());
    return editor;
}

std::array<bool, kSettableElements> TransferTools::changedElements() const {
    std::array<bool, kSettableElements> changed{};
    const SettingsText& relay = m_link.relaySettings();
    const SettingsComparison comparison = compareSettings(editorSettings(), relay);
    for (int i = 0; i < kSettableElements; ++i)
        changed[std::size_t(i)] =
            m_link.isElementAvailable(i) && relay.SettingsLines[std::size_t(i)].isEmpty();
    for (const ComparedField* f : comparison.differences())
        changed[std::size_t(f->element)] = true;
    return changed;
}

bool TransferTools::keepAsFoundCopy() {
    m_asFound.clear();
    if (!m_link.relaySettingsReceived())
        return true; // nothing received, nothing to keep
    QString error;
    m_asFound = writeAsFoundCopy(m_link.relaySettings(), QDateTime::currentDateTime(),
                                 m_link.port().portNumber(), m_link.port().deviceName(), &error);
    if (!m_asFound.isEmpty())
        return true;
    // Sending now would overwrite what the relay holds without a copy of it.
    m_link.tellUser(QStringLiteral("As-Found Copy"),
                    QStringLiteral("The relay's settings could not be kept before the send:") +
                        kCRLF + error + kCRLF + QStringLiteral("Nothing was sent."),
                    MessageIcon::Warning);
    return false;
}

void TransferTools::sendToRelay() {
    if (!m_link.isOpen() || m_link.sendInProgress() || m_host.meteringActive() ||
        !keepAsFoundCopy())
        return;
    m_link.SendToRelay();
    record(QStringLiteral("Send To Relay"), QStringLiteral("not run"));
}

void TransferTools::sendChangedLines() {
    if (!m_link.isOpen() || m_link.sendInProgress() || m_host.meteringActive())
        return;
    if (!m_link.relaySettingsReceived()) {
        // What the editor holds is what the user means to send, not the relay's reply.
        const EditorSnapshot editor(m_link.variant(), m_host.record(), m_host.settings());
        const bool read = m_link.readSettings();
        editor.restore(m_host.settings());
        if (!read)
            return;
    }
    const auto changed = changedElements();
    if (std::none_of(changed.begin(), changed.end(), [](bool c) { return c; })) {
        m_link.tellUser(QStringLiteral("Send Changed Lines"),
                        QStringLiteral("The editor matches the relay's settings as last "
                                       "received: nothing was sent."),
                        MessageIcon::Information);
        return;
    }
    const SettingsText intended = editorSettings();
    if (!keepAsFoundCopy())
        return;
    m_link.sendOnly(changed);
    if (!m_link.isOpen())
        return record(QStringLiteral("Send Changed Lines"), QStringLiteral("not run"));
    record(QStringLiteral("Send Changed Lines"), verifyAgainst(intended));
}

void TransferTools::verifyRelay() {
    if (!m_link.isOpen() || m_link.sendInProgress() || m_host.meteringActive())
        return;
    const EditorSnapshot editor(m_link.variant(), m_host.record(), m_host.settings());
    const SettingsText intended = editorSettings();
    const QString result = verifyAgainst(intended);
    editor.restore(m_host.settings()); // the read decoded the relay's values over the editor
    record(QStringLiteral("Verify Relay"), result);
}

QString TransferTools::verifyAgainst(const SettingsText& intended) {
    if (!m_link.readSettings())
        return QStringLiteral("no settings received");
    const SettingsComparison comparison = compareSettings(intended, m_link.relaySettings());
    const QString summary = verifySummary(comparison);
    QString text = summary;
    if (comparison.differenceCount() > 0) {
        text = QStringLiteral("The relay differs from the editor (editor | relay):");
        for (const ComparedField* f : comparison.differences())
            text += kCRLF + QStringLiteral("   ") + comparedFieldText(*f);
    }
    m_link.tellUser(QStringLiteral("Verify Relay"), text,
                    comparison.differenceCount() > 0 ? MessageIcon::Warning
                                                     : MessageIcon::Information);
    return summary;
}

void TransferTools::record(const QString& command, const QString& verify) {
    TransferRecord line;
    line.when = QDateTime::currentDateTime();
    line.program = m_link.variant().programName;
    line.port = m_link.port().portNumber();
    line.device = m_link.port().deviceName();
    line.command = command;
    if (command != u"Verify Relay") {
        line.sent = m_link.lastPass().sent;
        line.confirmed = m_link.lastPass().confirmed;
    }
    line.verify = verify;
    QString error;
    if (!appendTransferRecord(line.program, transferRecordLine(line), &error))
        m_link.tellUser(QStringLiteral("Transfer Record"),
                        QStringLiteral("The transfer could not be recorded:") + kCRLF + error,
                        MessageIcon::Warning);
}

} // namespace kx7
