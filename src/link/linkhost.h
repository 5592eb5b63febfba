#pragma once

// What the relay dialogue needs from the main window. The engine holds no widgets: it reads and
// writes the editor through the settings record, and everything the user sees (boxes, pointer,
// caption, menus) goes through these calls.

#include "settings/record.h"
#include "settings/settingstext.h"
#include "settingsjournal.h"

#include <QString>

namespace kx7 {

enum class LinkState {
    Closed,    // start, after close, after the device vanished
    LoggingOn, // the port is open, the relay's settings are still being read
    Open,      // after a successful Initialize, once the logon has ended
    Failed,    // after a failed open: closed, with " FAILED" in the caption
};

enum class MessageIcon { None, Information, Warning, Critical };

// The main window caption at start-up: the company title, " ( No CommPort Selected )", and the
// beta prefix in front in a beta build.
[[nodiscard]] QString startUpCaption(bool betaBuild);

// The main window caption for a link state; the port number stands with one leading blank.
// The closed caption never carries the beta prefix.
[[nodiscard]] QString linkCaption(LinkState state, int port, bool betaBuild);

class LinkHost {
public:
    virtual ~LinkHost() = default;

    // The one SettingsText (SettingsLines, ElementKeywords) and the editor as a record.
    virtual SettingsText& settings() = 0;
    virtual SettingsRecord& record() = 0;

    // A modal box with an OK button; returns when it is closed. The text is plain text (never
    // rich text) whose CR LF, LF CR and lone CR are shown as line breaks.
    virtual void showMessage(const QString& title, const QString& text, MessageIcon icon) = 0;

    // Busy pointer on the main window, and for the whole screen: set or reset, never stacked.
    virtual void setBusy(bool busy) = 0;
    virtual void setScreenBusy(bool busy) = 0;

    // Enables or disables one optional element by name ("PhBal", "RevPwr", "ReactI", "DBus",
    // "Sync"); its text boxes read "0" afterwards either way.
    virtual void SetElementAvailable(const QString& name, bool available) = 0;

    // Records the port in the store (section "CommPort", key "Port", one leading blank).
    virtual void recordPort(int port) = 0;

    // The relay's programming code: the store's value (section "Relay", key "ProgrammingCode"),
    // or kDefaultProgrammingCode when that is empty. Never shown, logged or printed.
    [[nodiscard]] virtual QString programmingCode() const = 0;

    // Caption (see linkCaption) and menus: open enables Send To Relay, Get From Relay and
    // Display Data, reads "&Close" and shows the Meter menu; closed and failed the opposite.
    // While logging on the caption and "&Close" are those of open, but the relay commands and
    // the Meter menu wait until the logon has ended.
    virtual void setLinkState(LinkState state, int port) = 0;

    // While a send pass runs, the File, Communications and Meter menus are disabled.
    virtual void setSendInProgress(bool running) = 0;

    // The editor tabs shown and the metering panel hidden, MeteringActive off; when the link
    // is lost while metering runs, this also stops its timers and re-enables the menus.
    virtual void showSettingsEditor() = 0;

    // Metering: while active, every complete reply is handed over here, for the host's
    // metering session to decode.
    [[nodiscard]] virtual bool meteringActive() const { return false; }
    // The relay's termination notice is not reported while metering runs or starts.
    [[nodiscard]] virtual bool ignoresTerminationNotice() const { return meteringActive(); }
    // Whether the user is told, at the end of the logon, that the relay is of the other build
    // (the command-line tool decides that itself).
    [[nodiscard]] virtual bool warnsOfOtherBuild() const { return true; }
    // Whether the user is told that sending waits for a whole read of the relay's settings,
    // and so, at the end of a logon that read none, why (the command-line tool says it itself).
    [[nodiscard]] virtual bool explainsSendingOff() const { return true; }
    virtual void meteringReply(const QString& reply) { (void)reply; }
    // Where settings read and sent are recorded; nullptr: nowhere.
    [[nodiscard]] virtual SettingsJournal* journal() { return nullptr; }
};

} // namespace kx7
