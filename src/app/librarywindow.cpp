/*
 * Shows the relays stored in a settings library and the snapshots of the selected one, and acts on
 * the selection. Data flows one way: refresh() opens the store if needed, showRelays() reads the
 * relay rows, showHistory() reads the snapshots and changes of the selected relay, and
 * updateButtons() enables what fits the selection. A table row number is also the index into
 * m_relayRows or m_historyRows, so a table and its vector must be refilled together. Snapshot
 * commands turn the selection into ids and load the snapshots from the store again before using
 * them.
 */
#include "librarywindow.h"

#include "filecommands.h"
#include "library/journal.h"
#include "library/libraryview.h"
#include "link/relaylink.h"
#include "mainwindow.h"
#include "settings/settingsfile.h"
#include "toolwindows.h"
#include "ui/messages.h"

#include <QBuffer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kx7 {
namespace {

const QString kTitle = QStringLiteral("Settings Library");

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Enter presses an auto-default button in a dialog; with this off, Enter in FieldHistoryWindow
    // does not close it.
    b->setAutoDefault(false);
    return b;
}

// The headings fix the column count and the table starts with no rows, so the row count has to be
// set before fillRow() is called.
QTableWidget* newTable(QWidget* parent, const char* name, const QStringList& headings) {
    auto* t = new QTableWidget(0, int(headings.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headings);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setWordWrap(false);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setHighlightSections(false);
    return t;
}

// Table items show their text as it is: a value from the database is never markup.
void fillRow(QTableWidget* t, int row, const QStringList& cells) {
    // The table takes ownership of each item and deletes the one it replaces, so a refill needs no
    // clearing first.
    for (int column = 0; column < cells.size(); ++column)
        t->setItem(row, column, new QTableWidgetItem(cells[column]));
}

// Works by screen position, because the history table moves a column. With five columns and
// logical column 2 moved to the end, screen position 4 gives logical 2, so 0, 1, 3 and 4 are sized
// and 2 stretches.
void fitColumns(QTableWidget* t) {
    // Sized once from what is shown; the last column shown takes the rest of the width.
    const int last = t->horizontalHeader()->logicalIndex(t->columnCount() - 1);
    for (int column = 0; column < t->columnCount(); ++column)
        if (column != last)
            t->resizeColumnToContents(column);
}

QLabel* plainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText); // the server's and the driver's words, never markup
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Keeps only a reference to the store, which the library window owns. Closing hides the dialog
// without deleting it, so the same object can be filled and shown again.
FieldHistoryWindow::FieldHistoryWindow(library::LibraryStore& store, QWidget* parent)
    : QDialog(parent, Qt::Window), m_store(store), m_title(new QLabel(this)),
      m_field(new QComboBox(this)),
      m_table(newTable(this, "tblFieldHistory", library::fieldHistoryHeadings())) {
    setObjectName(QStringLiteral("FieldHistory"));
    setWindowTitle(QStringLiteral("Field History"));
    m_title->setObjectName(QStringLiteral("lblRelay"));
    m_title->setTextFormat(Qt::PlainText);
    m_field->setObjectName(QStringLiteral("cboField"));
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* close = button(this, "btnClose", QStringLiteral("&Close"));
    auto* choose = new QHBoxLayout;
    choose->addWidget(new QLabel(QStringLiteral("Field"), this));
    choose->addWidget(m_field, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addLayout(choose);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    resize(640, 320);
    connect(m_field, &QComboBox::currentIndexChanged, this, &FieldHistoryWindow::refresh);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

// Rebuilds the field list for the relay's build, then reads the changes once. The field is
// remembered by its control, not its position, because another build may list its fields
// differently.
void FieldHistoryWindow::showRelay(const library::RelayRow& relay) {
    m_relay = relay.id;
    m_title->setText(relay.displayName());
    const QString chosen = m_field->currentData().toString();
    // clear() and addItem() change the current index, and each change would run refresh() on a
    // half-built list.
    const QSignalBlocker quiet(m_field);
    m_field->clear();
    for (const library::FieldChoice& field : library::buildFields(relay.identity.build))
        m_field->addItem(field.name, field.control);
    // findData() gives -1 when this build lacks the chosen field; max() turns that into 0, the
    // first field.
    m_field->setCurrentIndex(std::max(0, m_field->findData(chosen)));
    // Called by hand, since the blocked signal could not trigger it.
    refresh();
}

// Runs when the user picks a field, after showRelay(), and when the library window refreshes. With
// no relay yet (id 0) or no field, the store is not asked and the table is emptied.
void FieldHistoryWindow::refresh() {
    const QString control = m_field->currentData().toString();
    const auto changes = control.isEmpty() || m_relay == 0 ? std::vector<library::ChangeRow>()
                                                           : m_store.changes(m_relay, control);
    m_table->setRowCount(int(changes.size()));
    for (std::size_t row = 0; row < changes.size(); ++row)
        fillRow(m_table, int(row), library::fieldHistoryCells(changes[row]));
    fitColumns(m_table);
}

// Members are initialized in the order the header declares them, so m_team has to stay ahead of
// the three labels that take it as parent. Rows are not read here but on the first show.
LibraryWindow::LibraryWindow(MainWindow& window, const QString& path)
    : QWidget(&window, Qt::Window), m_window(window), m_path(path),
      m_store(std::make_unique<library::SqliteStore>()), m_problem(new QLabel(this)),
      m_team(new QWidget(this)), m_server(plainLabel(m_team, "lblTeamServer")),
      m_lastSync(plainLabel(m_team, "lblLastSync")), m_unshared(plainLabel(m_team, "lblUnshared")),
      m_relays(newTable(this, "tblRelays", library::relayHeadings())),
      m_history(newTable(this, "tblHistory", library::historyHeadings())),
      m_nameConnected(
          button(this, "btnNameConnectedRelay", QStringLiteral("Name Co&nnected Relay..."))) {
    setObjectName(QStringLiteral("SettingsLibrary"));
    setWindowTitle(kTitle);
    m_problem->setObjectName(QStringLiteral("lblProblem"));
    m_problem->setTextFormat(Qt::PlainText); // the database's own words, never markup
    m_problem->setWordWrap(true);
    m_problem->hide();
    // selectedRelay() looks at the first selected row only, so no more than one may be selected.
    m_relays->setSelectionMode(QAbstractItemView::SingleSelection);
    // Two snapshots are compared with each other, one with the editor.
    m_history->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The changes, the widest cells, stay last on the screen.
    m_history->horizontalHeader()->moveSection(library::kHistoryChangesColumn,
                                               m_history->columnCount() - 1);

    // A child of m_team, so it is hidden along with the team lines when no server is set.
    auto* syncNow = button(m_team, "btnSyncNow", QStringLiteral("&Sync Now"));
    auto* teamLines = new QVBoxLayout;
    teamLines->setContentsMargins(0, 0, 0, 0);
    for (QLabel* line : {m_server, m_lastSync, m_unshared})
        teamLines->addWidget(line);
    auto* team = new QHBoxLayout(m_team);
    team->setContentsMargins(0, 0, 0, 0);
    team->addLayout(teamLines, 1);
    team->addWidget(syncNow, 0, Qt::AlignTop);
    m_team->hide(); // until a team server is set

    auto* refresh = button(this, "btnRefresh", QStringLiteral("&Refresh"));
    auto* close = button(this, "btnClose", QStringLiteral("&Close"));
    // The order counts: the connections below pick these buttons by index.
    m_relayButtons = {button(this, "btnNameRelay", QStringLiteral("N&ame Relay...")),
                      button(this, "btnDetails", QStringLiteral("&Details...")),
                      button(this, "btnFieldHistory", QStringLiteral("&Field History..."))};
    // The order counts here too: updateButtons() has a different rule for index 0 than for 1 and
    // 2.
    m_snapshotButtons = {button(this, "btnCompare", QStringLiteral("Co&mpare")),
                         button(this, "btnOpenInEditor", QStringLiteral("&Open in Editor")),
                         button(this, "btnExport", QStringLiteral("&Export..."))};

    auto* relayButtons = new QHBoxLayout;
    for (QPushButton* b : m_relayButtons)
        relayButtons->addWidget(b);
    relayButtons->addWidget(m_nameConnected);
    relayButtons->addStretch();
    relayButtons->addWidget(refresh);
    auto* snapshotButtons = new QHBoxLayout;
    for (QPushButton* b : m_snapshotButtons)
        snapshotButtons->addWidget(b);
    snapshotButtons->addStretch();
    snapshotButtons->addWidget(close);
    auto* relaysLabel = new QLabel(QStringLiteral("Relays"), this);
    auto* historyLabel = new QLabel(QStringLiteral("History of the selected relay"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_problem);
    layout->addWidget(m_team);
    layout->addWidget(relaysLabel);
    layout->addWidget(m_relays, 2);
    layout->addLayout(relayButtons);
    layout->addWidget(historyLabel);
    layout->addWidget(m_history, 3);
    layout->addLayout(snapshotButtons);
    resize(960, 600);

    // A new relay selection reads the history again; a new snapshot selection only changes which
    // buttons are enabled.
    connect(m_relays, &QTableWidget::itemSelectionChanged, this, &LibraryWindow::showHistory);
    connect(m_history, &QTableWidget::itemSelectionChanged, this, &LibraryWindow::updateButtons);
    connect(refresh, &QPushButton::clicked, this, &LibraryWindow::refresh);
    // The window does no syncing itself. It passes the click on as a signal and is told the
    // progress through showSyncing() and showSynced().
    connect(syncNow, &QPushButton::clicked, this, &LibraryWindow::syncRequested);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_relayButtons[0], &QPushButton::clicked, this, &LibraryWindow::nameSelectedRelay);
    connect(m_relayButtons[1], &QPushButton::clicked, this, &LibraryWindow::editDetails);
    connect(m_relayButtons[2], &QPushButton::clicked, this, &LibraryWindow::showFieldHistory);
    connect(m_nameConnected, &QPushButton::clicked, this, &LibraryWindow::nameConnectedRelay);
    connect(m_snapshotButtons[0], &QPushButton::clicked, this, &LibraryWindow::compareSelected);
    connect(m_snapshotButtons[1], &QPushButton::clicked, this, &LibraryWindow::openInEditor);
    connect(m_snapshotButtons[2], &QPushButton::clicked, this, &LibraryWindow::exportSnapshot);
    // Opened at construction so that isUsable() has an answer before the window is first shown.
    open();
}

LibraryWindow::~LibraryWindow() = default;

// Called again by refresh() as long as the store is not open, so a success has to undo a failure:
// it hides the problem line, empties its text and enables the tables.
void LibraryWindow::open() {
    const library::OpenResult opened = m_store->open(m_path);
    m_problem->setVisible(!opened.ok);
    m_problem->setText(opened.ok ? QString()
                                 : QStringLiteral("The settings library cannot be used: ") +
                                       opened.reason);
    m_relays->setEnabled(opened.ok);
    m_history->setEnabled(opened.ok);
}

// Each call resets the sync line, even for the same address. The team lines must be shown or
// hidden before showHistory() runs, because it reads that state to decide how snapshots are
// marked.
void LibraryWindow::setTeamServer(const QString& url) {
    m_team->setVisible(!url.isEmpty());
    m_server->setText(QStringLiteral("Team server: ") + url);
    m_lastSync->setText(QStringLiteral("Not synced yet."));
    showUnshared();
    showHistory(); // the history marks what is not yet shared
}

void LibraryWindow::showSyncing() {
    m_lastSync->setText(QStringLiteral("Syncing with the team server..."));
}

// Rows are read again only if something moved. A push counts as well, since the history marks what
// is unshared: 2 pushed and 0 pulled still refreshes. Otherwise just the unshared count is brought
// up to date.
void LibraryWindow::showSynced(const library::SyncResult& result, const QDateTime& when) {
    m_lastSync->setText(library::syncStatusText(result, when));
    if (result.pushed > 0 || result.pulled > 0 || result.relaysPulled > 0)
        refresh();
    else
        showUnshared();
}

void LibraryWindow::showUnshared() {
    // -1 means that no count could be read, which differs from 0, nothing left to share.
    const qint64 count = m_store->isOpen() ? m_store->unsharedCount() : -1;
    m_unshared->setText(library::unsharedText(count));
}

// Reads on every show, so what was stored while the window was hidden appears without pressing
// Refresh.
void LibraryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// Opening comes first, since the later steps leave their lists empty while the store is closed.
// showRelays() also reloads the history, so it needs no call of its own.
void LibraryWindow::refresh() {
    if (!m_store->isOpen())
        open();
    showRelays();
    showUnshared();
    // With a relay selected, showHistory() has already reloaded this window; without one, this
    // call updates the relay it last showed.
    if (m_fieldHistory && m_fieldHistory->isVisible())
        m_fieldHistory->refresh();
}

void LibraryWindow::showRelays() {
    // The id is copied before m_relayRows is replaced, as the pointer from selectedRelay() ends
    // with the old rows. An id also finds the relay again if its row number has changed. 0 stands
    // for no selection.
    const qint64 selected = selectedRelay() ? selectedRelay()->id : 0;
    m_relayRows = m_store->isOpen() ? m_store->relays() : std::vector<library::RelayRow>();
    // Clearing and selecting would each run showHistory(); blocked, it runs once, at the end.
    const QSignalBlocker quiet(m_relays);
    m_relays->clearSelection();
    m_relays->setRowCount(int(m_relayRows.size()));
    int keep = -1;
    for (std::size_t row = 0; row < m_relayRows.size(); ++row) {
        fillRow(m_relays, int(row), library::relayCells(m_relayRows[row]));
        if (m_relayRows[row].id == selected)
            keep = int(row);
    }
    fitColumns(m_relays);
    // A relay that is no longer listed leaves nothing selected, and showHistory() then empties the
    // history.
    if (keep >= 0)
        m_relays->selectRow(keep);
    showHistory();
}

// The pointer leads into m_relayRows and holds only until showRelays() next replaces that vector.
// Null means that no row is selected or that the row has no entry in the vector.
const library::RelayRow* LibraryWindow::selectedRelay() const {
    const QModelIndexList rows = m_relays->selectionModel()->selectedRows();
    if (rows.isEmpty() || std::size_t(rows.first().row()) >= m_relayRows.size())
        return nullptr;
    return &m_relayRows[std::size_t(rows.first().row())];
}

// Without a selected relay both lists are empty and the store is not asked. changes[row] is read
// next to m_historyRows[row], so changesBySnapshot() has to give one entry per snapshot, in the
// same order.
void LibraryWindow::showHistory() {
    const library::RelayRow* relay = selectedRelay();
    m_historyRows = relay ? m_store->history(relay->id) : std::vector<library::SnapshotRow>();
    const auto changes = library::changesBySnapshot(
        m_historyRows, relay ? m_store->changes(relay->id) : std::vector<library::ChangeRow>());
    // Keeps updateButtons() from running on a half-filled table; it is called once at the end.
    const QSignalBlocker quiet(m_history);
    m_history->clearSelection();
    m_history->setRowCount(int(m_historyRows.size()));
    // The test is isHidden() and not isVisible(), because isVisible() is also false while the
    // whole window is not on the screen, even with a team server set.
    for (std::size_t row = 0; row < m_historyRows.size(); ++row)
        fillRow(m_history, int(row),
                library::historyCells(m_historyRows[row], changes[row], !m_team->isHidden()));
    fitColumns(m_history);
    // An open field history follows the selection. When nothing is selected it keeps the relay it
    // has.
    if (relay && m_fieldHistory && m_fieldHistory->isVisible())
        m_fieldHistory->showRelay(*relay);
    updateButtons();
}

// With no snapshot selected the three snapshot buttons are off; with one, all are on; with two,
// only Compare; with three or more, none. Naming the connected relay needs an open store but no
// selection, as that relay is found by its port.
void LibraryWindow::updateButtons() {
    const bool usable = m_store->isOpen();
    for (QPushButton* b : m_relayButtons)
        b->setEnabled(usable && selectedRelay());
    const std::size_t snapshots = selectedSnapshots().size();
    m_snapshotButtons[0]->setEnabled(usable && (snapshots == 1 || snapshots == 2));
    m_snapshotButtons[1]->setEnabled(usable && snapshots == 1);
    m_snapshotButtons[2]->setEnabled(usable && snapshots == 1);
    m_nameConnected->setEnabled(usable);
}

// Turns selected rows into snapshot ids, skipping a row that has no entry in m_historyRows.
// Sorting by id puts the older one first because a later snapshot is taken to have the higher id.
std::vector<qint64> LibraryWindow::selectedSnapshots() const {
    std::vector<qint64> ids;
    for (const QModelIndex& index : m_history->selectionModel()->selectedRows())
        if (std::size_t(index.row()) < m_historyRows.size())
            ids.push_back(m_historyRows[std::size_t(index.row())].id);
    // Older first: a comparison reads from the earlier set to the later one.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Empty has two causes: the selection is not exactly one snapshot, which passes silently, or the
// store could not read it, which is reported here. Callers can therefore just return.
std::optional<library::SnapshotRow> LibraryWindow::selectedSnapshot() {
    const std::vector<qint64> ids = selectedSnapshots();
    if (ids.size() != 1)
        return std::nullopt;
    auto snapshot = m_store->snapshot(ids.front());
    if (!snapshot)
        tell(QStringLiteral("The snapshot could not be read from the settings library."));
    return snapshot;
}

void LibraryWindow::tell(const QString& text) {
    showMessage(this, kTitle, text, QMessageBox::Warning);
}

// Loads every selected snapshot before it touches a dialog, so a failure leaves an open comparison
// as it was. A snapshot that cannot be read and one without usable settings end in the same
// message.
void LibraryWindow::compareSelected() {
    std::vector<std::pair<QString, SettingsText>> sources;
    for (const qint64 id : selectedSnapshots()) {
        const auto snapshot = m_store->snapshot(id);
        const auto settings =
            snapshot ? library::snapshotSettings(snapshot->build, snapshot->lines) : std::nullopt;
        if (!settings) {
            tell(QStringLiteral("Snapshot %1 holds no settings of a known build.").arg(id));
            return;
        }
        sources.emplace_back(library::snapshotTitle(*snapshot), *settings);
    }
    if (sources.empty())
        return;
    // Only one comparison from this window stays open. The dialog deletes itself on close, and the
    // QPointer turns null then, so a dialog the user has closed is not touched.
    if (m_compare)
        m_compare->close();
    m_compare = new CompareDialog(m_window);
    m_compare->setAttribute(Qt::WA_DeleteOnClose);
    std::vector<int> numbers;
    for (const auto& [title, settings] : sources)
        numbers.push_back(m_compare->addSource(title, settings));
    // addSource() returns the number by which a source is chosen. Ids 7 and 4 arrive as 4 and 7,
    // so the older is set first; a single snapshot is set against the editor.
    if (numbers.size() == 2)
        m_compare->setSources(numbers[0], numbers[1]);
    else
        m_compare->setSources(numbers[0], CompareDialog::Editor);
    m_compare->show();
    m_compare->raise();
}

// Hands the snapshot to openSettings() as if it were an opened file. Each refusal comes before
// that call, so a refused snapshot leaves the editor's settings alone.
void LibraryWindow::openInEditor() {
    const auto snapshot = selectedSnapshot();
    if (!snapshot)
        return;
    if (const QString refused = library::otherBuildReason(snapshot->build, m_window.variant());
        !refused.isEmpty()) {
        tell(refused);
        return;
    }
    // The editor takes settings only when File > Open could run (no metering, no send pass).
    if (QAction* file = m_window.menuAction(QStringLiteral("mnuFile"));
        file && !file->isEnabled()) {
        // menuStates() disables mnuFile during a send and from the moment metering is starting.
        tell(QStringLiteral("The editor cannot take settings while metering or a transfer runs."));
        return;
    }
    auto bytes = library::snapshotFileBytes(snapshot->build, snapshot->lines);
    if (!bytes) { // an empty set would only bring the defaults in over the user's values
        tell(QStringLiteral("This snapshot holds no settings lines."));
        return;
    }
    // The buffer reads straight from bytes without a copy, so bytes must live until openSettings()
    // returns.
    QBuffer file(&*bytes);
    file.open(QIODevice::ReadOnly);
    openSettings(&m_window, file, m_window.settings(), m_window.record());
    m_window.activateWindow();
    m_window.raise();
}

// Checks that the snapshot can be exported before asking for a file name, so the user does not
// choose one in vain.
void LibraryWindow::exportSnapshot() {
    const auto snapshot = selectedSnapshot();
    if (!snapshot)
        return;
    const Variant* variant = library::variantOfBuild(snapshot->build);
    const auto bytes = library::snapshotFileBytes(snapshot->build, snapshot->lines);
    if (!variant || !bytes) {
        tell(QStringLiteral("This snapshot holds no settings of a known build."));
        return;
    }
    const QString chosen = chooseFile(this, *variant, QFileDialog::AcceptSave);
    // Cancelled: ends without a message.
    if (chosen.isEmpty())
        return;
    // The path to write is target.path, not the chosen one; exportTarget() may also refuse the
    // choice with an error.
    const library::ExportTarget target = library::exportTarget(*variant, chosen);
    if (!target.error.isEmpty()) {
        tell(target.error);
        return;
    }
    if (writeFileBytes(target.path, *bytes) != FileWrite::Written)
        tell(QStringLiteral("The snapshot could not be written to ") + target.path);
}

void LibraryWindow::nameSelectedRelay() {
    if (const library::RelayRow* relay = selectedRelay())
        nameRelay(*relay);
}

// Finds the relay by a text made from the link's port number and device name, whatever is selected
// in the table.
void LibraryWindow::nameConnectedRelay() {
    const CommPort& port = m_window.link().port();
    const QString connection = library::connectionText(port.portNumber(), port.deviceName());
    const auto relay = m_store->relayOn(connection);
    if (!relay) {
        tell(QStringLiteral("No relay has been seen on %1 yet.").arg(connection));
        return;
    }
    nameRelay(*relay);
}

// The prompt shows displayName(), while the edit box starts with the stored name. The new name is
// trimmed, so one made of spaces reaches the store as empty.
void LibraryWindow::nameRelay(const library::RelayRow& relay) {
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("NameRelay"));
    dialog.setWindowTitle(QStringLiteral("Name Relay"));
    dialog.setLabelText(QStringLiteral("Name of %1:").arg(relay.displayName()));
    dialog.setTextValue(relay.name);
    // QInputDialog has no accessor for its label, so it is looked up as a child. The loop has to
    // follow setLabelText(), which makes sure the label exists.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText); // the relay's name is never markup
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    if (!m_store->nameRelay(relay.id, dialog.textValue().trimmed(), &error))
        tell(error);
    refresh();
}

// Writes site, serial and notes together, changed or not, and as typed: unlike a relay's name they
// are not trimmed. Cancel writes nothing.
void LibraryWindow::editDetails() {
    const library::RelayRow* relay = selectedRelay();
    if (!relay)
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("RelayDetails"));
    dialog.setWindowTitle(QStringLiteral("Relay Details"));
    auto* site = new QLineEdit(relay->site, &dialog);
    auto* serial = new QLineEdit(relay->serial, &dialog);
    auto* notes = new QPlainTextEdit(&dialog);
    site->setObjectName(QStringLiteral("txtSite"));
    serial->setObjectName(QStringLiteral("txtSerial"));
    notes->setObjectName(QStringLiteral("txtNotes"));
    notes->setPlainText(relay->notes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLabel(relay->displayName(), &dialog);
    name->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("Relay"), name);
    form->addRow(QStringLiteral("Site"), site);
    form->addRow(QStringLiteral("Serial"), serial);
    form->addRow(QStringLiteral("Notes"), notes);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    if (!m_store->setRelayDetails(relay->id, {site->text(), serial->text(), notes->toPlainText()},
                                  &error))
        tell(error);
    refresh();
}

// Created on first use and then reused. While hidden it does not follow the selection, so it is
// given the relay each time, before it is shown.
void LibraryWindow::showFieldHistory() {
    const library::RelayRow* relay = selectedRelay();
    if (!relay)
        return;
    if (!m_fieldHistory)
        m_fieldHistory = new FieldHistoryWindow(*m_store, this);
    m_fieldHistory->showRelay(*relay);
    m_fieldHistory->show();
    m_fieldHistory->raise();
}

} // namespace kx7
