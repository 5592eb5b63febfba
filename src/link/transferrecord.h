#pragma once

// What a send leaves behind, widget-free:
//   - the as-found copy: before a send pass, the relay's settings as last received, written as a
//     settings file to $XDG_DATA_HOME/<program>/as-found/<date>_<time>_port<N>_<device>.<TOC|TLN>;
//   - the transfer record: one line per send pass or verify appended to
//     $XDG_DATA_HOME/<program>/transfers.log ($XDG_DATA_HOME unset: ~/.local/share).
// Only settings lines ever reach either file: never the programming code.

#include "settings/settingstext.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kx7 {

// $XDG_DATA_HOME/<program>, or ~/.local/share/<program> when it is unset or relative.
[[nodiscard]] QString programDataFolder(const QString& program);
[[nodiscard]] QString asFoundFolder(const QString& program);
[[nodiscard]] QString transferRecordPath(const QString& program);

// The relay's line of element `index` in command form, from the reply form it arrived in (a
// line feed in front, maybe a CR behind): the keyword, " = " and
// the relay's fields exactly as sent, blanks trimmed, joined by ", ". Empty for an empty entry.
[[nodiscard]] QString relayCommandLine(const SettingsText& relay, int index);

// The relay's settings as a settings file: elements 0 to 11 in command form, each ending in
// CR LF. Elements the relay lacks are left out (a blank line would make the file unreadable).
[[nodiscard]] QByteArray asFoundBytes(const SettingsText& relay);

// The as-found copy's name without its extension: "<date>_<time>_port<N>_<device>", the device
// reduced to letters, digits, '.', '_' and '-' ("/dev/ttyUSB0" gives "ttyUSB0",
// "tcp://10.0.0.5:4001" gives "tcp-10.0.0.5-4001"); no device part when nothing is left. A
// relay the user named adds "_<name>", reduced the same way ("Unit 3" gives "Unit-3").
[[nodiscard]] QString asFoundStem(const QDateTime& when, int port, const QString& device,
                                  const QString& relayName = {});

// Writes the as-found copy of the relay on `port` (`device`) named after `when`. The file is
// always new: a second copy of the same name gets "-2" and so on, so no copy (nor anything else
// in the folder) is ever replaced or followed. Returns the file's path, or empty with `error`
// set.
[[nodiscard]] QString writeAsFoundCopy(const SettingsText& relay, const QDateTime& when, int port,
                                       const QString& device, QString* error = nullptr,
                                       const QString& relayName = {});

struct TransferRecord {
    QDateTime when;
    QString program;
    int port = 0;
    QString device;
    QString command;       // "Send To Relay", "Send Changed Lines", "Verify Relay"
    QStringList sent;      // the command lines written, in order
    QStringList confirmed; // keywords of the lines the relay echoed
    QString verify;        // "Relay matches the editor", "2 differences: ...", "not run"
    QString relay;         // the relay's name or "unnamed relay on ..."; empty: not known
};

// The keyword of a command line ("UV" of "UV = 1, 95, 105, 0").
[[nodiscard]] QString lineKeyword(const QString& line);

// SHA-256 (hex) of the lines as they went on the wire, each followed by CR LF; "-" for none.
[[nodiscard]] QString sentLinesChecksum(const QStringList& sent);

// One line of the transfer record, fields separated by " | ":
// ISO time | program | port N (device) | command | sent K1 K2.. | confirmed K1.. |
// verify: .. | sha256 <hex> [| relay <name>]
[[nodiscard]] QString transferRecordLine(const TransferRecord& record);

// Appends the line with one write; false (with `error` set) when the record could not be
// written, or when the record's path is a symbolic link, a folder, a FIFO or anything else
// that is not a regular file.
bool appendTransferRecord(const QString& program, const QString& line, QString* error = nullptr);

} // namespace kx7
