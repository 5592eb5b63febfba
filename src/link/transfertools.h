#pragma once

// The safe-transfer commands of the Tools menu over the relay dialogue, widget-free:
//   Send To Relay       only once the relay's settings were read whole in this session: the
//                       as-found copy of what the relay held, the full pass, a record line;
//   Send Changed Lines  reads the relay first when nothing was received this session, sends only
//                       the elements whose fields differ from the relay's, then verifies;
//   Verify Relay        reads the relay's settings and names every field that differs from the
//                       editor, leaving the editor as it was.
// Each pass and verify appends one line to the transfer record.

#include "relaylink.h"
#include "settings/comparison.h"

#include <QString>
#include <optional>

namespace kx7 {

// What one of the commands did, for a caller that reports it itself (the command-line tool);
// the user has been told either way.
struct TransferResult {
    enum class Outcome {
        NotRun,         // the link closed, a send running or metering: nothing was done
        NoSettings,     // no settings from the relay for the verify or before a send
        NothingChanged, // the editor matches the relay: nothing was sent
        AsFoundFailed,  // the as-found copy could not be written: nothing was sent
        Done,           // the pass ran (RelayLink::lastPass) or the verify read the relay
    };
    Outcome outcome = Outcome::NotRun;
    // The editor's intended lines against the relay's, when a verify read them.
    std::optional<SettingsComparison> verify;
    bool recordFailed = false; // the transfer record could not be written (the user was told)
};

class TransferTools {
public:
    TransferTools(RelayLink& link, LinkHost& host) : m_link(link), m_host(host) {}

    TransferResult sendToRelay();
    TransferResult sendChangedLines();
    TransferResult verifyRelay();

    // The elements whose lines Send Changed Lines would send now: the editor's line differs
    // from the relay's in a field, or the relay never sent the element. Elements the relay lacks
    // are never marked.
    [[nodiscard]] std::array<bool, kSettableElements> changedElements() const;

    // The as-found copy of the last send pass, empty when none was written.
    [[nodiscard]] const QString& lastAsFoundCopy() const { return m_asFound; }

    // The editor's lines of the elements the relay offers, as a settings text.
    [[nodiscard]] SettingsText editorSettings() const;

private:
    // A new transfer id for the journal; the link's reads from now on belong to it.
    void beginTransfer();
    void endTransfer();
    bool keepAsFoundCopy();
    // Tells the journal what the pass left: the as-found set with each confirmed line as sent.
    void journalPass(const RelayLink::PassReport& pass);
    // Reads the relay and compares with `intended`; tells the user. Nothing when no settings
    // arrived.
    std::optional<SettingsComparison> verifyAgainst(const SettingsText& intended);
    // Appends the record's line; `pass` is the send pass the command ran (none for a verify).
    // False when the line could not be written (the user was told).
    bool record(const QString& command, const RelayLink::PassReport* pass, const QString& verify);

    RelayLink& m_link;
    LinkHost& m_host;
    QString m_asFound;
    std::optional<SettingsText> m_asFoundSet; // the relay's settings before the running pass
};

// The keywords of sent lines the relay did not echo.
[[nodiscard]] QStringList unconfirmedKeywords(const RelayLink::PassReport& pass);

// "5 of 5 lines confirmed", or "3 of 5 lines confirmed; not confirmed: UF1 UF2".
[[nodiscard]] QString passOutcomeText(const RelayLink::PassReport& pass);

// "Relay matches the editor", or the count and the names of the differing fields.
[[nodiscard]] QString verifySummary(const SettingsComparison& comparison);

} // namespace kx7
