#pragma once

// A stand-in for the main window's editor: every box and option group of a build, named as the
// main window names them, on four tab pages, a File menu whose Save commits the focused control
// first, and the settings record over these widgets with the default settings decoded into it.

#include "editor/editorcontroller.h"
#include "settings/record.h"
#include "settings/settingstext.h"

#include <QMainWindow>
#include <memory>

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

    QMainWindow window;
    QTabWidget* tabs = nullptr;
    QMenu* fileMenu = nullptr;
    QAction* save = nullptr;
    int saves = 0; // Save commands that ran
    SettingsText settings;
    std::unique_ptr<EditorController> editor;
};

} // namespace kx7::test
