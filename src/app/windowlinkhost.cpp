/*
 * Passes what the relay link asks of its host on to the main window, its metering mode, its
 * library and the ini store. It keeps no copies: settings() and record() return references to the
 * window's own data, so changes made through them are changes to what the window holds.
 */
#include "windowlinkhost.h"

#include "link/linkdefaults.h"
#include "link/relaylink.h"
#include "mainwindow.h"
#include "meteringmode.h"
#include "settings/textutil.h"
#include "store/inistore.h"
#include "ui/messages.h"
#include "windowlibrary.h"

#include <QGroupBox>
#include <QTabWidget>
#include <QTimer>

namespace kx7 {

SettingsText& WindowLinkHost::settings() {
    return m_window.settings();
}

SettingsRecord& WindowLinkHost::record() {
    return m_window.record();
}

// Translates the link's own icon type into that of QMessageBox; a value not listed shows no icon.
// The kx7:: prefix reaches the free function, which this member hides.
void WindowLinkHost::showMessage(const QString& title, const QString& text, MessageIcon icon) {
    const QMessageBox::Icon shown = icon == MessageIcon::Critical      ? QMessageBox::Critical
                                    : icon == MessageIcon::Warning     ? QMessageBox::Warning
                                    : icon == MessageIcon::Information ? QMessageBox::Information
                                                                       : QMessageBox::NoIcon;
    kx7::showMessage(&m_window, title, text, shown);
}

void WindowLinkHost::setBusy(bool busy) {
    m_window.setBusy(busy);
}

void WindowLinkHost::setScreenBusy(bool busy) {
    m_window.setBusy(busy);
}

void WindowLinkHost::SetElementAvailable(const QString& name, bool available) {
    m_window.SetElementAvailable(name, available);
}

void WindowLinkHost::recordPort(int port) {
    WriteIniValue(QStringLiteral("CommPort"), QStringLiteral("Port"), numberWithSignRoom(port));
}

QString WindowLinkHost::programmingCode() const {
    // Read only: the program never writes this key, so the code is not left in the store by it.
    keepOutOfCoreDumps();
    // Read after keepOutOfCoreDumps(), so that the call is made before the code is in memory. An
    // empty stored value gives the default code.
    const QString stored = ReadIniValue(QStringLiteral("Relay"), QStringLiteral("ProgrammingCode"));
    return stored.isEmpty() ? QString::fromLatin1(kDefaultProgrammingCode) : stored;
}

// The port is used only for the caption; the window itself is told just the state.
void WindowLinkHost::setLinkState(LinkState state, int port) {
    m_window.setWindowTitle(linkCaption(state, port, BetaBuild));
    m_window.setLinkState(state);
}

void WindowLinkHost::setSendInProgress(bool running) {
    m_window.setSendInProgress(running);
}

void WindowLinkHost::showSettingsEditor() {
    // The running mode is ended first, and only then are the settings tabs shown and the meter
    // frame hidden.
    m_window.metering().linkClosed(); // timers, flags, menus and caption of a running mode
    m_window.tabMain()->show();
    m_window.frmMeterData()->hide();
}

bool WindowLinkHost::meteringActive() const {
    return m_window.MeteringActive();
}

bool WindowLinkHost::ignoresTerminationNotice() const {
    // The ground-fault build says BYE while the mode starts, before MeteringActive is on.
    return m_window.metering().session().ignoresTerminationNotice();
}

void WindowLinkHost::meteringReply(const QString& reply) {
    m_window.metering().meteringReply(reply);
}

// The library object is itself the journal, by way of RecordingJournal.
SettingsJournal* WindowLinkHost::journal() {
    return m_window.library();
}

} // namespace kx7
