#pragma once

// What went over the serial line, for the user to see and keep.
//
// CommPort hands every chunk it writes and every chunk it reads to one LinkObserver, at the
// point the bytes pass, and does nothing else for it: no waits, no extra events on the port.
// LinkTrace is the observer the program uses. It gathers each direction into lines (a line ends
// at the CR or LF after its text, with a LF right after a CR kept on it), masks the programming
// code in the whole line before anything is kept, and keeps the last kKeptLines entries:
//
//   21:30:05.250 -> relay  <code><CR><LF>
//   21:30:05.391 <- relay  <CR>KX7TLN PROGRAMMING UTILITY ENTERED<CR>
//
// (the arrows are "→" and "←"). CR and LF show as <CR> and <LF>, other control bytes and bytes
// above 126 in hex (<1B>). Text without a line end yet is kept back until its end arrives or the
// line turns round; a tail that could be the start of the code stays back even then. A CR that
// came last waits kLineEndWaitMs for its LF (replies arrive a character at a time). Text that
// runs on past kPendingLimit without a line end is kept in pieces; an entry longer than
// kEntryLimit keeps its start and says how many bytes followed.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <vector>

namespace kx7 {

class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    virtual void sent(const QByteArray& bytes) = 0;
    virtual void received(const QByteArray& bytes) = 0;
};

class LinkTrace : public QObject, public LinkObserver {
    Q_OBJECT
public:
    static constexpr std::size_t kKeptLines = 2000;
    // A relay that floods without a line end must not grow the trace: text held back for its
    // line end is kept as an entry of its own at this size, and no entry keeps more than
    // kEntryLimit bytes (the rest is counted, not kept).
    static constexpr qsizetype kPendingLimit = 256;
    static constexpr qsizetype kEntryLimit = 512;
    static inline const QString kMask = QStringLiteral("<code>");

    // A line ending in CR waits this long for a LF to go with it (two characters at 2400 baud).
    static constexpr int kLineEndWaitMs = 10;

    explicit LinkTrace(QObject* parent = nullptr);

    void sent(const QByteArray& bytes) override;
    void received(const QByteArray& bytes) override;

    // A text that is never kept as it is (the programming code); letter case ignored.
    void addSecret(const QByteArray& secret);
    // From now on every entry is also appended to `path` and flushed at once (--trace), after
    // a line saying who started the trace when; false with the reason when it cannot be opened.
    bool appendTo(const QString& path, const QString& program, QString* error);

    // The kept entries, oldest first, and the same as text (one entry a line, LF ends).
    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] QString text() const;
    // Writes text() to `path`; false with the reason when it cannot.
    bool save(const QString& path, QString* error) const;

    // CR, LF and other control bytes made visible.
    [[nodiscard]] static QString visible(const QByteArray& bytes);

signals:
    void lineAdded(const QString& line);
    // The file of appendTo() could not take an entry (a full disk); nothing more goes to it.
    void fileFailed(const QString& path, const QString& reason);

private:
    enum Direction { Out = 0, In = 1 };
    struct Pending {
        QByteArray bytes;
        QDateTime since; // the time of its first byte
    };

    void take(Direction direction, const QByteArray& bytes);
    void takeLines(Direction direction);
    void flushPartial(Direction direction);
    void keep(Direction direction, const QDateTime& time, QByteArray line);
    bool appendToFile(const QByteArray& bytes);
    [[nodiscard]] QByteArray masked(QByteArray line) const;
    [[nodiscard]] qsizetype secretStartAtEnd(const QByteArray& bytes) const;

    Pending m_pending[2];
    std::vector<QByteArray> m_secrets; // upper case
    std::deque<QString> m_lines;
    QFile m_file;
    QString m_fileError;
    QTimer m_lineEnd; // ends a line whose CR came last, when no LF follows
};

} // namespace kx7
