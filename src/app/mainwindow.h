#pragma once

// The main window KX7TLN: menus, the four-tab settings editor, the hidden metering panel and the
// hidden controls, the start-up sequence, the fixed size, the hot corner and the exit sequence.
// Its option groups and value fields are the settings record; it owns the one SettingsText.

#include "editor/settingscheck.h"
#include "editorform.h"
#include "link/linkhost.h"
#include "settings/record.h"
#include "settings/settingstext.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QMouseEvent;
class QTabWidget;
class QTimer;

namespace kx7 {

class CheckSettingsWindow;
class EditorController;
class LibraryWindow;
class LinkHost;
class LogoWidget;
class MeteringMode;
class MeterPanel;
class PortSelection;
class RecorderTools;
class RelayLink;
class TransferTools;
class WindowLibrary;

struct MainWindowOptions {
    int splashMs = 5000;           // the program always shows the splash for 5 s; tests shorten it
    int meteringPollMs = 1000;     // MeteringTimer; tests shorten it
    int meteringTimeOutMs = 10000; // TimeOutTimer; tests shorten it
    QString libraryPath;           // the settings library; empty: the shared one of the user
    bool recordInLibrary = true;   // tests of other things may go without the library
};

class MainWindow : public QMainWindow, public SettingsRecord {
    Q_OBJECT
public:
    explicit MainWindow(const Variant& variant, MainWindowOptions options = {});
    ~MainWindow() override;

    // Start-up: busy pointer, caption, splash, default settings decoded into the editor, port
    // number and window position from the store. `splashStep` shows the splash and returns once
    // it has closed (it may be on the screen already); by default a splash of its own.
    void startUp(const std::function<void()>& splashStep = {});

    // The settings record over the real widgets. Writing never validates or re-encodes.
    [[nodiscard]] int selectedIndex(const QString& group) const override;
    bool selectIndex(const QString& group, int index) override;
    [[nodiscard]] QString fieldText(const QString& field) const override;
    void setFieldText(const QString& field, const QString& text) override;
    void showSoftwareVersion(const QString& caption) override;

    [[nodiscard]] SettingsText& settings() { return m_settings; }
    [[nodiscard]] SettingsRecord& record() { return *this; }
    [[nodiscard]] const Variant& variant() const { return m_variant; }

    // Enables or disables one optional element ("PhBal", "RevPwr", "ReactI", "DBus", "Sync"):
    // its frames, option buttons and text boxes; the boxes are set to "0" either way.
    void SetElementAvailable(const QString& name, bool available);

    // Busy (hourglass) pointer: set or reset, never stacked.
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }

    // The serial control's port number (the link's own), set at start-up from the store.
    [[nodiscard]] int commPortNumber() const;
    // The relay link: its serial control, the dialogue with the relay, the port selection.
    [[nodiscard]] RelayLink& link() { return *m_link; }
    [[nodiscard]] LinkHost& linkHost() { return *m_linkHost; }
    [[nodiscard]] PortSelection& portSelection() { return *m_ports; }
    // Runs first in ExitProgram: the link sends the goodbye lines when its port is open and
    // returns once they are on the wire.
    void setExitHook(std::function<void()> hook) { m_exitHook = std::move(hook); }
    // The entry rules of every box and option button of the editor.
    [[nodiscard]] EditorController& editor() { return *m_editor; }
    // Commands that use the settings (Save, Print, Send To Relay, Display Data, Enable Metering)
    // first run the leave action of the focused box or option button, as a menu does not move
    // the focus: false when its value was refused, and the command must then not run.
    [[nodiscard]] bool commitPendingEdit();
    // What ends the process (std::_Exit by default); tests replace it to stay alive.
    void setTerminator(std::function<void(int)> terminate) { m_terminate = std::move(terminate); }

    // The metering session's state: replies go to the mode; the raw line is asked for.
    [[nodiscard]] bool MeteringActive() const;
    void setMeteringActive(bool on);
    [[nodiscard]] bool RawMeterView() const;
    void setRawMeterView(bool on);
    // The link's state and a running send pass, as the link reports them; with metering and
    // recording they decide every menu item (updateMenus).
    void setLinkState(LinkState state);
    void setSendInProgress(bool running);
    void updateMenus();
    [[nodiscard]] bool SmallScreen() const;

    [[nodiscard]] QTabWidget* tabMain() const { return m_form.tabMain; }
    [[nodiscard]] QGroupBox* frmMeterData() const { return m_frmMeterData; }
    [[nodiscard]] QLabel* lblMeterData() const { return m_lblMeterData; }
    [[nodiscard]] QLabel* nullObject() const { return m_nullObject; }
    [[nodiscard]] QTimer* delayTimer() const { return m_delayTimer; }
    [[nodiscard]] QTimer* timeOutTimer() const { return m_timeOutTimer; }
    [[nodiscard]] QTimer* meteringTimer() const { return m_meteringTimer; }
    [[nodiscard]] QAction* menuAction(const QString& name) const;
    [[nodiscard]] MeteringMode& metering() { return *m_metering; }
    [[nodiscard]] MeterPanel& meterPanel() { return *m_meterPanel; }
    [[nodiscard]] RecorderTools& recorder() { return *m_recorder; }
    // The settings library the window records into (its libraryChanged() tells of new
    // snapshots); nullptr when the window records nothing.
    [[nodiscard]] WindowLibrary* library() { return m_library.get(); }

    // Normal state at 9600 x 7200 twips (client area), or maximized on a small screen.
    void FitMainWindow();
    void RestoreWindowPosition();
    // Goodbye to the relay, position saved, program ended at once. Returns only when a test
    // has replaced the terminator.
    void ExitProgram();
    void showAboutBox();

    // What Check Settings finds in the editor, skipping elements the relay lacks.
    [[nodiscard]] std::vector<SettingsProblem> settingsProblems() const;
    // Shows the Check Settings window beside the editor, checked afresh; the problems found.
    std::size_t showSettingsCheck();
    [[nodiscard]] CheckSettingsWindow* settingsCheckWindow() const { return m_checkWindow; }
    // Tools > Settings Library: the one library window, opened or raised.
    void showLibrary();
    [[nodiscard]] LibraryWindow* libraryWindow() const { return m_libraryWindow; }
    // Brings the tab holding a box to the front and puts the focus in the box.
    void goToBox(const QString& box);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildClientArea();
    void buildLink();
    void buildToolsMenu();
    [[nodiscard]] bool readyToSend();
    void buildReportCommands(); // File > Print and Display Data
    void buildMetering();
    void readPortNumber();
    void saveWindowPosition();
    void keepOnScreen(QPoint wanted);
    void hotCorner(const QMouseEvent& event);
    [[nodiscard]] double screenDpi() const;

    const Variant& m_variant;
    MainWindowOptions m_options;
    SettingsText m_settings;
    double m_dpi;
    EditorForm m_form;
    LogoWidget* m_picture1 = nullptr;
    QLabel* m_lblMeterData = nullptr;
    QLabel* m_nullObject = nullptr;
    QGroupBox* m_frmMeterData = nullptr;
    QTimer* m_delayTimer = nullptr;
    QTimer* m_timeOutTimer = nullptr;
    QTimer* m_meteringTimer = nullptr;

    bool m_busy = false;
    LinkState m_linkState = LinkState::Closed;
    bool m_sending = false;
    bool m_exiting = false;
    bool m_shownOnce = false;
    QSize m_refusedSize; // a size the window system keeps imposing is not fought forever
    std::function<void()> m_exitHook;
    EditorController* m_editor = nullptr;
    std::unique_ptr<LinkHost> m_linkHost;
    RelayLink* m_link = nullptr;
    PortSelection* m_ports = nullptr;
    CheckSettingsWindow* m_checkWindow = nullptr;
    LibraryWindow* m_libraryWindow = nullptr;
    std::unique_ptr<TransferTools> m_tools;
    std::unique_ptr<WindowLibrary> m_library;
    MeterPanel* m_meterPanel = nullptr;
    MeteringMode* m_metering = nullptr;
    RecorderTools* m_recorder = nullptr;
    std::function<void(int)> m_terminate;
};

} // namespace kx7
