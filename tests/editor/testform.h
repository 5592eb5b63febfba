#pragma once

// The real main window, started as the program starts it (with a short splash, a store in a
// temporary config folder and a terminator that keeps the test alive), with shortcuts to its
// editor's controls. File > Save's dialog is cancelled as soon as it shows and counted.

#include "app/mainwindow.h"
#include "editor/editorcontroller.h"
#include "settings/record.h"
#include "settings/settingstext.h"
#include "support/startedwindow.h"

#include <QTimer>

class QAbstractButton;
class QAction;
class QLineEdit;
class QMenu;
class QTabWidget;

namespace kx7::test {

class TestForm : public SettingsRecord {
public:
    explicit TestForm(const Variant& variant);
    ~TestForm() override;

    [[nodiscard]] int selectedIndex(const QString& group) const override;
    bool selectIndex(const QString& group, int index) override;
    [[nodiscard]] QString fieldText(const QString& field) const override;
    void setFieldText(const QString& field, const QString& text) override;

    [[nodiscard]] QLineEdit* box(const QString& name) const;
    [[nodiscard]] QAbstractButton* button(const QString& group, int index) const;

    // Shows the window and waits until it is the active window.
    void showActive();
    // Brings the tab page holding a control to the front.
    void showPageOf(QWidget* control);

private:
    StartedWindow m_main;
    QTimer m_dialogWatch;

public:
    MainWindow& window;
    QTabWidget* tabs = nullptr;
    QMenu* fileMenu = nullptr;
    QAction* save = nullptr;
    int saves = 0; // Save commands that got as far as their file dialog
    SettingsText& settings;
    EditorController* editor = nullptr;
};

} // namespace kx7::test
