/*
 * Turns the raw chunks of both directions into timed, masked, readable entries. Bytes pass from
 * sent() or received() through take() into that direction's buffer; takeLines() cuts complete
 * lines off it, and the timer or flushPartial() releases text whose line end is late or absent.
 * These routes meet in keep(), the one place that masks, so a secret has to be added before its
 * bytes pass: entries already kept are not gone over again.
 */
#include "linktrace.h"

#include <QSaveFile>

namespace kx7 {
namespace {

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The length of the first line in `bytes`: up to the CR or LF after some text (a LF right after
// a CR goes with it); 0 when no line is complete yet, or when it ends in a CR with nothing after
// it yet (its LF may be on the way).
qsizetype firstLineLength(const QByteArray& bytes) {
    qsizetype i = 0;
    while (i < bytes.size() && isLineEnd(bytes[i]))
        ++i; // line ends that open a reply belong to its line
    while (i < bytes.size() && !isLineEnd(bytes[i]))
        ++i;
    // The first test also covers an empty buffer and one of line ends only. The second guards the
    // read of bytes[i + 1] below. CR O K CR gives 0; with a LF added it gives 5.
    if (i >= bytes.size() || (bytes[i] == '\r' && i + 1 == bytes.size()))
        return 0;
    if (bytes[i] == '\r' && bytes[i + 1] == '\n')
        ++i;
    return i + 1;
}

} // namespace

LinkTrace::LinkTrace(QObject* parent) : QObject(parent) {
    m_lineEnd.setSingleShot(true);
    m_lineEnd.setInterval(kLineEndWaitMs);
    connect(&m_lineEnd, &QTimer::timeout, this, [this] {
        for (const Direction direction : {Out, In}) {
            Pending& pending = m_pending[direction];
            if (pending.bytes.endsWith('\r')) // no LF came: the CR ended the line
                keep(direction, pending.since, std::exchange(pending.bytes, {}));
        }
    });
}

void LinkTrace::sent(const QByteArray& bytes) {
    take(Out, bytes);
}

void LinkTrace::received(const QByteArray& bytes) {
    take(In, bytes);
}

void LinkTrace::addSecret(const QByteArray& secret) {
    const QByteArray upper = secret.toUpper();
    // An empty secret would match at every position, and masked() would insert the mask without
    // end.
    if (!upper.isEmpty() && std::find(m_secrets.begin(), m_secrets.end(), upper) == m_secrets.end())
        m_secrets.push_back(upper);
}

void LinkTrace::take(Direction direction, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    flushPartial(direction == Out ? In : Out); // the line turned round
    Pending& pending = m_pending[direction];
    if (pending.bytes.isEmpty())
        pending.since = QDateTime::currentDateTime();
    pending.bytes += bytes;
    takeLines(direction);
}

void LinkTrace::takeLines(Direction direction) {
    Pending& pending = m_pending[direction];
    while (const qsizetype length = firstLineLength(pending.bytes)) {
        keep(direction, pending.since, pending.bytes.left(length));
        pending.bytes.remove(0, length);
        // What is left came with the chunk that completed the line, so it gets the present time.
        pending.since = QDateTime::currentDateTime();
    }
    if (pending.bytes.size() > kPendingLimit)
        flushPartial(direction);
    if (pending.bytes.endsWith('\r'))
        m_lineEnd.start();
}

void LinkTrace::flushPartial(Direction direction) {
    Pending& pending = m_pending[direction];
    // With the secret ABCD and xxAB in the buffer, held is 2: xx becomes an entry and AB waits, so
    // that a CD arriving next lets masked() find the secret whole.
    const qsizetype held = secretStartAtEnd(pending.bytes);
    if (pending.bytes.size() <= held)
        return;
    keep(direction, pending.since, pending.bytes.left(pending.bytes.size() - held));
    pending.bytes.remove(0, pending.bytes.size() - held);
}

qsizetype LinkTrace::secretStartAtEnd(const QByteArray& bytes) const {
    const QByteArray upper = bytes.toUpper();
    qsizetype longest = 0;
    for (const QByteArray& secret : m_secrets) {
        // Only proper beginnings count, as masked() handles a whole secret. Lengths are tried
        // downwards, so for ABAB and a buffer ending in ABA the answer is 3, not 1.
        for (qsizetype n = std::min(secret.size() - 1, upper.size()); n > longest; --n) {
            if (upper.endsWith(secret.left(n))) {
                longest = n;
                break;
            }
        }
    }
    return longest;
}

QByteArray LinkTrace::masked(QByteArray line) const {
    const QByteArray mask = kMask.toLatin1();
    QByteArray upper = line.toUpper();
    for (const QByteArray& secret : m_secrets) {
        // The search runs on the upper-case copy, and both copies get the same replacement so that
        // an offset found in one stays right in the other. It goes on behind the mask, whose text
        // is not searched again for this secret.
        for (qsizetype at = upper.indexOf(secret); at >= 0; at = upper.indexOf(secret, at)) {
            line.replace(at, secret.size(), mask);
            upper.replace(at, secret.size(), mask);
            at += mask.size();
        }
    }
    return line;
}

void LinkTrace::keep(Direction direction, const QDateTime& time, QByteArray line) {
    // Masked before it is shortened: a cut through a secret would leave a beginning that masked()
    // no longer recognises. The limit applies to masked bytes, so 530 of them give 512 kept and 18
    // counted.
    line = masked(std::move(line));
    const qsizetype cut = line.size() - kEntryLimit;
    if (cut > 0)
        line.truncate(kEntryLimit);
    const QString entry =
        time.toString(QStringLiteral("HH:mm:ss.zzz")) +
        (direction == Out ? QStringLiteral(" → relay  ") : QStringLiteral(" ← relay  ")) +
        visible(line) + (cut > 0 ? QStringLiteral(" ... (%1 more bytes)").arg(cut) : QString());
    m_lines.push_back(entry);
    while (m_lines.size() > kKeptLines)
        m_lines.pop_front();
    if (m_file.isOpen())
        appendToFile((entry + u'\n').toUtf8());
    emit lineAdded(entry);
}

QString LinkTrace::visible(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\r')
            text += QStringLiteral("<CR>");
        else if (c == '\n')
            text += QStringLiteral("<LF>");
        else if (c < 0x20 || c > 0x7E)
            text += QStringLiteral("<%1>").arg(c, 2, 16, QChar(u'0')).toUpper();
        else
            text += QChar(c);
    }
    return text;
}

bool LinkTrace::appendTo(const QString& path, const QString& program, QString* error) {
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    const QString start = QStringLiteral("Link trace of ") + program +
                          QStringLiteral(", started ") +
                          QDateTime::currentDateTime().toString(Qt::ISODate) + u'\n';
    if (appendToFile(start.toUtf8()))
        return true;
    if (error)
        *error = m_fileError;
    return false;
}

bool LinkTrace::appendToFile(const QByteArray& bytes) {
    // Flushed at once: a crash keeps every entry written so far.
    if (m_file.write(bytes) == bytes.size() && m_file.flush())
        return true;
    // A full disk: closed, so that it is said once and the link never waits on the file.
    m_fileError = m_file.errorString();
    // close() clears the device's error text, hence the copy taken first. keep() tests isOpen(),
    // so later entries skip the file until appendTo() opens one again.
    m_file.close();
    emit fileFailed(m_file.fileName(), m_fileError);
    return false;
}

QStringList LinkTrace::lines() const {
    return QStringList(m_lines.begin(), m_lines.end());
}

QString LinkTrace::text() const {
    QString all;
    for (const QString& line : m_lines)
        all += line + u'\n';
    return all;
}

bool LinkTrace::save(const QString& path, QString* error) const {
    QSaveFile file(path);
    // QSaveFile puts its temporary file in place at commit(), so a failure before that leaves an
    // existing file at `path` as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text().toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace kx7
