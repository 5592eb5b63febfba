#pragma once

// A CUPS print server of the test's own: cupsd in the foreground, its configuration, spool, logs
// and socket in a temporary folder, with one raw queue as its default printer. While it runs,
// this process's CUPS requests (Qt's printer list and print jobs among them) go to it. The
// documents of the jobs it takes stay in its spool, so a test can read what was printed.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kx7::test {

class CupsServer {
public:
    static inline const QString kQueue = QStringLiteral("kx7test");

    CupsServer();
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Why cupsd could not be started (missing, refused to run); empty when it runs.
    [[nodiscard]] const QString& notStarted() const { return m_notStarted; }
    // True once the queue exists and is the default printer.
    [[nodiscard]] bool queueReady() const { return m_queueReady; }

    // Runs a CUPS tool (lpadmin, cupsreject, ...) against this server; false with its output in
    // `output` when it fails.
    bool run(const QStringList& command, QString* output = nullptr) const;
    // The documents of the jobs the server took, oldest first.
    [[nodiscard]] QStringList jobDocuments() const;
    // The end of the scheduler's log, for a failure message.
    [[nodiscard]] QString logTail() const;

private:
    [[nodiscard]] QString path(const QString& name) const { return m_dir.filePath(name); }
    bool writeConfiguration();
    bool start();

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_notStarted;
    bool m_queueReady = false;
    bool m_pointedHere = false;
    QByteArray m_previousServer;
    bool m_hadPreviousServer = false;
};

} // namespace kx7::test
