/*
 * Builds three tool windows: a side-by-side comparison of settings, a list of problems in the
 * current settings, and a read-only view of the transfer record. In the comparison, the index of
 * each combo box is a source number; compare() turns both numbers into settings through
 * settingsOf() and keeps the result in m_comparison. The table, the status line and the saved text
 * are all drawn from that result, so a change of source, file or relay data has to end in
 * compare(). The problem list stores a box name in each item, and goTo() hands it back to the main
 * window.
 */
#include "toolwindows.h"

#include "editor/settingscheck.h"
#include "filecommands.h"
#include "link/relaylink.h"
#include "link/transferrecord.h"
#include "mainwindow.h"
#include "ui/messages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kx7 {
namespace {

const QColor kDifferenceColour(255, 220, 220);

QLabel* plainLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText); // file paths and relay text are never markup
    return label;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them. With this off, Enter in a dialog does not start a relay read or a save by
    // accident.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Creates the widgets, joins them to the methods and runs a first comparison at the end. The last
// step needs everything before it, since compare() writes to the combo boxes' neighbours: the
// status label, the table and two of the buttons.
CompareDialog::CompareDialog(MainWindow& window)
    : QDialog(&window), m_window(window), m_first(new QComboBox(this)),
      m_second(new QComboBox(this)), m_file(plainLabel(this, QStringLiteral("lblFile"))),
      m_get(button(this, QStringLiteral("btnGetFromRelay"), QStringLiteral("&Get From Relay"))),
      m_status(plainLabel(this, QStringLiteral("lblDifferences"))), m_table(new QTableWidget(this)),
      m_save(button(this, QStringLiteral("btnSaveText"), QStringLiteral("&Save As Text..."))) {
    setObjectName(QStringLiteral("Compare"));
    setWindowTitle(QStringLiteral("Compare Settings"));
    // The order of these items must follow the Source enum, because currentIndex() is used
    // directly as the source number: Editor is 0, Relay 1 and File 2. Sources added later are
    // appended behind them.
    for (QComboBox* box : {m_first, m_second})
        box->addItems(
            {QStringLiteral("Editor"), QStringLiteral("Relay"), QStringLiteral("Settings File")});
    m_first->setObjectName(QStringLiteral("cboFirst"));
    m_second->setObjectName(QStringLiteral("cboSecond"));
    auto* choose = button(this, QStringLiteral("btnChooseFile"), QStringLiteral("Choose &File..."));
    auto* close = button(this, QStringLiteral("btnClose"), QStringLiteral("&Close"));

    auto* sources = new QHBoxLayout;
    sources->addWidget(new QLabel(QStringLiteral("Compare"), this));
    sources->addWidget(m_first);
    sources->addWidget(new QLabel(QStringLiteral("with"), this));
    sources->addWidget(m_second);
    sources->addStretch();
    sources->addWidget(m_get);
    auto* file = new QHBoxLayout;
    file->addWidget(choose);
    file->addWidget(m_file, 1);
    m_table->setObjectName(QStringLiteral("tblComparison"));
    m_table->setColumnCount(3);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The name column takes the spare width, while the two value columns are only as wide as their
    // contents.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    QFont bold = m_status->font();
    bold.setBold(true);
    m_status->setFont(bold);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sources);
    layout->addLayout(file);
    layout->addWidget(m_status);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    resize(720, 560);

    // activated is emitted only when the user picks an item, not by setCurrentIndex(). Code that
    // changes a side must therefore call compare() itself, and can set both sides first without
    // comparing a half-changed pair.
    connect(m_first, &QComboBox::activated, this, &CompareDialog::compare);
    connect(m_second, &QComboBox::activated, this, &CompareDialog::compare);
    connect(choose, &QPushButton::clicked, this, &CompareDialog::chooseFile);
    connect(m_get, &QPushButton::clicked, this, &CompareDialog::getFromRelay);
    connect(m_save, &QPushButton::clicked, this, &CompareDialog::chooseTextFile);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    const bool received = m_window.link().relaySettingsReceived();
    // Without relay settings the right side starts on File. As no path is set yet, the first
    // comparison then ends with the request to choose a file instead of a table.
    setSources(Editor, received ? Relay : File);
}

// Keeps the title and settings in m_added and offers the title in both boxes, so that the position
// in the vector and the index in the boxes stay in step. Nothing is compared until setSources() is
// called with the returned number or the user picks the entry.
int CompareDialog::addSource(const QString& title, const SettingsText& settings) {
    m_added.push_back({title, settings});
    for (QComboBox* box : {m_first, m_second})
        box->addItem(title);
    // The size is taken after the push, so the first added set gets 2 + 1 = 3, which is also its
    // index behind the three fixed items.
    return File + int(m_added.size());
}

void CompareDialog::setSources(int first, int second) {
    m_first->setCurrentIndex(first);
    m_second->setCurrentIndex(second);
    compare();
}

// Stores only the path; the file itself is read by settingsOf() at each comparison that uses it.
// An empty path takes the choice back.
void CompareDialog::setFile(const QString& path) {
    m_path = path;
    m_file->setText(path.isEmpty() ? QStringLiteral("No settings file chosen") : path);
    compare();
}

QString CompareDialog::titleOf(int source) const {
    // Undoes the numbering of addSource(): source 3 is m_added[3 - 2 - 1], the first entry. A
    // number beyond the added sets must not be passed, as the index is not checked.
    if (source > File)
        return m_added[std::size_t(source - File - 1)].title;
    switch (Source(source)) {
    case Editor:
        return QStringLiteral("Editor");
    case Relay:
        return QStringLiteral("Relay");
    case File:
        break;
    }
    // Shows the bare file name, since the title also heads a table column and the full path
    // already stands in m_file.
    return m_path.isEmpty() ? QStringLiteral("Settings File") : QFileInfo(m_path).fileName();
}

// Fetches the settings behind a source number. When the relay or file cannot supply them, the
// result is empty and `why` holds the text for the status line; on success `why` is left as it
// was.
std::optional<SettingsText> CompareDialog::settingsOf(int source, QString& why) const {
    if (source > File)
        return m_added[std::size_t(source - File - 1)].settings;
    // Serves as the base for the editor and file cases. In the editor case, elements the relay
    // lacks keep the line this constructor gave them.
    SettingsText settings(m_window.variant());
    RelayLink& link = m_window.link();
    switch (Source(source)) {
    case Editor:
        // Elements the relay lacks cannot be sent: the editor does not hold them for it.
        for (int i = 0; i < kSettableElements; ++i)
            if (link.isElementAvailable(i))
                settings.SettingsLines[std::size_t(i)] =
                    commandLine(m_window.variant(), i, m_window.record());
        return settings;
    case Relay:
        if (!link.relaySettingsReceived()) {
            why = QStringLiteral("No settings received from the relay yet: initialise "
                                 "communications, or use Get From Relay.");
            return std::nullopt;
        }
        return link.relaySettings();
    case File:
        if (m_path.isEmpty()) {
            why = QStringLiteral("Choose a settings file to compare.");
            return std::nullopt;
        }
        // Read afresh each time, so a file changed on disk shows its new contents at the next
        // comparison.
        if (!readSettingsFile(m_path, settings)) {
            why = QStringLiteral("Error in reading data from file: ") + m_path;
            return std::nullopt;
        }
        return settings;
    }
    // Reached only by a number below Editor, such as the -1 of a combo box with no selection.
    return std::nullopt;
}

// Rebuilds everything shown from the two selected sources. The Get button is also brought up to
// date here, which is how getFromRelay() gets it enabled again.
void CompareDialog::compare() {
    const int first = m_first->currentIndex();
    const int second = m_second->currentIndex();
    m_get->setEnabled(m_window.link().isOpen());
    QString why;
    const auto a = settingsOf(first, why);
    // The second source is asked only when the first one delivered, so `why` keeps the first
    // reason and is not overwritten by another.
    const auto b = a ? settingsOf(second, why) : std::nullopt;
    // Dropped before the new attempt: if that fails, no earlier result is left for the table or
    // for saveText() to use.
    m_comparison.reset();
    // The variants are compared by address, so both sets must point to the same Variant object to
    // count as one build.
    if (a && b && a->variant != b->variant)
        why = QStringLiteral("%1 and %2 are of different builds (%3 and %4): they cannot be "
                             "compared.")
                  .arg(titleOf(first), titleOf(second), a->variant->element5Keyword,
                       b->variant->element5Keyword);
    else if (a && b)
        m_comparison = compareSettings(*a, *b);
    m_status->setText(m_comparison ? differenceCountText(m_comparison->differenceCount()) : why);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Setting"), titleOf(first), titleOf(second)});
    m_save->setEnabled(m_comparison.has_value());
    fillTable();
}

void CompareDialog::fillTable() {
    // Zero rows clear the table when there is no comparison, so old values do not stand under a
    // status line that explains a failure.
    m_table->setRowCount(m_comparison ? int(m_comparison->fields.size()) : 0);
    if (!m_comparison)
        return;
    int row = 0;
    for (const ComparedField& f : m_comparison->fields) {
        const QStringList texts = {f.name, f.first.value_or(QStringLiteral("absent")),
                                   f.second.value_or(QStringLiteral("absent"))};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            if (f.differs) {
                item->setBackground(kDifferenceColour);
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            // Tests the optional itself and not the text, so only a value missing on that side
            // turns grey. Column 0 is the name and is left out.
            if (column > 0 && !(column == 1 ? f.first : f.second))
                item->setForeground(Qt::gray);
            // The table takes ownership of the item and deletes the one it replaces, so refilling
            // needs no clean-up.
            m_table->setItem(row, column, item);
        }
        ++row;
    }
}

QString CompareDialog::status() const {
    return m_status->text();
}

void CompareDialog::chooseFile() {
    // The kx7:: prefix is needed because this member function hides the free function of the same
    // name.
    const QString path = kx7::chooseFile(this, m_window.variant(), QFileDialog::AcceptOpen);
    if (!path.isEmpty()) {
        // Makes sure the chosen file is on show. With Editor against Relay the second side becomes
        // File; if either side is File already, both stay as they are.
        if (m_first->currentIndex() != File && m_second->currentIndex() != File)
            m_second->setCurrentIndex(File);
        setFile(path);
    }
}

void CompareDialog::getFromRelay() {
    RelayLink& link = m_window.link();
    if (!link.isOpen())
        return;
    // Keeps a further click out while the read runs; compare() sets the button again by whether
    // the link is open.
    m_get->setEnabled(false);
    (void)link.readSettings(); // the link tells the user itself when nothing arrives in time
    if (m_first->currentIndex() != Relay && m_second->currentIndex() != Relay)
        m_second->setCurrentIndex(Relay);
    // Runs whatever the read returned: the status line then shows either a comparison or why there
    // is none.
    compare();
}

void CompareDialog::chooseTextFile() {
    const QString path =
        kx7::chooseFile(this, {QStringLiteral("Text (*.txt)"), QStringLiteral("All Files (*)")},
                        QFileDialog::AcceptSave);
    if (!path.isEmpty())
        saveText(path);
}

// Writes the comparison on show, without fetching the sources again. With no comparison it returns
// false and shows no message.
bool CompareDialog::saveText(const QString& path) {
    if (!m_comparison)
        return false;
    const QByteArray bytes = comparisonText(*m_comparison, titleOf(m_first->currentIndex()),
                                            titleOf(m_second->currentIndex()))
                                 .toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an existing file untouched.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
        file.write(bytes) == bytes.size() && file.commit())
        return true;
    showMessage(this, QStringLiteral("Compare Settings"),
                QStringLiteral("The comparison could not be written to ") + path,
                QMessageBox::Warning);
    return false;
}

// Leaves the list empty: the check runs only when refresh() is called, from outside or by Check
// Again. Qt::Tool keeps the window above its parent.
CheckSettingsWindow::CheckSettingsWindow(MainWindow& window)
    : QDialog(&window, Qt::Tool), m_window(window),
      m_count(plainLabel(this, QStringLiteral("lblProblems"))), m_list(new QListWidget(this)) {
    setObjectName(QStringLiteral("CheckSettings"));
    setWindowTitle(QStringLiteral("Check Settings"));
    m_list->setObjectName(QStringLiteral("lstProblems"));
    auto* again = button(this, QStringLiteral("btnCheckAgain"), QStringLiteral("Check &Again"));
    auto* close = button(this, QStringLiteral("btnClose"), QStringLiteral("&Close"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(again);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_count);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(560, 300);
    connect(again, &QPushButton::clicked, this, &CheckSettingsWindow::refresh);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Clicks and keyboard activation are separate signals. Where one click emits both, goTo() just
    // names the same box twice.
    connect(m_list, &QListWidget::itemClicked, this, &CheckSettingsWindow::goTo);
    connect(m_list, &QListWidget::itemActivated, this, &CheckSettingsWindow::goTo);
}

std::size_t CheckSettingsWindow::refresh() {
    const auto problems = m_window.settingsProblems();
    m_count->setText(problemCountText(problems.size()));
    m_list->clear();
    for (const SettingsProblem& p : problems) {
        // Giving the list as parent both appends the item and hands over its ownership, so clear()
        // frees it at the next refresh.
        auto* item = new QListWidgetItem(p.text, m_list);
        item->setData(Qt::UserRole, p.box);
    }
    return problems.size();
}

void CheckSettingsWindow::goTo(QListWidgetItem* item) {
    if (item)
        m_window.goToBox(item->data(Qt::UserRole).toString());
}

// Reads the record once on opening and blocks in exec() until closed; transfers recorded meanwhile
// do not appear.
void showTransferRecord(QWidget* parent, const QString& program) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("TransferRecord"));
    dialog.setWindowTitle(QStringLiteral("Transfer Record"));
    const QString path = transferRecordPath(program);
    QFile file(path);
    auto* text = new QPlainTextEdit(&dialog); // plain text: the record is never markup
    text->setObjectName(QStringLiteral("txtRecord"));
    text->setReadOnly(true);
    // Wrapped, also inside a long path: a record line is read whole without scrolling sideways.
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setPlainText(file.open(QIODevice::ReadOnly)
                           ? QString::fromUtf8(file.readAll())
                           : QStringLiteral("No transfers recorded yet (") + path + u')');
    auto* where = plainLabel(&dialog, QStringLiteral("lblRecordPath"));
    where->setText(path);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button has the reject role, so it emits rejected and not accepted.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(where);
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
    dialog.resize(900, 400);
    dialog.exec();
}

} // namespace kx7
