/*
 * Keeps one process-wide record of a run's output: the first stdout failure, the first error
 * message, the latest dialogue box and a pending JSON result. Commands fill it as they go, and
 * finishOutput turns it into the closing JSON and the exit code, so it comes last. A further run
 * in the same process needs resetOutput first, or an earlier failure would keep dropping its
 * writes.
 */
#include "output.h"

#include "commands.h"

#include <QJsonDocument>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kx7::cli {
namespace {

struct OutputState {
    bool failed = false;
    QString failure; // why stdout failed
    QString reason;  // the first message of the run
    QString lastBox;
    QJsonObject json;
    bool hasJson = false;
};

OutputState& state() {
    static OutputState s;
    return s;
}

void toStderr(const QString& text) {
    std::fputs((QStringLiteral("kx7: ") + text + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

bool outBytes(const QByteArray& bytes) {
    OutputState& s = state();
    if (s.failed)
        return false;
    // Cleared first, so a failure that sets no errno reads "write error" and not the text of some
    // earlier call's code.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) ==
            std::size_t(bytes.size()) &&
        std::fflush(stdout) == 0)
        return true;
    s.failed = true;
    s.failure =
        errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("write error");
    return false;
}

bool out(const QString& text) {
    return outBytes(text.toLocal8Bit());
}

void err(const QString& text) {
    if (state().reason.isEmpty())
        state().reason = text;
    toStderr(text);
}

void note(const QString& text) {
    toStderr(text);
}

// Line breaks become spaces; the box serves as the JSON "error" only when err() was never called.
void noteBox(const QString& title, const QString& text) {
    state().lastBox =
        title + QStringLiteral(": ") + QString(text).replace(u'\r', u' ').replace(u'\n', u' ');
}

void setJsonResult(const QJsonObject& object) {
    state().json = object;
    state().hasJson = true;
}

int finishOutput(int code, bool json) {
    OutputState& s = state();
    if (json && code >= kUsage) {
        // Starts from the command's own object, so results gathered before the failure are still
        // printed beside the error.
        QJsonObject object = s.json;
        const QString reason = !s.reason.isEmpty() ? s.reason : s.lastBox;
        object.insert(QStringLiteral("error"),
                      reason.isEmpty() ? QStringLiteral("failed") : reason);
        object.insert(QStringLiteral("exit"), code);
        out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
    } else if (json && s.hasJson) {
        out(QString::fromUtf8(QJsonDocument(s.json).toJson(QJsonDocument::Indented)));
    }
    errno = 0;
    if (!s.failed && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        s.failed = true;
        s.failure =
            errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("write error");
    }
    if (!s.failed)
        return code;
    toStderr(QStringLiteral("the results could not be written to standard output: ") + s.failure);
    // A success becomes kUsage (2), while a worse code such as kLinkFailure (4) is kept.
    return code < kUsage ? int(kUsage) : code;
}

void resetOutput() {
    state() = OutputState();
}

} // namespace kx7::cli
