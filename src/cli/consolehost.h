#pragma once

// The relay dialogue's host for the command-line tool: the "editor" is a settings record in
// memory, every box becomes a line on stderr (the commands learn what happened from the results
// the link and the tools return), and there is no pointer, caption or menu. Metering replies go
// to the metering session while one runs.

#include "link/linkhost.h"
#include "settings/record.h"
#include "settings/settingstext.h"

#include <QString>
#include <functional>

namespace kx7 {
class MeteringSession;
}

namespace kx7::cli {

class ConsoleHost : public LinkHost {
public:
    // `code` is the programming code to send; empty: the relay's factory code.
    ConsoleHost(const Variant& variant, QString code);

    SettingsText& settings() override { return m_settings; }
    SettingsRecord& record() override { return m_record; }
    void showMessage(const QString& title, const QString& text, MessageIcon icon) override;
    void setBusy(bool) override {}
    void setScreenBusy(bool) override {}
    void SetElementAvailable(const QString&, bool) override {}
    // The tool never writes the store: the window's last port stays as the user left it.
    void recordPort(int) override {}
    [[nodiscard]] QString programmingCode() const override;
    void setLinkState(LinkState state, int) override { m_state = state; }
    void setSendInProgress(bool) override {}
    // The link went away or was closed: a running metering session ends.
    void showSettingsEditor() override;
    [[nodiscard]] bool meteringActive() const override;
    // The notice that answers the tool's own goodbye is expected, not news.
    [[nodiscard]] bool ignoresTerminationNotice() const override;
    [[nodiscard]] bool warnsOfOtherBuild() const override { return false; }
    [[nodiscard]] bool explainsSendingOff() const override { return false; }
    void meteringReply(const QString& reply) override;
    [[nodiscard]] SettingsJournal* journal() override { return m_journal; }

    // The editor starts again with the defaults of `variant`: the relay turned out to be of it.
    void useBuild(const Variant& variant);

    [[nodiscard]] LinkState state() const { return m_state; }
    // The session that takes the metering replies; nullptr when none runs.
    void setMetering(MeteringSession* session) { m_metering = session; }
    void setLeaving() { m_leaving = true; }
    // Where the settings read and sent are recorded; nullptr: nowhere.
    void setJournal(SettingsJournal* journal) { m_journal = journal; }

private:
    SettingsText m_settings;
    MemoryRecord m_record;
    QString m_code;
    LinkState m_state = LinkState::Closed;
    MeteringSession* m_metering = nullptr;
    bool m_leaving = false;
    SettingsJournal* m_journal = nullptr;
};

// A box's text as stderr lines: CR LF, LF CR and lone CR become line ends, the lines after the
// first indented.
[[nodiscard]] QString consoleText(const QString& title, const QString& text);

} // namespace kx7::cli
