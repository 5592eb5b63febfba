#pragma once

// Where kx7's words go. Results go to stdout, and every write there is checked: a result that
// did not arrive (a full disk, a closed stdout) must not end with a success. Messages go to
// stderr; the first one is kept as the reason of a failure.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kx7::cli {

// Writes a result to stdout; false once stdout has failed (later writes are dropped).
bool out(const QString& text);
bool outBytes(const QByteArray& bytes);

// "kx7: TEXT" on stderr. The first such message of a run is its reason for failing.
void err(const QString& text);
// A message that is no reason (a hint, progress).
void note(const QString& text);
// The text of a box of the relay dialogue, said on stderr by the console host.
void noteBox(const QString& title, const QString& text);

// The JSON result of a command, printed by finishOutput (with the error on a failure).
void setJsonResult(const QJsonObject& object);

// Ends a run: prints the JSON result (with "error" and "exit" for an exit code of 2 or more),
// flushes stdout and returns the exit code, which becomes 2 when a result could not be written.
[[nodiscard]] int finishOutput(int code, bool json);

// Forgets the results and messages of an earlier run (run() is called more than once in tests).
void resetOutput();

} // namespace kx7::cli
