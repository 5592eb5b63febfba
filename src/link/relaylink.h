#pragma once

// The relay dialogue. What a wire trace shows (-> written to the relay, <- received; every
// command ends in CR LF, every reply the program acts on ends in CR):
//
//   Initialize (openLink): the chosen port opens, then the logon
//     -> GETOPTIONS         wait 500 ms   <- CR "OPTIONS = n" CR   (text after the first "=")
//                           bits 6 to 10 of n keep or remove PHBAL, REVPWR, REACTI, SYNC, DBUS
//     -> programming code   no wait       <- CR "KX7TLN PROGRAMMING UTILITY ENTERED" CR
//   The banner is answered once; a repeat before the settings it asked for is covered:
//     -> RMTDMPEN=0         wait 300 ms   <- CR "REMOTE DATA DUMP ENABLE = 0" CR
//     -> S                  wait 500 ms   <- the settings lines; each complete piece is stored
//                                            (StoreReplyLines) and decoded (DecodeSettings)
//   Send To Relay: per offered element, -> its command line, then one of
//     <- the echo of the line                                            next line
//     <- CR "BAD TRIP-RESET COMBINATION" CR <the relay's line> CR         "Transmitt Error",
//                                            the relay's line decoded into the editor, next line
//     <- anything else                                                   "Transmitt Error", next
//     no reply within kLineReplyMs, a link error or a termination notice: the pass ends and the
//     user is told which lines were not confirmed.
//   Get From Relay: -> S; the settings lines as above; none within kSettingsReplyMs: told so.
//   Close: -> BYE, wait 500 ms (a termination notice may come), port closed.
//   A settings reply is taken only whole: up to its V line, every element once, each line with
//   its own number of whole-number fields; anything else is refused with a box and leaves the
//   editor as it was. A reply that ends without its V line is judged once the line has been
//   quiet for kReplyQuietMs, and taken when it holds every element the options announced. A relay
//   that repeats its banner is asked again after each answer, so its replies may come stacked: each
//   is judged on its own. The logon ends when the settings reply (up to its V line) has arrived, or
//   when none came within kSettingsReplyMs, a link error or a termination notice came instead: only
//   then are Send To Relay, Get From Relay and Display Data offered, so no send meets the banner or
//   overwrites the relay's settings with the editor's placeholders. Sending waits further for a
//   whole reply in this session: a logon that read none says so, and Get From Relay reads again.
//
// Receiving: CommPort raises the comm event once the line has gone quiet. The handler appends
// the input to ReceiveBuffer and, when it ends in CR with nothing waiting, hands the reply to
// the first consumer that takes it:
//   (a bare CR "BAD TRIP-RESET COMBINATION" CR awaits the relay's line that follows it)
//   1. the whole buffer is CR "unrecognized keyword" CR        link error, -> BYE
//   2. the whole buffer is CR "KX7TLN PROGRAMMING UTILITY TERMINATED" CR  termination notice
//      (ignored while metering)
//   3. metering is active                                        LinkHost::meteringReply
//   4. a sent line awaits its reply (AwaitingEcho)               judged as above
//   5. otherwise the settings path: after "REMOTE DATA DUMP ENABLE = 0" the first 28 characters
//      are dropped; the banner is answered; other text is stored and decoded; LastRelayReply
//      becomes the buffer, "Time: " and the time. The settings path leaves the buffer, so later
//      pieces extend it and the whole text is examined again.
//
// Waits and the send pass are nested event loops: the handler runs inside them, and inside its
// own banner reaction. All waits share DelayTimer (an inner wait restarting it ends the outer
// ones too), none spins, and every one ends when the program closes. Boxes are shown one at a
// time: a box asked for while another is open waits its turn.

#include "commport.h"
#include "linkhost.h"
#include "linktrace.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <deque>

namespace kx7 {

class RelayLink : public QObject {
    Q_OBJECT

public:
    static constexpr int kLineReplyMs = 3000;     // a sent line's reply
    static constexpr int kSettingsReplyMs = 5000; // the settings after Get From Relay
    static constexpr qsizetype kReceiveBufferLimit = 64 * 1024;
    static constexpr int kSentBoundMs = 1000; // a command leaving the port before its pause
    // A settings reply that ends without its version line is judged once the line has been
    // quiet this long. A relay sends its reply in one run (twelve lines in 1.1 s at 2400 baud,
    // a pause between lines of a few character times): two seconds of silence is some 480
    // character times, yet such a reply is still judged within kSettingsReplyMs of its S.
    // Input thrown away for kReceiveBufferLimit is reported once the line has been quiet as long.
    static constexpr int kReplyQuietMs = 2000;

    // How the last read of the relay's settings (the logon's, Get From Relay's) ended.
    enum class SettingsRead {
        None,           // none asked for yet in this session, or one still running
        Taken,          // one whole reply reached the editor
        Refused,        // a reply arrived that could not be taken whole (the user was told why)
        Unfinished,     // text was still arriving when the time allowed ran out
        NothingArrived, // nothing at all within the time allowed
    };

    // `delayTimer` is the host's DelayTimer when it has one; otherwise the link keeps its own.
    explicit RelayLink(LinkHost& host, QTimer* delayTimer = nullptr, QObject* parent = nullptr);
    ~RelayLink() override;

    [[nodiscard]] CommPort& port() { return m_port; }
    // Every byte on the line, the programming code masked.
    [[nodiscard]] LinkTrace& trace() { return m_trace; }
    [[nodiscard]] const Variant& variant() const { return *m_host.settings().variant; }
    [[nodiscard]] bool isOpen() const { return m_port.isOpen(); }

    // Initialize of the port dialog with the chosen port (1 to 4), or 0 when none is chosen.
    void openLink(int chosenPort);
    // Communications > Close.
    void closeLink();
    void SendToRelay();
    void GetFromRelay();

    // A send pass over the elements marked in `only`, judged like Send To Relay.
    void sendOnly(const std::array<bool, kSettableElements>& only);
    // What the last send pass wrote (command lines, in order) and the keywords the relay echoed.
    struct PassReport {
        QStringList sent;
        QStringList confirmed;
    };
    [[nodiscard]] const PassReport& lastPass() const { return m_pass; }
    // Get From Relay, then waits until the settings have arrived; false when none came within
    // the time Get From Relay allows (it has told the user) or the link went away.
    bool readSettings();
    // A message box of the link's own kind: one at a time, after any box open or waiting.
    void tellUser(const QString& title, const QString& text, MessageIcon icon) {
        tell(title, text, icon);
    }

    // For metering and the exit sequence.
    void sendCommand(const QString& command); // the text followed by CR LF
    void sendProgrammingCode();               // enters the relay's programming mode
    void WaitForDelay(int ms);
    [[nodiscard]] const QString& receiveBuffer() const { return ReceiveBuffer; }
    void clearReceiveBuffer() { ReceiveBuffer.clear(); }
    [[nodiscard]] const QString& lastRelayReply() const { return LastRelayReply; }
    // The relay's settings as last received in this link session (every settings line it sent,
    // by element; empty entries for what it never sent), and whether any arrived yet.
    [[nodiscard]] const SettingsText& relaySettings() const { return m_relaySettings; }
    [[nodiscard]] bool relaySettingsReceived() const { return m_relayReceived; }
    [[nodiscard]] SettingsRead settingsRead() const { return m_settingsRead; }
    // The last whole settings reply of this session, as the relay sent it.
    [[nodiscard]] const QString& relaySettingsReply() const { return m_relayReply; }
    // The build whose current element (OC or NGF) that reply named; nullptr before one came.
    [[nodiscard]] const Variant* relayBuild() const { return m_relayBuild; }
    // The host's settings have just been made those of another build (a tool that learnt the
    // relay's build from its reply): this session's reply is sorted into them and into
    // relaySettings() again, as if the session had begun in that build.
    void retakeRelaySettings();
    // False when the relay is of the other build: its settings must not be sent from here.
    [[nodiscard]] bool relayBuildMatches() const;
    // The relay answered the programming code with "unrecognized keyword" in this session.
    [[nodiscard]] bool codeRefused() const { return m_codeRefused; }
    // Whether the relay offers element `index`, as the options step found (true until then).
    [[nodiscard]] bool isElementAvailable(int index) const;
    [[nodiscard]] bool sendInProgress() const { return m_sendRunning; }
    // Exit with the port open: BYE and RMTDMPEN=0, then waits until both are on the wire.
    void sayGoodbye();
    // The program is closing: every wait and any send pass ends now, without messages.
    void endAllWaits();

    void ApplyRelayOptions(const QString& bits);
    // The relay's reply to "CFG", when it is the CFG line whole, into the CFG entry and the
    // editor's configuration options (nothing else of the editor changes); false, and nothing
    // changed, for any other reply.
    bool takeConfigReply(const QString& reply);

    // The options value of this session's GETOPTIONS reply, as received; empty before one.
    [[nodiscard]] const QString& relayOptions() const { return m_relayOptions; }
    // The transfer the reads from now on belong to (empty: none), for the journal.
    void setTransfer(const QString& id) { m_transferId = id; }
    // An entry for the host's journal with what this session knows of the relay and the port.
    [[nodiscard]] JournalEntry journalEntry(JournalEntry::Kind kind, const QByteArray& lines) const;

signals:
    void waitsEnded();       // DelayTimer ticked, or the program is closing
    void lineSettled();      // the send pass can look at its state again
    void settingsReceived(); // a whole settings reply arrived (see relaySettings())
    // A settings reply arrived that could not be taken whole; `problem` says why.
    void settingsRefused(const QString& problem);

private:
    // The dialogue's fuzz target puts the link into each state it receives in.
    friend struct RelayLinkFuzzAccess;

    enum class PassEnd { None, NoReply, LinkError, Terminated, Lost, Closing };
    enum class Logon { None, Greeting, AwaitingSettings };
    struct Message {
        QString title;
        QString text;
        MessageIcon icon;
        bool operator==(const Message&) const = default;
    };

    [[nodiscard]] SettingsText& settings() { return m_host.settings(); }
    void relayLogon(int port);
    void setAvailable(int index, bool available);
    void portLost(const QString& reason);
    void endPass(PassEnd reason);
    void endLogon();
    void logonTimedOut();
    // Why the settings did not come within `ms`: nothing at all, or a reply still arriving.
    [[nodiscard]] QString missingSettingsText(int ms);
    [[nodiscard]] QString sendingOffText() const;

    // Receiving.
    void onCommEvent(int code);
    bool appendInput();
    // The buffer holds a whole banner that the settings path would answer now.
    [[nodiscard]] bool bannerForSettingsPath() const;
    void dispatchReply();
    void linkError();
    void terminationNotice();
    void meteringReply();
    void lineReply();
    void settingsPath();
    // Removes the answer to RMTDMPEN=0 from the buffer, whole or the tail of one cut off.
    void dropDataDumpAnswer();
    // Answers the banner, or takes every whole reply the buffer holds; returns the last one.
    QString HandleSettingsReply();
    void takeSettingsReply(const QString& reply);
    // An optional element the options announced that `reply` lacks; empty when none.
    // The line has been quiet kReplyQuietMs: a settings reply without its version line is over.
    void replyQuiet();
    // Tells once how much input was thrown away since the last report.
    void reportDiscarded();
    void keepRelaySettings(const QString& reply);
    void noteLineJudged(int index, const QString& line, bool echoed, const QString& reply);
    void forgetRelaySettings();
    // Consumes the buffer up to `bannerEnd`; false when an earlier answer covers the banner.
    bool answerBanner(qsizetype bannerEnd);
    // Removes the rest of a banner cut off before the buffer's start.
    void dropBannerRest();
    void encodeEditorEntries();
    void tell(const QString& title, const QString& text, MessageIcon icon = MessageIcon::None);
    void showQueuedMessages();

    // Sending.
    bool sendLine(int index);
    void waitForLineReply();
    [[nodiscard]] bool isSendable(int index) const;
    void lineTimedOut();
    void settingsTimedOut();
    [[nodiscard]] QString notConfirmedText(PassEnd reason) const;

    LinkHost& m_host;
    LinkTrace m_trace; // before the port, which reports to it until it closes
    CommPort m_port;
    QTimer* m_delayTimer;
    QTimer m_lineTimer;
    QTimer m_settingsTimer;
    QTimer m_logonTimer;
    QTimer m_replyQuietTimer;

    QString ReceiveBuffer;
    QString LastRelayReply;
    bool AwaitingEcho = false;
    int SendIndex = 0;
    bool m_delayElapsed = false;
    bool m_closing = false;
    bool m_sendRunning = false;
    PassEnd m_passEnd = PassEnd::None;
    bool m_answeringBanner = false;
    Logon m_logon = Logon::None;
    std::deque<Message> m_messages; // the first is on the screen while m_showing
    bool m_showing = false;
    std::array<bool, kElementCount> m_available{};
    SettingsText m_relaySettings;
    bool m_relayReceived = false;
    QString m_relayReply;
    const Variant* m_relayBuild = nullptr;
    QString m_relayOptions;
    QString m_transferId;
    bool m_codeRefused = false;
    QElapsedTimer m_settingsAsked;    // since the banner's S, until its reply is judged
    bool m_awaitingSettings = false;  // an S was sent and its reply is not judged yet
    bool m_repeatRefusalTold = false; // an unasked repeat of the reply was refused since the S
    SettingsRead m_settingsRead = SettingsRead::None;
    qint64 m_discarded = 0; // input thrown away and not yet reported
    PassReport m_pass;
    std::array<bool, kSettableElements> m_passOnly; // elements the running pass may send
};

} // namespace kx7
