/*
 * Ties the editor form, the relay link, metering, recording and the settings library to one set of
 * menus, and serves as the settings record through which those parts read and write the widgets by
 * name. The constructor builds in dependency order, because later steps look up actions or
 * dereference pointers that earlier ones have set. Commands that read the editor first settle the
 * box being edited. The link and send states are kept as members and turned into menu states in
 * updateMenus. Closing runs through ExitProgram, which by default ends the process without running
 * destructors.
 */
#include "mainwindow.h"

#include "about.h"
#include "editor/editorcontroller.h"
#include "editorlayout.h"
#include "filecommands.h"
#include "librarywindow.h"
#include "link/communicationsdialog.h"
#include "link/portdevice.h"
#include "link/relaylink.h"
#include "link/transfertools.h"
#include "logo.h"
#include "mainmenus.h"
#include "meteringmode.h"
#include "meterpanel.h"
#include "ratiodialog.h"
#include "recordertools.h"
#include "report/reportcommands.h"
#include "settings/numbers.h"
#include "settings/textutil.h"
#include "splash.h"
#include "store/inistore.h"
#include "toolwindows.h"
#include "twips.h"
#include "ui/beep.h"
#include "ui/messages.h"
#include "windowlibrary.h"
#include "windowlinkhost.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace kx7 {
namespace {

// Twips are 1/1440 inch, so this is 3 pixels at 96 dpi.
constexpr int kHotCornerTwips = 45;

} // namespace

// Menus come first because every later step finds its actions by name, and the client area next
// because the link and metering take its timers and group box. The recorder comes after both, as
// it needs the metering session and the link's trace. The fit is last, when the menu bar has its
// menus and can tell its height. The variant is held by reference and must outlive the window.
MainWindow::MainWindow(const Variant& variant, MainWindowOptions options)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      m_variant(variant), m_options(options), m_settings(variant), m_dpi(logicalDpiX()),
      m_terminate([](int code) {
          // _Exit runs no destructors or atexit handlers and need not flush stdio, so buffered
          // output is written out first.
          std::fflush(nullptr);
          std::_Exit(code);
      }) {
    setObjectName(QStringLiteral("KX7TLN"));
    buildMenus();
    buildClientArea();
    m_editor = new EditorController(m_variant, m_settings, *this, this, this);
    buildLink();
    buildToolsMenu();
    buildMetering();
    m_recorder = new RecorderTools(*this, m_metering->session(), m_link->trace());
    FitMainWindow();
}

void MainWindow::buildToolsMenu() {
    connect(menuAction(QStringLiteral("mnuToolsCompare")), &QAction::triggered, this, [this] {
        if (!commitPendingEdit()) // a half-typed value is checked first, as for Save
            return;
        CompareDialog dialog(*this);
        dialog.exec();
    });
    connect(menuAction(QStringLiteral("mnuToolsCheckSettings")), &QAction::triggered, this, [this] {
        if (commitPendingEdit())
            showSettingsCheck();
    });
    connect(menuAction(QStringLiteral("mnuToolsTransferRecord")), &QAction::triggered, this,
            [this] { showTransferRecord(this, m_variant.programName); });
    connect(menuAction(QStringLiteral("mnuToolsLibrary")), &QAction::triggered, this,
            &MainWindow::showLibrary);
    connect(menuAction(QStringLiteral("mnuToolsSendChangedLines")), &QAction::triggered, this,
            [this] {
                if (readyToSend())
                    m_tools->sendChangedLines();
            });
    // Verifying needs only the edited box settled; the whole-settings check in readyToSend guards
    // the two send commands.
    connect(menuAction(QStringLiteral("mnuToolsVerifyRelay")), &QAction::triggered, this, [this] {
        if (commitPendingEdit())
            m_tools->verifyRelay();
    });
}

bool MainWindow::readyToSend() {
    // A half-typed value is checked first; then nothing goes while the editor holds a value it
    // would itself refuse: the list of what to correct is shown instead.
    if (!commitPendingEdit())
        return false;
    // The check reads the live widgets through the settings record, so it has to follow the commit
    // or it would judge the text from before it.
    if (settingsProblems().empty())
        return true;
    showSettingsCheck();
    return false;
}

std::vector<SettingsProblem> MainWindow::settingsProblems() const {
    // Availability is asked of the link on every check, so the result follows what the link knows
    // at that moment.
    return checkSettings(m_variant, *this,
                         [this](int element) { return m_link->isElementAvailable(element); });
}

std::size_t MainWindow::showSettingsCheck() {
    // Made once and placed only then, so a later check leaves the window where the user has moved
    // it. With the main window's frame at x 100 and 640 wide, topRight is 739 and the check window
    // opens at 747.
    if (!m_checkWindow) {
        m_checkWindow = new CheckSettingsWindow(*this);
        m_checkWindow->move(frameGeometry().topRight() + QPoint(8, 0));
    }
    // Refreshed before it is shown, so the results of an earlier check never flash up.
    const std::size_t found = m_checkWindow->refresh();
    m_checkWindow->show();
    m_checkWindow->raise();
    return found;
}

void MainWindow::showLibrary() {
    // The window is made once, and its connections are made with it: connecting on each call would
    // run every slot several times per signal. Without a recording library it still opens, but
    // nothing drives its sync display.
    if (!m_libraryWindow) {
        m_libraryWindow =
            new LibraryWindow(*this, m_options.libraryPath.isEmpty() ? library::defaultLibraryPath()
                                                                     : m_options.libraryPath);
        // What the program records shows in the open window without a Refresh.
        if (m_library) {
            WindowLibrary* library = m_library.get();
            connect(library, &WindowLibrary::libraryChanged, m_libraryWindow,
                    &LibraryWindow::refresh);
            m_libraryWindow->setTeamServer(library->teamServer());
            // A sync may have started or ended before this window existed, and its signals are
            // gone by now, so the present state is shown by hand. A running sync takes precedence
            // over the result of the last one.
            if (library->isSyncing())
                m_libraryWindow->showSyncing();
            else if (library->lastSync())
                m_libraryWindow->showSynced(*library->lastSync(), library->lastSyncTime());
            connect(library, &WindowLibrary::syncStarted, m_libraryWindow,
                    &LibraryWindow::showSyncing);
            connect(library, &WindowLibrary::synced, m_libraryWindow,
                    [this, library](const library::SyncResult& result) {
                        m_libraryWindow->showSynced(result, library->lastSyncTime());
                    });
            connect(m_libraryWindow, &LibraryWindow::syncRequested, library,
                    &WindowLibrary::syncNow);
        }
    }
    m_libraryWindow->show();
    m_libraryWindow->raise();
    m_libraryWindow->activateWindow();
}

// An unknown box name does nothing. The page is revealed and the window activated before the focus
// is set, since keyboard focus takes effect only in the active window and a box on a hidden page
// could not be seen.
void MainWindow::goToBox(const QString& box) {
    const auto it = m_form.fields.find(box);
    if (it == m_form.fields.end())
        return;
    QLineEdit* field = it->second;
    revealPage(field);
    activateWindow();
    raise();
    field->setFocus(Qt::OtherFocusReason);
}

// The host comes before the link that talks to it, and the link before the port selection and the
// transfer tools, which are given references to it.
void MainWindow::buildLink() {
    m_linkHost = std::make_unique<WindowLinkHost>(*this);
    m_delayTimer->setTimerType(Qt::PreciseTimer); // the relay gets its full pauses, not 95 %
    // A coarse timer lets a 1 s poll drift by up to 50 ms; the snapshots keep their second.
    m_meteringTimer->setTimerType(Qt::PreciseTimer);
    m_link = new RelayLink(*m_linkHost, m_delayTimer, this);
    // A Get From Relay after a logon that read nothing turns sending on.
    connect(m_link, &RelayLink::settingsReceived, this, &MainWindow::updateMenus);
    if (m_options.recordInLibrary)
        m_library = std::make_unique<WindowLibrary>(
            m_variant, m_options.libraryPath, [this] { return m_linkHost->programmingCode(); },
            [this](const QString& title, const QString& text) {
                m_link->tellUser(title, text, MessageIcon::Warning);
            });
    setStoredDevices(storedCommPortValue); // the devices the store names for the ports
    // The ground-fault build records the port as the dialog loads.
    m_ports = new PortSelection(this, *m_link, [this](int port) { m_linkHost->recordPort(port); });
    // The caption at the moment of the click is passed on, so the menu's text is an input to
    // openCloseClicked and not just decoration.
    QAction* openClose = menuAction(QStringLiteral("mnuCommOpenClose"));
    connect(openClose, &QAction::triggered, this,
            [this, openClose] { m_ports->openCloseClicked(openClose->text()); });
    m_tools = std::make_unique<TransferTools>(*m_link, *m_linkHost);
    connect(menuAction(QStringLiteral("mnuCommSendToRelay")), &QAction::triggered, this, [this] {
        if (readyToSend())
            m_tools->sendToRelay();
    });
    // Wired straight to the link: reading from the relay waits for neither a pending edit nor the
    // settings check.
    connect(menuAction(QStringLiteral("mnuCommGetFromRelay")), &QAction::triggered, m_link,
            &RelayLink::GetFromRelay);
    buildReportCommands();
    // The goodbye is on the wire before the process ends; no wait outlives the program.
    setExitHook([this] {
        // The hook is installed before the constructor makes the recorder, hence the null check.
        if (m_recorder) // the recording says why it ends: the process goes without destructors
            m_recorder->stopRecording(QStringLiteral("program closed"));
        // The metering timers stop before the goodbye, so none of their ticks can start new work
        // during or after it. The waits are ended only once the goodbye has been said.
        m_metering->stopTimers();
        m_link->sayGoodbye();
        m_link->endAllWaits();
        if (m_library) // what was read or sent last is in the library too
            m_library->flush(2000);
    });
}

void MainWindow::buildReportCommands() {
    connect(menuAction(QStringLiteral("mnuFilePrint")), &QAction::triggered, this, [this] {
        if (commitPendingEdit())
            showPrintBox(this, m_settings, *this);
    });
    connect(menuAction(QStringLiteral("mnuDisplayDataScreen")), &QAction::triggered, this, [this] {
        if (commitPendingEdit())
            showScreenReport(this, m_settings, *this,
                             [this](int index) { return m_link->isElementAvailable(index); });
    });
    // Shows the last reply held by the link, not the editor's boxes, so there is no edit to
    // commit.
    connect(menuAction(QStringLiteral("mnuDisplayDataRelay")), &QAction::triggered, this,
            [this] { showRelayReport(this, m_link->lastRelayReply()); });
}

void MainWindow::buildMetering() {
    m_meterPanel = new MeterPanel(m_frmMeterData, m_variant, m_dpi);
    // The mode works on the panel made just above and on the window's own timers and link, so all
    // of them must exist by now.
    m_metering = new MeteringMode(*this, *m_link, *m_meterPanel, *m_meteringTimer, *m_timeOutTimer);
    // While metering is active the commit is skipped by the short circuit, so a value the editor
    // would refuse cannot keep the user from turning metering off.
    QAction* item = menuAction(QStringLiteral("mnuMeterStartViewMeteringData"));
    connect(item, &QAction::triggered, this, [this, item] {
        // The box still being edited is checked (and the editor refreshed) before the mode
        // hides it.
        if (MeteringActive() || commitPendingEdit())
            m_metering->menuClicked(item->text());
    });
    connect(m_meterPanel->btnCTRatio(), &QPushButton::clicked, this, [this] {
        // The ratios are taken again after the dialog returns, whatever its outcome.
        showRatioDialog(RatioKind::CT, m_meterPanel->btnCTRatio(), *m_editor, this);
        m_metering->takeRatios();
    });
    connect(m_meterPanel->btnPTRatio(), &QPushButton::clicked, this, [this] {
        showRatioDialog(RatioKind::PT, m_meterPanel->btnPTRatio(), *m_editor, this);
        m_metering->takeRatios();
    });
}

// The session is the only holder of the active and raw-view flags; the window keeps no copy. These
// four accessors therefore work only after buildMetering.
bool MainWindow::MeteringActive() const {
    return m_metering->session().active();
}

void MainWindow::setMeteringActive(bool on) {
    m_metering->session().setActive(on);
}

bool MainWindow::RawMeterView() const {
    return m_metering->session().rawView();
}

void MainWindow::setRawMeterView(bool on) {
    m_metering->session().setRawView(on);
}

// The member is set first because updateMenus reads it back; the same holds for setSendInProgress.
void MainWindow::setLinkState(LinkState state) {
    m_linkState = state;
    updateMenus();
}

void MainWindow::setSendInProgress(bool running) {
    m_sending = running;
    updateMenus();
}

// All inputs are gathered afresh on each call, so it does not matter which of them changed or in
// what order. Metering and the recorder are null until late in the constructor and count as off
// until then; the link is used unchecked, so no call may come before buildLink has set it.
void MainWindow::updateMenus() {
    MenuInputs in;
    in.link = m_linkState;
    in.relayBuildMatches = m_link->relayBuildMatches();
    in.relaySettingsRead = m_link->relaySettingsReceived();
    in.sending = m_sending;
    in.metering = m_metering ? m_metering->session().state() : MeteringState::Off;
    in.recording = m_recorder && m_recorder->recording();
    applyMenuStates(this, in);
}

int MainWindow::commPortNumber() const {
    return m_link->port().portNumber();
}

bool MainWindow::commitPendingEdit() {
    return m_editor->commitFocusedControl();
}

// Runs only if the window is destroyed without the process ending, for example after a replaced
// terminator has returned; the default exit never gets here.
MainWindow::~MainWindow() {
    // The link and its dialog talk to the host; both go before it does.
    m_tools.reset();
    // Left to QObject's clean-up of children, these would go only after the members, the link host
    // among them. The port selection goes before the link it refers to. Deleting a child by hand
    // takes it off its parent's list, so it is not deleted twice.
    delete m_ports;
    delete m_link;
    m_library.reset();
    setBusy(false);
}

// The menus must be built before menuAction can find anything in them. The handlers test m_library
// when they run, not here, because buildLink creates it later; an empty path records nothing.
void MainWindow::buildMenus() {
    buildMainMenus(menuBar());
    connect(menuAction(QStringLiteral("mnuFileOpen")), &QAction::triggered, this, [this] {
        if (const QString path = fileOpen(this, m_settings, *this); !path.isEmpty() && m_library)
            m_library->recordFile(path);
    });
    connect(menuAction(QStringLiteral("mnuFileSave")), &QAction::triggered, this, [this] {
        if (!commitPendingEdit())
            return;
        if (const QString path = fileSave(this, m_settings, *this); !path.isEmpty() && m_library)
            m_library->recordFile(path);
    });
    connect(menuAction(QStringLiteral("mnuFileExit")), &QAction::triggered, this,
            &MainWindow::ExitProgram);
    connect(menuAction(QStringLiteral("mnuAboutBox")), &QAction::triggered, this,
            &MainWindow::showAboutBox);
}

void MainWindow::buildClientArea() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // Lets eventFilter see presses on the bare client area, which is where the hot corner lies.
    client->installEventFilter(this);
    setCentralWidget(client);
    const auto place = [this](QWidget* w, const QRect& twips) {
        w->setGeometry(twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), m_dpi));
    };

    m_picture1 = new LogoWidget(client);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    place(m_picture1, kPicture1Twips);
    connect(m_picture1, &LogoWidget::doubleClicked, this, &MainWindow::showAboutBox);

    m_lblMeterData = new QLabel(client);
    m_lblMeterData->setObjectName(QStringLiteral("lblMeterData"));
    m_lblMeterData->setTextFormat(Qt::PlainText); // raw relay text
    place(m_lblMeterData, kMeterDataLabelTwips);
    m_lblMeterData->hide();

    m_nullObject = new QLabel(QStringLiteral("Label1"), client);
    m_nullObject->setObjectName(QStringLiteral("NullObject"));
    m_nullObject->setTextFormat(Qt::PlainText);
    place(m_nullObject, kMeterDataLabelTwips);
    m_nullObject->installEventFilter(this);
    m_nullObject->setVisible(BetaBuild);

    m_form = buildEditorForm(client, m_variant, m_dpi);
    place(m_form.tabMain, kTabMainTwips);
    // Indexes start at 0, so this opens the fourth tab.
    m_form.tabMain->setCurrentIndex(3);

    m_frmMeterData =
        new QGroupBox(QStringLiteral(" KX7 Generator Protection Relay Metering Data "), client);
    m_frmMeterData->setObjectName(QStringLiteral("frmMeterData"));
    // The panel has the same rectangle as the tabs and starts hidden, since the two take turns in
    // one place.
    place(m_frmMeterData, kTabMainTwips);
    m_frmMeterData->hide();

    // The timers are only named and given an interval here; none is started.
    const auto timer = [this](const char* name, int interval) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        return t;
    };
    m_delayTimer = timer("DelayTimer", 0);
    m_timeOutTimer = timer("TimeOutTimer", m_options.meteringTimeOutMs);
    m_meteringTimer = timer("MeteringTimer", m_options.meteringPollMs);
}

// Searches the whole object tree for an objectName and gives nullptr when there is none. The
// callers here use the result unchecked, so their names must match the menu table exactly.
QAction* MainWindow::menuAction(const QString& name) const {
    return findChild<QAction*>(name);
}

void MainWindow::startUp(const std::function<void()>& splashStep) {
    setBusy(true);
    // Holds back the library's messages during start-up; the release at the end of this method is
    // its counterpart, and one without the other would leave them held.
    if (m_library)
        m_library->holdMessages();
    setWindowTitle(startUpCaption(BetaBuild));
    // ElementKeywords were filled when m_settings was made for this build.
    if constexpr (BetaBuild)
        showMessage(this, QStringLiteral(" Beta Version "),
                    QStringLiteral("This software version is for Mirtal\r\n"
                                   "         Electric internal use only."));
    if (splashStep) {
        splashStep();
    } else {
        Splash splash(m_variant.versionText, m_options.splashMs);
        splash.exec();
    }
    // The defaults are loaded into the settings text first, and decoding then writes that text
    // into the widgets through the settings record.
    LoadDefaultSettings(m_settings);
    DecodeSettings(m_settings, *this, BetaBuild);
    readPortNumber();
    RestoreWindowPosition();
    setBusy(false);
    setRawMeterView(false);
    if (m_library) // told from the main loop, once the window is shown
        QTimer::singleShot(0, m_library.get(), &WindowLibrary::releaseMessages);
}

// A stored 3 is used as it is. A missing or unreadable value, or 0, becomes port 1, which is also
// written back so that the next start finds it.
void MainWindow::readPortNumber() {
    const auto port =
        integerOfField(ReadIniValue(QStringLiteral("CommPort"), QStringLiteral("Port")));
    if (port && *port != 0) {
        m_link->port().setPortNumber(*port); // no range check: the dialog then selects nothing
        return;
    }
    m_link->port().setPortNumber(1);
    WriteIniValue(QStringLiteral("CommPort"), QStringLiteral("Port"), QStringLiteral("1"));
}

// Saving and restoring the position both convert with this value, so stored twips lead back to the
// same place while the dpi is unchanged. The layout uses m_dpi instead, which is also the fallback
// when there is no screen.
double MainWindow::screenDpi() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInch() : m_dpi;
}

void MainWindow::RestoreWindowPosition() {
    const double dpi = screenDpi();
    const int top =
        storedPosition(ReadIniValue(QStringLiteral("ScreenPosition"), QStringLiteral("Top")));
    const int left =
        storedPosition(ReadIniValue(QStringLiteral("ScreenPosition"), QStringLiteral("Left")));
    // Left is x and top is y, although top is read first. At 96 dpi a pixel is 15 twips, so a
    // stored Left of 1500 gives x 100.
    keepOnScreen(QPoint(twipsToPixels(left, dpi), twipsToPixels(top, dpi)));
}

void MainWindow::keepOnScreen(QPoint wanted) {
    // A position saved with a monitor since removed must not put the window out of sight.
    QList<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens())
        areas << s->availableGeometry();
    move(placeOnScreens(wanted, frameGeometry().size(), areas));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimizing, and
    // are passed over. Only the first show by the program corrects the position, so later ones
    // leave the window where the user put it.
    if (!m_shownOnce && !event->spontaneous()) {
        m_shownOnce = true;
        keepOnScreen(pos()); // now with the frame the window system put around it
    }
}

void MainWindow::saveWindowPosition() {
    QString top = QStringLiteral("0");
    QString left = QStringLiteral("0");
    // A minimized window has no useful position, so 0, 0 is stored and the next start opens at the
    // top left.
    if (!isMinimized()) {
        const double dpi = screenDpi();
        top = numberWithSignRoom(pixelsToTwips(pos().y(), dpi));
        left = numberWithSignRoom(pixelsToTwips(pos().x(), dpi));
    }
    WriteIniValue(QStringLiteral("ScreenPosition"), QStringLiteral("Top"), top);
    WriteIniValue(QStringLiteral("ScreenPosition"), QStringLiteral("Left"), left);
}

// Judged by the screen the window is on, not the primary one; without a screen the answer is
// false.
bool MainWindow::SmallScreen() const {
    const QScreen* s = screen();
    return s && isSmallScreen(s->geometry().size(), s->logicalDotsPerInch());
}

void MainWindow::FitMainWindow() {
    if (SmallScreen()) {
        // An earlier fixed size would keep the window from growing, so both limits are lifted
        // before it is maximized.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    }
    setWindowState(windowState() &
                   ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    const QSize client = twipsSize(kFormWidth, kFormHeight, m_dpi);
    // The menu bar takes its height from the window, not the client area, so it is added. For 9600
    // x 7200 twips at 96 dpi the client is 640 x 480, and a menu bar of 22 pixels makes the window
    // 640 x 502.
    setFixedSize(client.width(), client.height() + menuBar()->sizeHint().height());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isMinimized() || m_exiting)
        return;
    if (SmallScreen()) {
        m_picture1->hide();
        m_form.tabMain->move(m_form.tabMain->x(), twipsToPixels(kTabMainSmallScreenTop, m_dpi));
    }
    const QSize client = centralWidget()->size();
    const int width = pixelsToTwips(client.width(), m_dpi);
    const int height = pixelsToTwips(client.height(), m_dpi);
    // The band around 9600 x 7200 absorbs rounding and small differences. At 96 dpi a client 650
    // pixels wide is 9750 twips and passes, while 700 pixels is 10500 and is refused.
    const bool outside = width > 9800 || width < 9500 || height > 7400 || height < 7100;
    if (outside && size() != m_refusedSize) {
        // Stored before the fit, because the fit can resize the window and enter this handler
        // again. If the same size comes back it equals m_refusedSize and is accepted, which ends
        // the loop.
        m_refusedSize = size();
        FitMainWindow();
    }
}

void MainWindow::setBusy(bool busy) {
    // A flag and not a count: after two calls with true, a single false brings the normal pointer
    // back.
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The main window's pointer only: a message box over it keeps the arrow and looks usable.
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void MainWindow::showAboutBox() {
    AboutBox about(m_variant.versionText, this);
    about.exec();
}

// The events are only watched: each goes on to the base class, so the widgets still get their
// clicks. The type is tested before the cast, which is valid only for mouse events.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::MouseButtonPress)
        hotCorner(*static_cast<QMouseEvent*>(event));
    if (watched == m_nullObject && event->type() == QEvent::MouseButtonDblClick)
        showMessage(this, m_variant.programName, QStringLiteral("in Null object double click"));
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::hotCorner(const QMouseEvent& event) {
    // A small square above and left of the logo toggles the raw metering line.
    const QPoint at = event.position().toPoint();
    // The position is relative to the client area. At 96 dpi 3 pixels are 45 twips and still
    // count, while 4 pixels are 60 and do not. The modifiers must be exactly Ctrl, so Ctrl+Shift
    // does nothing, and neither does a click while metering is off.
    const int x = pixelsToTwips(at.x(), m_dpi);
    const int y = pixelsToTwips(at.y(), m_dpi);
    if (x < 0 || x > kHotCornerTwips || y < 0 || y > kHotCornerTwips ||
        event.button() != Qt::LeftButton || event.modifiers() != Qt::ControlModifier ||
        !MeteringActive())
        return;
    if (RawMeterView()) {
        setRawMeterView(false);
        m_lblMeterData->hide();
        // Repaints the label's area at once instead of waiting for the event loop.
        centralWidget()->repaint(m_lblMeterData->geometry());
    } else {
        setRawMeterView(true); // shown with the next metering reply
    }
    // Sounds for both directions; when turning the view on it is the only sign until a reply
    // arrives.
    beep();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore(); // every way of closing the window ends the program through ExitProgram
    ExitProgram();
}

void MainWindow::ExitProgram() {
    if (m_exiting)
        return;
    // Set before the hook runs, so that a second close arriving meanwhile returns at once; it also
    // stops resizeEvent from refitting the window. The position is saved before the window is
    // hidden.
    m_exiting = true;
    if (m_exitHook)
        m_exitHook();
    saveWindowPosition(); // a failing write cannot stop the exit
    hide();
    // End at once: quitting the event loop would wait for every nested wait and modal box to
    // return first, and those could still talk to the relay or show messages. Nothing else
    // needs saving: the store is written and closed, and the link has flushed its goodbye.
    m_terminate(0);
}

// -1 stands both for an unknown group and for a group with no button checked.
int MainWindow::selectedIndex(const QString& group) const {
    const auto it = m_form.groups.find(group);
    return it == m_form.groups.end() ? -1 : it->second->checkedId();
}

// An unknown group or index changes nothing and returns false. setChecked does not emit clicked,
// so handlers tied to a user's click stay quiet.
bool MainWindow::selectIndex(const QString& group, int index) {
    const auto it = m_form.groups.find(group);
    QAbstractButton* button = it == m_form.groups.end() ? nullptr : it->second->button(index);
    if (!button)
        return false;
    button->setChecked(true);
    return true;
}

// An unknown field reads as an empty string, just like an empty box.
QString MainWindow::fieldText(const QString& field) const {
    const auto it = m_form.fields.find(field);
    return it == m_form.fields.end() ? QString() : it->second->text();
}

void MainWindow::setFieldText(const QString& field, const QString& text) {
    const auto it = m_form.fields.find(field);
    if (it != m_form.fields.end())
        it->second->setText(text); // no length limit applies to what the program writes
}

void MainWindow::showSoftwareVersion(const QString& caption) {
    m_nullObject->setText(caption);
    m_nullObject->setVisible(BetaBuild);
}

void MainWindow::SetElementAvailable(const QString& name, bool available) {
    // The loop does not stop at the first match, so elements that share an availability name
    // change together. Those without a name are not optional and are skipped, even if the name
    // passed in is empty.
    for (const ElementDef& element : elementTable(m_variant)) {
        if (element.availabilityName.isEmpty() || element.availabilityName != name)
            continue;
        // The key is the keyword in lower case plus Frame, so a keyword ABC looks up abcFrame. A
        // key with no frames gives an empty list, whereas the groups and fields below must exist,
        // because at() throws for a missing one.
        const QString array = element.keyword.toLower() + QStringLiteral("Frame");
        for (QGroupBox* frame : m_form.frameArrays[array])
            frame->setEnabled(available);
        for (const RelayField& field : element.fields) {
            if (field.isGroup()) {
                for (QAbstractButton* button : m_form.groups.at(field.control)->buttons())
                    button->setEnabled(available);
                continue;
            }
            QLineEdit* box = m_form.fields.at(field.control);
            // Enabling also overwrites the box with 0, so real values have to be written after
            // this call, not before it. Option groups keep their selection.
            box->setText(QStringLiteral("0"));
            box->setEnabled(available);
        }
    }
}

} // namespace kx7
