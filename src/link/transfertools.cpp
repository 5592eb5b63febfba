/*
 * Carries out the full send, the changed-lines send and the verify on top of RelayLink, which does
 * the talking to the relay and waits in nested event loops, so each operation runs from start to
 * end in one call. A send first keeps the relay's last received settings as a file and in
 * m_asFoundSet, then runs the pass, gives the journal the resulting set and appends a line to the
 * transfer record. A verify reads the relay again and compares the reply with editor values
 * captured before the read, because the read decodes over the editor. beginTransfer and
 * endTransfer bracket this work with one transfer id.
 */
#include "transfertools.h"

#include "settings/elements.h"
#include "settings/textutil.h"
#include "transferrecord.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QScopeGuard>

namespace kx7 {
namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kMatches = QStringLiteral("Relay matches the editor");
const QString kNotRun = QStringLiteral("not run");

// Every option group and value field of the editor, to put back after a read that decoded the
// relay's settings over them.
class EditorSnapshot {
public:
    // Takes copies of the selections, field texts and encoded lines, so it must be built before
    // the read starts. The variant and the record are held by reference and must outlive the
    // snapshot.
    EditorSnapshot(const Variant& variant, SettingsRecord& record, const SettingsText& settings)
        : m_variant(variant), m_record(record), m_lines(settings.SettingsLines) {
        for (const QString& group : optionGroups(variant))
            m_copy.selectIndex(group, record.selectedIndex(group));
        for (const QString& field : valueFields(variant))
            m_copy.setFieldText(field, record.fieldText(field));
    }

    void restore(SettingsText& settings) const {
        // A group whose index was negative when the snapshot was taken is skipped, so it keeps
        // whatever the read selected.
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

// The record's verify field of a verify that ran: its summary, or why it compared nothing.
QString verifyRecordText(const std::optional<SettingsComparison>& verify) {
    return verify ? verifySummary(*verify) : QStringLiteral("no settings received");
}

} // namespace

// Matches by keyword alone, in the order sent: with "UV = 1, 95, 105, 0" sent and no "UV" among
// the confirmed keywords, the result holds "UV".
QStringList unconfirmedKeywords(const RelayLink::PassReport& pass) {
    QStringList missing;
    for (const QString& line : pass.sent)
        if (!pass.confirmed.contains(lineKeyword(line)))
            missing << lineKeyword(line);
    return missing;
}

// The confirmed count is what was sent less what is missing, so three lines sent with UV
// unconfirmed give "2 of 3 lines confirmed; not confirmed: UV".
QString passOutcomeText(const RelayLink::PassReport& pass) {
    QString text = QStringLiteral("%1 of %2 lines confirmed")
                       .arg(pass.sent.size() - unconfirmedKeywords(pass).size())
                       .arg(pass.sent.size());
    const QStringList missing = unconfirmedKeywords(pass);
    if (!missing.isEmpty())
        text += QStringLiteral("; not confirmed: ") + missing.join(u' ');
    return text;
}

// The id is the UTC time plus four hex digits. Setting bit 16 forces five digits and mid(1) drops
// the leading 1, which keeps the zeros in front: 0x2a becomes "1002a", then "002a".
void TransferTools::beginTransfer() {
    // Unique across the programs and kx7 writing one library at once, and readable in a list.
    const QString id =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
        QString::number(QRandomGenerator::global()->bounded(0x10000u) | 0x10000u, 16).mid(1);
    m_link.setTransfer(id);
}

// The as-found set goes with the id; left in place, it could serve as the starting point of a
// later transfer's as-left entry.
void TransferTools::endTransfer() {
    m_link.setTransfer({});
    m_asFoundSet.reset();
}

// Works out what the relay holds after the pass without reading it again: the as-found lines, with
// each confirmed element replaced by the line sent. It has to run before endTransfer drops
// m_asFoundSet.
void TransferTools::journalPass(const RelayLink::PassReport& pass) {
    SettingsJournal* journal = m_host.journal();
    if (!journal || pass.sent.isEmpty())
        return; // nothing went to the relay: it holds its as-found set
    const SettingsText before = m_asFoundSet ? *m_asFoundSet : SettingsText(m_link.variant());
    const auto& table = elementTable(*before.variant);
    QByteArray lines;
    for (int i = 0; i < kSettableElements; ++i) {
        QString line = relayCommandLine(before, i);
        const QString& keyword = table[std::size_t(i)].keyword;
        // An unconfirmed element keeps its as-found line even though a new one was sent. If UV was
        // found as "1, 95, 105, 0" and sent as "1, 90, 105, 0", the entry shows 90 only when the
        // relay confirmed UV.
        if (pass.confirmed.contains(keyword))
            for (const QString& sent : pass.sent)
                if (lineKeyword(sent) == keyword)
                    line = sent;
        if (!line.isEmpty())
            lines += toRelayBytes(line) + "\r\n";
    }
    JournalEntry entry = m_link.journalEntry(JournalEntry::Kind::AsLeft, lines);
    entry.outcome = passOutcomeText(pass);
    journal->settingsTaken(entry);
}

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

// Encodes the record's present values into a separate set, so the result does not depend on how
// recent the host's own SettingsLines are. Elements the relay lacks are not filled in.
SettingsText TransferTools::editorSettings() const {
    SettingsText editor(m_link.variant());
    for (int i = 0; i < kSettableElements; ++i)
        if (m_link.isElementAvailable(i))
            editor.SettingsLines[std::size_t(i)] =
                commandLine(m_link.variant(), i, m_host.record());
    return editor;
}

// Yields the mask for sendOnly, judged against the settings last received rather than a fresh
// read.
std::array<bool, kSettableElements> TransferTools::changedElements() const {
    std::array<bool, kSettableElements> changed{};
    const SettingsText& relay = m_link.relaySettings();
    const SettingsComparison comparison = compareSettings(editorSettings(), relay);
    // An element the relay has but returned no line for counts as changed, as there is no relay
    // value to show that it matches.
    for (int i = 0; i < kSettableElements; ++i)
        changed[std::size_t(i)] =
            m_link.isElementAvailable(i) && relay.SettingsLines[std::size_t(i)].isEmpty();
    // Several differing fields of one element set the same flag, since a whole line is the
    // smallest thing that can be sent. The element index must be below kSettableElements; the
    // array access does not check it.
    for (const ComparedField* f : comparison.differences())
        changed[std::size_t(f->element)] = true;
    return changed;
}

// False means the send must not go ahead. True covers both a copy kept and nothing received to
// keep; m_asFound is empty in the second case.
bool TransferTools::keepAsFoundCopy() {
    m_asFound.clear();
    if (!m_link.relaySettingsReceived())
        return true; // nothing received, nothing to keep
    QString error;
    SettingsJournal* journal = m_host.journal();
    const int port = m_link.port().portNumber();
    const QString device = m_link.port().deviceName();
    m_asFound = writeAsFoundCopy(m_link.relaySettings(), QDateTime::currentDateTime(), port, device,
                                 &error, journal ? journal->relayName(port, device) : QString());
    if (!m_asFound.isEmpty()) {
        // Set only once the file exists, and before the pass, so that journalPass can start from
        // what the relay held.
        m_asFoundSet = m_link.relaySettings();
        if (journal)
            journal->settingsTaken(m_link.journalEntry(JournalEntry::Kind::AsFound,
                                                       asFoundBytes(m_link.relaySettings())));
        return true;
    }
    // Sending now would overwrite what the relay holds without a copy of it.
    m_link.tellUser(QStringLiteral("As-Found Copy"),
                    QStringLiteral("The relay's settings could not be kept before the send:") +
                        kCRLF + error + kCRLF + QStringLiteral("Nothing was sent."),
                    MessageIcon::Warning);
    return false;
}

TransferResult TransferTools::sendToRelay() {
    TransferResult result;
    if (!m_link.isOpen() || m_link.sendInProgress() || m_host.meteringActive())
        return result;
    if (!m_link.relaySettingsReceived()) {
        // Without them there is no as-found copy, and the editor may hold placeholders.
        m_link.tellUser(QStringLiteral("Send To Relay"),
                        QStringLiteral("The relay's settings have not been read since the port "
                                       "was opened: nothing was sent.") +
                            kCRLF + QStringLiteral("Use Get From Relay first."),
                        MessageIcon::Warning);
        result.outcome = TransferResult::Outcome::NoSettings;
        return result;
    }
    beginTransfer();
    // Covers every return from here on, including a failed copy, so the id and the as-found set
    // never outlast this call.
    const auto ended = qScopeGuard([this] { endTransfer(); });
    if (!keepAsFoundCopy()) {
        result.outcome = TransferResult::Outcome::AsFoundFailed;
        return result;
    }
    // Returns only when the pass has ended, which is why lastPass() can be used straight after it.
    m_link.SendToRelay();
    journalPass(m_link.lastPass());
    // Done does not promise that every line was confirmed; the record line lists sent and
    // confirmed keywords separately.
    result.outcome = TransferResult::Outcome::Done;
    result.recordFailed = !record(QStringLiteral("Send To Relay"), &m_link.lastPass(), kNotRun);
    return result;
}

TransferResult TransferTools::sendChangedLines() {
    using Outcome = TransferResult::Outcome;
    TransferResult result;
    if (!m_link.isOpen() || m_link.sendInProgress() || m_host.meteringActive())
        return result;
    beginTransfer();
    const auto ended = qScopeGuard([this] { endTransfer(); });
    if (!m_link.relaySettingsReceived()) {
        // What the editor holds is what the user means to send, not the relay's reply.
        const EditorSnapshot editor(m_link.variant(), m_host.record(), m_host.settings());
        const bool read = m_link.readSettings();
        // Put back before the result is checked, so a failed read leaves the editor as it was too.
        // changedElements below encodes from the record and would otherwise compare the relay's
        // reply with itself.
        editor.restore(m_host.settings());
        if (!read) {
            result.outcome = Outcome::NoSettings;
            return result;
        }
    }
    const auto changed = changedElements();
    // Returning here leaves no as-found copy, journal pass or record line, as no send took place.
    if (std::none_of(changed.begin(), changed.end(), [](bool c) { return c; })) {
        m_link.tellUser(QStringLiteral("Send Changed Lines"),
                        QStringLiteral("The editor matches the relay's settings as last "
                                       "received: nothing was sent."),
                        MessageIcon::Information);
        result.outcome = Outcome::NothingChanged;
        return result;
    }
    // Captured before the pass because the verifying read decodes the relay's values over the
    // record.
    const SettingsText intended = editorSettings();
    if (!keepAsFoundCopy()) {
        result.outcome = Outcome::AsFoundFailed;
        return result;
    }
    m_link.sendOnly(changed);
    journalPass(m_link.lastPass());
    result.outcome = Outcome::Done;
    const QString command = QStringLiteral("Send Changed Lines");
    // The port can be lost during the pass. The pass is still recorded, with "not run" as its
    // verify field.
    if (!m_link.isOpen()) {
        result.recordFailed = !record(command, &m_link.lastPass(), kNotRun);
        return result;
    }
    result.verify = verifyAgainst(intended);
    // A verify that got no reply leaves the outcome at Done, and the record says "no settings
    // received".
    result.recordFailed = !record(command, &m_link.lastPass(), verifyRecordText(result.verify));
    return result;
}

TransferResult TransferTools::verifyRelay() {
    TransferResult result;
    if (!m_link.isOpen() || m_link.sendInProgress() || m_host.meteringActive())
        return result;
    const EditorSnapshot editor(m_link.variant(), m_host.record(), m_host.settings());
    const SettingsText intended = editorSettings();
    beginTransfer();
    result.verify = verifyAgainst(intended);
    endTransfer();
    editor.restore(m_host.settings()); // the read decoded the relay's values over the editor
    result.outcome =
        result.verify ? TransferResult::Outcome::Done : TransferResult::Outcome::NoSettings;
    // With no pass to report, the line carries "none" for both sent and confirmed and "-" for the
    // checksum.
    result.recordFailed =
        !record(QStringLiteral("Verify Relay"), nullptr, verifyRecordText(result.verify));
    return result;
}

// Reads the relay afresh and tells the user the result; nullopt means no whole reply was taken.
// Callers must build `intended` beforehand and restore the editor themselves if its values are to
// survive.
std::optional<SettingsComparison> TransferTools::verifyAgainst(const SettingsText& intended) {
    if (!m_link.readSettings())
        return std::nullopt;
    SettingsComparison comparison = compareSettings(intended, m_link.relaySettings());
    QString text = verifySummary(comparison);
    if (comparison.differenceCount() > 0) {
        text = QStringLiteral("The relay differs from the editor (editor | relay):");
        for (const ComparedField* f : comparison.differences())
            text += kCRLF + QStringLiteral("   ") + comparedFieldText(*f);
    }
    m_link.tellUser(QStringLiteral("Verify Relay"), text,
                    comparison.differenceCount() > 0 ? MessageIcon::Warning
                                                     : MessageIcon::Information);
    return comparison;
}

// Reports its own failure to the user and returns false, which callers turn into recordFailed;
// what was sent to the relay stands regardless.
bool TransferTools::record(const QString& command, const RelayLink::PassReport* pass,
                           const QString& verify) {
    TransferRecord line;
    line.when = QDateTime::currentDateTime();
    line.program = m_link.variant().programName;
    line.port = m_link.port().portNumber();
    line.device = m_link.port().deviceName();
    line.command = command;
    if (pass) {
        line.sent = pass->sent;
        line.confirmed = pass->confirmed;
    }
    line.verify = verify;
    // Without a journal the relay name stays empty, and transferRecordLine then leaves out the
    // last field.
    if (const SettingsJournal* journal = m_host.journal())
        line.relay = journal->relayDisplayName(line.port, line.device);
    QString error;
    if (appendTransferRecord(line.program, transferRecordLine(line), &error))
        return true;
    m_link.tellUser(QStringLiteral("Transfer Record"),
                    QStringLiteral("The transfer could not be recorded:") + kCRLF + error,
                    MessageIcon::Warning);
    return false;
}

} // namespace kx7
