#pragma once

// The safe-transfer commands of the Tools menu over the relay dialogue, widget-free:
//   Send To Relay       as-found copy of what the relay held, the full pass, a record line;
//   Send Changed Lines  reads the relay first when nothing was received this session, sends only
//                       the elements whose fields differ from the relay's, then verifies;
//   Verify Relay        reads the relay's settings and names every field that differs from the
//                       editor, leaving the editor as it was.
// Each pass and verify appends one line to the transfer record.

#include "relaylink.h"
#include "settings/comparison.h"

#include <QString>

namespace kx7 {

class TransferTools {
public:
    TransferTools(RelayLink& link, LinkHost& host) : m_link(link), m_host(host) {}

    void sendToRelay();
    void sendChangedLines();
    void verifyRelay();

    // The elements whose lines Send Changed Lines would send now: the editor's line differs
    // from the relay's in a field, or the relay never sent the element. Elements the relay lacks
    // are never marked.
    [[nodiscard]] std::array<bool, kSettableElements> changedElements() const;

    // The as-found copy of the last send pass, empty when none was written.
    [[nodiscard]] const QString& lastAsFoundCopy() const { return m_asFound; }

    // The editor's lines of the elements the relay offers, as a settings text.
    [[nodiscard]] SettingsText editorSettings() const;

private:
    bool keepAsFoundCopy();
    // Reads the relay and compares with `intended`; tells the user, returns the record's text.
    QString verifyAgainst(const SettingsText& intended);
    void record(const QString& command, const QString& verify);

    RelayLink& m_link;
    LinkHost& m_host;
    QString m_asFound;
};

// "Relay matches the editor", or the count and the names of the differing fields.
[[nodiscard]] QString verifySummary(const SettingsComparison& comparison);

} // namespace kx7
