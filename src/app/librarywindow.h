#pragma once

// Tools > Settings Library: the relays of the library, the history of the selected one, and
// what can be done with a snapshot (compare, open in the editor, export) or a relay (name,
// details, a field's history). The window holds its own connection to the library file; what
// it shows comes from library/libraryview.h, and every text from the database is plain text.

#include "library/sqlitestore.h"
#include "library/teamsync.h"
#include "toolwindows.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kx7 {

class MainWindow;

// Every change of one field of one relay: when, from, to, who and where it came from.
class FieldHistoryWindow : public QDialog {
    Q_OBJECT
public:
    FieldHistoryWindow(library::LibraryStore& store, QWidget* parent);

    // Lists the fields of the relay's build; keeps the chosen field when the build has it.
    void showRelay(const library::RelayRow& relay);
    void refresh();
    [[nodiscard]] QComboBox* fieldBox() const { return m_field; }
    [[nodiscard]] QTableWidget* table() const { return m_table; }

private:
    library::LibraryStore& m_store;
    qint64 m_relay = 0;
    QLabel* m_title;
    QComboBox* m_field;
    QTableWidget* m_table;
};

class LibraryWindow : public QWidget {
    Q_OBJECT
public:
    explicit LibraryWindow(MainWindow& window, const QString& path = library::defaultLibraryPath());
    ~LibraryWindow() override;

    [[nodiscard]] bool isUsable() const { return m_store->isOpen(); }
    [[nodiscard]] library::LibraryStore& store() { return *m_store; }
    [[nodiscard]] QTableWidget* relaysTable() const { return m_relays; }
    [[nodiscard]] QTableWidget* historyTable() const { return m_history; }
    [[nodiscard]] CompareDialog* compareDialog() const { return m_compare; }
    [[nodiscard]] FieldHistoryWindow* fieldHistory() const { return m_fieldHistory; }

    // The team server the library is synced with (as configured); empty: none, and the team
    // lines are hidden.
    void setTeamServer(const QString& url);
    void showSyncing();
    // The last sync's outcome, `when` it ended; the window reads itself again when it moved
    // anything.
    void showSynced(const library::SyncResult& result, const QDateTime& when);

signals:
    void syncRequested();

public slots:
    // Reads the relays again (and the selected relay's history), keeping the selection; opens
    // the library again when it could not be used before.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void open();
    void showRelays();
    void showHistory();
    void updateButtons();
    [[nodiscard]] const library::RelayRow* selectedRelay() const;
    [[nodiscard]] std::vector<qint64> selectedSnapshots() const;
    [[nodiscard]] std::optional<library::SnapshotRow> selectedSnapshot();
    void compareSelected();
    void openInEditor();
    void exportSnapshot();
    void nameSelectedRelay();
    void nameConnectedRelay();
    void nameRelay(const library::RelayRow& relay);
    void editDetails();
    void showFieldHistory();
    void tell(const QString& text);
    void showUnshared();

    MainWindow& m_window;
    QString m_path;
    std::unique_ptr<library::SqliteStore> m_store;
    std::vector<library::RelayRow> m_relayRows;
    std::vector<library::SnapshotRow> m_historyRows;
    QLabel* m_problem;
    QWidget* m_team; // the team server's lines
    QLabel* m_server;
    QLabel* m_lastSync;
    QLabel* m_unshared;
    QTableWidget* m_relays;
    QTableWidget* m_history;
    std::vector<QPushButton*> m_relayButtons;    // need a selected relay
    std::vector<QPushButton*> m_snapshotButtons; // need a selected snapshot
    QPushButton* m_nameConnected;
    QPointer<CompareDialog> m_compare;
    QPointer<FieldHistoryWindow> m_fieldHistory;
};

} // namespace kx7
