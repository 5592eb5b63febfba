/*
 * Puts what the metering session reports onto the main window. A start request sets the window
 * busy and starts the session, whose signals do the rest: a state change swaps the editor tabs for
 * the meter panel or back, the start signal prepares layout, values and ratios, and each sample is
 * decoded and handed to the panel. The ratio button captions are the source of the ratios given to
 * the session, so they have to be set before takeRatios() runs.
 */
#include "meteringmode.h"

#include "link/relaylink.h"
#include "mainmenus.h"
#include "mainwindow.h"
#include "meterpanel.h"
#include "settings/textutil.h"
#include "store/inistore.h"
#include "twips.h"
#include "ui/beep.h"
#include "ui/messages.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace kx7 {
namespace {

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
        // The blank is held back until another character follows, so line ends at the start or end
        // leave nothing and a run of them gives one blank: "\r\nAB\r\nCD\r\n" becomes "AB CD".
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
    : QObject(&window), m_window(window), m_panel(panel),
      m_session(link, window.record(), meteringTimer, timeOutTimer) {
    connect(&m_session, &MeteringSession::stateChanged, this, &MeteringMode::stateChanged);
    connect(&m_session, &MeteringSession::started, this, &MeteringMode::started);
    connect(&m_session, &MeteringSession::sampleDecoded, this, &MeteringMode::showSample);
    connect(&m_session, &MeteringSession::timeOutDue, this, &MeteringMode::reportTimeOut);
}

void MeteringMode::menuClicked(const QString& caption) {
    if (caption.compare(meterItemCaption(false), Qt::CaseInsensitive) == 0)
        StartMetering();
    else if (caption.compare(meterItemCaption(true), Qt::CaseInsensitive) == 0)
        StopMetering();
}

void MeteringMode::StartMetering() {
    // Busy outlasts this call. It is cleared by the first decoded sample, by the time-out, or by
    // the change to Off, whichever comes first.
    m_window.setBusy(true);
    m_session.start(!m_window.variant().isToc());
}

void MeteringMode::started() {
    if (!m_window.variant().isToc())
        m_panel.setStatusFrameShown(m_session.statusWords());
    m_panel.ClearMeterValues();
    if constexpr (BetaBuild)
        m_window.lblMeterData()->clear();
    // The stored ratios go onto the buttons first because takeRatios() reads them back from there.
    m_panel.btnCTRatio()->setText(storedRatioCaption("CTRatio"));
    m_panel.btnPTRatio()->setText(storedRatioCaption("PTRatio"));
    takeRatios();
}

void MeteringMode::takeRatios() {
    m_session.setRatios(ratioOfCaption(m_panel.btnPTRatio()->text()),
                        ratioOfCaption(m_panel.btnCTRatio()->text()));
}

void MeteringMode::StopMetering() {
    m_window.setBusy(true);
    m_session.stop();
    m_window.setBusy(false);
}

void MeteringMode::stateChanged(MeteringState state) {
    if (state == MeteringState::Off) {
        hideRawView();
        setModeShown(false);
        m_window.setBusy(false);
    } else if (state == MeteringState::Starting) {
        setModeShown(true);
    }
    m_window.updateMenus();
}

// Caption and which of the editor and the panel is shown.
void MeteringMode::setModeShown(bool metering) {
    m_window.tabMain()->setVisible(!metering);
    m_window.frmMeterData()->setVisible(metering);
    if (metering && m_window.SmallScreen()) {
        // Twips are 1/1440 inch, so at 96 dpi the panel moves to 10, 20 pixels.
        const double dpi = m_window.logicalDpiX();
        m_window.frmMeterData()->move(twipsToPixels(150, dpi), twipsToPixels(300, dpi));
    }
}

void MeteringMode::hideRawView() {
    if (!m_session.rawView())
        return;
    m_session.setRawView(false);
    m_window.lblMeterData()->hide();
    m_window.lblMeterData()->repaint();
}

void MeteringMode::showSample(const MeterSample& sample) {
    if (BetaBuild || m_session.rawView()) {
        m_window.lblMeterData()->setText(QStringLiteral("Meter Data = ") + oneLine(sample.reply));
        m_window.lblMeterData()->show();
    }
    m_panel.showDisplay(DecodeMeterData(sample));
    m_window.setBusy(false);
}

void MeteringMode::reportTimeOut() {
    // Cleared ahead of the box, so the window is not left busy while the message waits for an
    // answer.
    m_window.setBusy(false);
    beep();
    showMessage(&m_window, QStringLiteral("Metering Time Out Error"),
                QStringLiteral("The relay is no longer sending metering data\r\n"
                               "      Check the relay and try metering again."));
    // The session is asked again after the box, since its state can change while the box is open.
    if (!m_session.active())
        return; // the mode ended under the box
    m_panel.ClearMeterValues();
    if constexpr (BetaBuild) {
        m_window.lblMeterData()->hide();
        m_window.lblMeterData()->clear();
    }
}

} // namespace kx7
