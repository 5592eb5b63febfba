#pragma once

// The windows of the Tools menu. They only show what the widget-free parts compute: the
// comparison (settings/comparison.h), the settings check (editor/settingscheck.h) and the
// transfer record (link/transferrecord.h).

#include "settings/comparison.h"

#include <QDialog>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;

namespace kx7 {

class MainWindow;

// Tools > Compare: two of the editor, the relay and a settings file side by side, or a settings
// set added from elsewhere (a snapshot of the settings library).
class CompareDialog : public QDialog {
    Q_OBJECT
public:
    enum Source { Editor = 0, Relay = 1, File = 2 };

    explicit CompareDialog(MainWindow& window);

    // Offers a further settings set on both sides under `title`; its source number.
    int addSource(const QString& title, const SettingsText& settings);
    // Editor, Relay, File or a number addSource gave.
    void setSources(int first, int second);
    void setFile(const QString& path);
    // Reads the relay's settings now (Get From Relay) and compares again.
    void getFromRelay();
    // Writes the comparison as text; false when the file could not be written (the user is told).
    bool saveText(const QString& path);

    [[nodiscard]] const std::optional<SettingsComparison>& comparison() const {
        return m_comparison;
    }
    // What stands above the table: the count of differences, or why nothing is compared.
    [[nodiscard]] QString status() const;

private:
    struct Added {
        QString title;
        SettingsText settings;
    };

    [[nodiscard]] std::optional<SettingsText> settingsOf(int source, QString& why) const;
    [[nodiscard]] QString titleOf(int source) const;
    void compare();
    void fillTable();
    void chooseFile();
    void chooseTextFile();

    MainWindow& m_window;
    QComboBox* m_first;
    QComboBox* m_second;
    QLabel* m_file;
    QPushButton* m_get;
    QLabel* m_status;
    QTableWidget* m_table;
    QPushButton* m_save;
    QString m_path;
    std::vector<Added> m_added; // sources File + 1 onwards
    std::optional<SettingsComparison> m_comparison;
};

// Tools > Check Settings: the problems found; a click on one takes the user to its box. It stays
// open beside the main window while the user corrects the values.
class CheckSettingsWindow : public QDialog {
    Q_OBJECT
public:
    explicit CheckSettingsWindow(MainWindow& window);

    // Checks again and shows the list; the number of problems found.
    std::size_t refresh();
    [[nodiscard]] QListWidget* list() const { return m_list; }

private:
    void goTo(QListWidgetItem* item);

    MainWindow& m_window;
    QLabel* m_count;
    QListWidget* m_list;
};

// Tools > Transfer Record: the record file as plain text, read-only.
void showTransferRecord(QWidget* parent, const QString& program);

} // namespace kx7
