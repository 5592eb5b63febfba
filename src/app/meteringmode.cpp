#include "meteringmode.h"

#include "link/relaylink.h"
#include "mainwindow.h"
#include "meterpanel.h"
#include "settings/textutil.h"
#include "store/inistore.h"
#include "twips.h"
#include "ui/beep.h"
#include "ui/messages.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace kx7 {
namespace {

const QString kEnable = QStringLiteral("&Enable Metering");
const QString kDisable = QStringLiteral("&Disable Metering");
constexpr int kStatusReplyCommas = 14; // a reply of 15 fields, the two status words included

// The reply on the raw line's one line: the line ends around it dropped, a blank for any inside.
QString oneLine(const QString& reply) {
    QString line;
    line.reserve(reply.size());
    bool lineEnd = false;
    for (const QChar c : reply) {
        if (c == u'\r' || c == u'\n') {
            lineEnd = true;
            continue;
        }
        if (lineEnd && !line.isEmpty())
            line += u' ';
        lineEnd = false;
        line += c;
    }
    return line;
}

} // namespace

MeteringMode::MeteringMode(MainWindow& window, RelayLink& link, MeterPanel& panel,
                           QTimer& meteringTimer, QTimer& timeOutTimer)
    : QObject(&window), m_window(window), m_link(link), m_panel(panel),
      m_meteringTimer(meteringTimer), m_timeOutTimer(timeOutTimer) {
    connect(&m_meteringTimer, &QTimer::timeout, this, &MeteringMode::pollStep);
    connect(&m_timeOutTimer, &QTimer::timeout, this, &MeteringMode::timeOut);
}

void MeteringMode::menuClicked(const QString& caption) {
    if (caption.compare(kEnable, Qt::CaseInsensitive) == 0)
        StartMetering();
    else if (caption.compare(kDisable, Qt::CaseInsensitive) == 0)
        StopMetering();
}

bool MeteringMode::linkGone() const {
    // The device vanished during a wait (already reported and the editor shown), or the
    // program is closing.
    return !m_link.isOpen() || !m_starting;
}

void MeteringMode::StartMetering() {
    m_starting = true;
    setModeShown(true);
    m_window.setBusy(true);
    m_link.clearReceiveBuffer();
    m_link.sendCommand(QStringLiteral("CFG"));
    m_link.WaitForDelay(300); // the reply is also decoded into the editor meanwhile
    if (linkGone())
        return;
    m_ctRating = ctRatingOf(m_link.receiveBuffer());
    m_link.clearReceiveBuffer();
    if (m_window.variant().isToc()) {
        m_window.setMeteringActive(true);
        m_link.sendCommand(QStringLiteral("BYE"));
        QCoreApplication::processEvents();
    } else {
        // The termination notice of this BYE is swallowed while the start runs.
        m_link.sendCommand(QStringLiteral("BYE"));
        m_link.WaitForDelay(300);
        if (linkGone())
            return;
        m_link.clearReceiveBuffer();
        m_link.sendCommand(QStringLiteral("SNAPSHOT"));
        m_link.WaitForDelay(500);
        if (linkGone())
            return;
        m_panel.setStatusFrameShown(m_link.receiveBuffer().count(u',') == kStatusReplyCommas);
        m_link.clearReceiveBuffer();
        m_window.setMeteringActive(true);
    }
    if (linkGone())
        return;
    m_starting = false;
    m_replyTimedOut = false;
    m_meteringTimer.start();
    m_timeOutTimer.start();
    m_panel.ClearMeterValues();
    if constexpr (BetaBuild)
        m_window.lblMeterData()->clear();
    m_panel.btnCTRatio()->setText(storedRatioCaption("CTRatio"));
    m_panel.btnPTRatio()->setText(storedRatioCaption("PTRatio"));
    emit started();
}

void MeteringMode::StopMetering() {
    m_window.setBusy(true);
    stopTimers();
    m_window.setMeteringActive(false);
    m_replyTimedOut = false;
    hideRawView();
    m_link.sendProgrammingCode();
    setModeShown(false);
    m_link.clearReceiveBuffer();
    m_window.setBusy(false);
    emit ended(QStringLiteral("metering stopped"));
}

void MeteringMode::linkClosed() {
    const bool running = m_window.MeteringActive() || m_starting;
    stopTimers();
    m_window.setMeteringActive(false);
    m_replyTimedOut = false;
    m_starting = false;
    if (!running)
        return;
    hideRawView();
    setModeShown(false);
    m_window.setBusy(false);
    // The menus are closed to the user while metering runs: only a lost device gets here.
    emit ended(QStringLiteral("device lost"));
}

void MeteringMode::stopTimers() {
    m_meteringTimer.stop();
    m_timeOutTimer.stop();
}

// Menus, caption, and which of the editor and the panel is shown.
void MeteringMode::setModeShown(bool metering) {
    for (const char* name : {"mnuComm", "mnuFile"}) {
        if (auto* menu = m_window.findChild<QMenu*>(QString::fromLatin1(name)))
            menu->menuAction()->setEnabled(!metering);
    }
    // The relay's programming mode is left while metering: the tools that talk to it wait. After,
    // they follow the Communications items, which the link's state sets (open, logon ended).
    // A relay of the other build is read and verified, never sent to.
    const bool relayReady = m_window.menuAction(QStringLiteral("mnuCommGetFromRelay"))->isEnabled();
    m_window.menuAction(QStringLiteral("mnuToolsVerifyRelay"))->setEnabled(!metering && relayReady);
    m_window.menuAction(QStringLiteral("mnuToolsSendChangedLines"))
        ->setEnabled(!metering && relayReady && m_link.relayBuildMatches());
    m_window.menuAction(QStringLiteral("mnuMeterStartViewMeteringData"))
        ->setText(metering ? kDisable : kEnable);
    m_window.tabMain()->setVisible(!metering);
    m_window.frmMeterData()->setVisible(metering);
    if (metering && m_window.SmallScreen()) {
        const double dpi = m_window.logicalDpiX();
        m_window.frmMeterData()->move(twipsToPixels(150, dpi), twipsToPixels(300, dpi));
    }
}

void MeteringMode::hideRawView() {
    if (!m_window.RawMeterView())
        return;
    m_window.setRawMeterView(false);
    m_window.lblMeterData()->hide();
    m_window.lblMeterData()->repaint();
}

void MeteringMode::meteringReply(const QString& reply) {
    // A short reply is no reading: the panel keeps its values and the time-out runs on.
    if (!m_window.MeteringActive() || !isMeterReading(reply))
        return;
    m_lastReply = reply;
    if (BetaBuild || m_window.RawMeterView()) {
        m_window.lblMeterData()->setText(QStringLiteral("Meter Data = ") + oneLine(reply));
        m_window.lblMeterData()->show();
    }
    MeterInputs inputs = m_panel.ratioCaptions();
    inputs.ctRating = m_ctRating;
    inputs.singlePhase = m_window.selectedIndex(QStringLiteral("opCFGGVS")) == 0;
    m_panel.showDisplay(DecodeMeterData(m_window.variant(), reply, inputs));
    emit replyDecoded(reply, inputs);
    m_replyTimedOut = false;
    m_timeOutTimer.start(); // its full time again from this reply
    m_window.setBusy(false);
}

void MeteringMode::timeOut() {
    m_replyTimedOut = true;
    emit timedOut();
}

void MeteringMode::pollStep() {
    if (m_timeOutBoxOpen) // one box at a time; the ticks under it send nothing
        return;
    if (!m_replyTimedOut) {
        m_link.sendCommand(QStringLiteral("SNAPSHOT"));
        m_link.clearReceiveBuffer();
        return;
    }
    m_window.setBusy(false);
    beep();
    m_timeOutBoxOpen = true;
    showMessage(&m_window, QStringLiteral("Metering Time Out Error"),
                QStringLiteral("The relay is no longer sending metering data\r\n"
                               "      Check the relay and try metering again."));
    m_timeOutBoxOpen = false;
    if (!m_window.MeteringActive())
        return; // the mode ended under the box
    m_panel.ClearMeterValues();
    if constexpr (BetaBuild) {
        m_window.lblMeterData()->hide();
        m_window.lblMeterData()->clear();
    }
    m_replyTimedOut = false;
}

} // namespace kx7
