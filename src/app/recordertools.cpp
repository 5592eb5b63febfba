/*
 * Adds recording, a trend chart and a link trace view to the main window. RecorderTools listens to
 * the metering session: each sample goes into the trend, and lamp changes, time-outs and the end
 * of metering become lines in a bounded events list. The two windows are created on demand and
 * delete themselves when closed, so the data they show is kept outside them and a new window is
 * filled from it. Starting or stopping a recording opens or closes the file and tells the session
 * about it. Messages caused by the link's receive path are deferred until that path has returned.
 */
#include "recordertools.h"

#include "filecommands.h"
#include "link/linktrace.h"
#include "mainwindow.h"
#include "metering/meteringsession.h"
#include "meteringmode.h"
#include "ui/messages.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

namespace kx7 {
namespace {

const QString kRecorderTitle = QStringLiteral("Record Metering");
// 600000 ms, the width of the time axis. The axis title "last 10 minutes" is a separate text and
// has to change with it.
constexpr qint64 kTrendSpanMs = 10 * 60 * 1000;

// Ticked when the window first opens: what an engineer watches first at a generator.
bool tickedAtFirst(Quantity q) {
    return q == Quantity::VoltsAB || q == Quantity::GeneratorHz;
}

// Quantities of one kind share a value axis, so kilovolts do not flatten the hertz.
QString axisTitle(Quantity q) {
    // The result is both the visible title and the key valueAxis() looks up, so equal texts mean a
    // shared axis. The three power quantities are put together despite their different units, and
    // a quantity without a unit gets an axis under its own name.
    const QString unit = quantityUnit(q);
    if (q == Quantity::VA || q == Quantity::Watts || q == Quantity::Vars)
        return QStringLiteral("VA, W, VAR");
    return unit.isEmpty() ? quantityName(TocVariant(), q) : unit;
}

// With an empty element the event stands alone, as in "14:05:09.120  metering time-out: no reply";
// otherwise the element and a blank come before it.
QString eventLine(const QDateTime& time, const QString& element, const QString& event) {
    return time.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("  ") +
           (element.isEmpty() ? event : element + u' ' + event);
}

} // namespace

LinkTraceWindow::LinkTraceWindow(LinkTrace& trace, QWidget* parent)
    : QDialog(parent, Qt::Window), m_view(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("LinkTrace"));
    setWindowTitle(QStringLiteral("Link Trace"));
    // Closing destroys the window. RecorderTools tests its pointer for null before using it, so
    // that pointer has to read as null from then on.
    setAttribute(Qt::WA_DeleteOnClose);
    m_view->setObjectName(QStringLiteral("txtTrace"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setMaximumBlockCount(int(LinkTrace::kKeptLines)); // as the trace itself keeps
    m_view->setFont(QFont(QStringLiteral("Monospace")));
    // The kept lines are copied before the signal is connected, so none of them arrives a second
    // time through it.
    for (const QString& line : trace.lines())
        m_view->appendPlainText(line);
    // Queued: the port's read hands the bytes over and returns; the view is laid out later.
    connect(&trace, &LinkTrace::lineAdded, m_view, &QPlainTextEdit::appendPlainText,
            Qt::QueuedConnection);

    auto* save = new QPushButton(QStringLiteral("&Save..."), this);
    save->setObjectName(QStringLiteral("btnSave"));
    // Without this a push button in a dialog can be triggered by the Return key.
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, [this] {
        const QString path =
            chooseFile(this, {QStringLiteral("Text (*.txt)"), QStringLiteral("All Files (*)")},
                       QFileDialog::AcceptSave);
        if (!path.isEmpty())
            saveText(path);
    });
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);
    resize(720, 420);
}

// Read from the view, so a line still waiting in the event queue is not yet included.
QString LinkTraceWindow::text() const {
    return m_view->toPlainText();
}

bool LinkTraceWindow::saveText(const QString& path) {
    // The view's text has no line end after its last line, so one is added.
    const QByteArray bytes = (text() + u'\n').toUtf8();
    // QSaveFile writes to a temporary file and replaces the target on commit(). If opening or
    // writing fails, commit() is not reached and a file already at the path stays as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    showMessage(this, QStringLiteral("Link Trace"),
                QStringLiteral("The trace could not be written to ") + path, QMessageBox::Warning);
    return false;
}

// The trend is held by reference and must outlive the window. Each quantity of the build gets a
// tick box and a series, and the window reads its points anew at each refresh.
MeteringTrendWindow::MeteringTrendWindow(const Variant& variant, const MeterTrend& trend,
                                         QWidget* parent)
    : QDialog(parent, Qt::Window), m_trend(trend), m_chart(new QChart), m_time(new QDateTimeAxis),
      m_events(new QListWidget(this)) {
    setObjectName(QStringLiteral("MeteringTrend"));
    setWindowTitle(QStringLiteral("Metering Trend"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_time->setFormat(QStringLiteral("HH:mm:ss"));
    m_time->setTitleText(QStringLiteral("last 10 minutes"));
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->legend()->setAlignment(Qt::AlignBottom);

    auto* boxes = new QVBoxLayout;
    for (const Quantity q : quantitiesOf(variant)) {
        const QString unit = quantityUnit(q);
        const QString name = quantityName(variant, q) +
                             (unit.isEmpty() ? QString() : QStringLiteral(" (") + unit + u')');
        auto* box = new QCheckBox(name, this);
        box->setObjectName(QStringLiteral("chkQuantity_%1").arg(int(q)));
        box->setChecked(tickedAtFirst(q));
        auto* line = new QLineSeries(m_chart);
        line->setName(name);
        // The series has to be in the chart before an axis can be attached to it. The same holds
        // for the axes, which is why valueAxis() adds a new one to the chart before returning it.
        m_chart->addSeries(line);
        line->attachAxis(m_time);
        line->attachAxis(valueAxis(axisTitle(q)));
        line->setVisible(box->isChecked());
        connect(box, &QCheckBox::toggled, this, [this, line](bool on) {
            // Visibility is changed first because refresh() uses it to decide whether to fill or
            // empty the series.
            line->setVisible(on);
            refresh();
        });
        boxes->addWidget(box);
        m_lines[q] = {box, line};
    }
    boxes->addStretch();

    // The view takes ownership of the chart, which until here has no parent.
    auto* view = new QChartView(m_chart, this);
    view->setRenderHint(QPainter::Antialiasing);
    m_events->setObjectName(QStringLiteral("lstEvents"));
    m_events->setMaximumHeight(120);
    auto* right = new QVBoxLayout;
    right->addWidget(view, 1);
    right->addWidget(m_events);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(right, 1);
    resize(900, 560);
    // Shows the points gathered before the window was opened, without waiting for the next sample.
    refresh();
}

// Null for a quantity that the build does not have; checkBox() answers the same way.
QLineSeries* MeteringTrendWindow::series(Quantity quantity) const {
    const auto it = m_lines.find(quantity);
    return it == m_lines.end() ? nullptr : it->second.second;
}

QCheckBox* MeteringTrendWindow::checkBox(Quantity quantity) const {
    const auto it = m_lines.find(quantity);
    return it == m_lines.end() ? nullptr : it->second.first;
}

QValueAxis* MeteringTrendWindow::valueAxis(const QString& title) {
    // A reference into the map: looking up a new title inserts a null entry, and the assignment
    // below fills it in place.
    QValueAxis*& axis = m_axes[title];
    if (!axis) {
        axis = new QValueAxis;
        axis->setTitleText(title);
        // Volts on the left and hertz on the right, amperes opposite volts and watts opposite
        // amperes: the pairs most often watched together get an axis each side.
        const bool left = title == QStringLiteral("V") || title == QStringLiteral("VA, W, VAR");
        m_chart->addAxis(axis, left ? Qt::AlignLeft : Qt::AlignRight);
    }
    return axis;
}

// Works in two passes, because several series can share an axis. The first fills the visible
// series and gathers the lowest and highest value for each axis; the second sets the axis ranges
// once all their series have been seen.
void MeteringTrendWindow::refresh() {
    struct Range {
        double low = 0;
        double high = 0;
        bool any = false;   // a point seen
        bool shown = false; // a ticked quantity uses the axis
    };
    std::map<QValueAxis*, Range> ranges;
    double last = 0;
    for (const auto& [q, pair] : m_lines) {
        QLineSeries* line = pair.second;
        auto* axis = valueAxis(axisTitle(q));
        // The entry is made before the visibility test, so an axis whose series are all hidden is
        // still in the map and gets hidden in the second pass.
        Range& range = ranges[axis];
        if (!line->isVisible()) {
            line->clear(); // a hidden series holds nothing
            continue;
        }
        range.shown = true;
        const auto& points = m_trend.points(q);
        line->replace(QList<QPointF>(points.begin(), points.end()));
        for (const QPointF& p : points) {
            // The first point replaces the initial 0 instead of being compared with it. Otherwise
            // values around 60 would give an axis that starts at 0.
            range.low = range.any ? std::min(range.low, p.y()) : p.y();
            range.high = range.any ? std::max(range.high, p.y()) : p.y();
            range.any = true;
            last = std::max(last, p.x());
        }
    }
    for (auto& [axis, range] : ranges) {
        axis->setVisible(range.shown);
        // The margin is 5% of the span, but at least 1% of the highest value and never below 0.01.
        // For 118 to 122 that is the larger of 0.2 and 1.22, giving 116.78 to 123.22. A flat 60
        // gives 59.4 to 60.6, and an axis without points gets -0.01 to 0.01, so the range never
        // has zero width.
        const double margin =
            std::max((range.high - range.low) * 0.05, std::max(std::abs(range.high) * 0.01, 0.01));
        axis->setRange(range.low - margin, range.high + margin);
    }
    // Points carry milliseconds since the epoch as x. The axis ends at the newest point of the
    // shown quantities, so it stands still when samples stop; with no points it ends at the
    // present time.
    const qint64 end = last > 0 ? qint64(last) : QDateTime::currentMSecsSinceEpoch();
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(end - kTrendSpanMs),
                     QDateTime::fromMSecsSinceEpoch(end));
}

void MeteringTrendWindow::addEvent(const QString& text) {
    m_events->addItem(text);
    // Trimmed to the same limit as the list in RecorderTools. takeItem() hands over ownership, so
    // the item has to be deleted here.
    while (std::size_t(m_events->count()) > RecorderTools::kKeptEvents)
        delete m_events->takeItem(0);
    m_events->scrollToBottom();
}

// The menu actions are fetched by name here, so the window's menus must exist before this object
// is created.
RecorderTools::RecorderTools(MainWindow& window, MeteringSession& metering, LinkTrace& trace)
    : QObject(&window), m_window(window), m_metering(metering), m_trace(trace) {
    // A new metering run starts with an empty trend, while the events of earlier runs stay in the
    // list.
    connect(&metering, &MeteringSession::started, this, [this] { m_trend.clear(); });
    connect(&metering, &MeteringSession::sampleDecoded, this, &RecorderTools::sample);
    connect(&metering, &MeteringSession::timedOut, this, [this] {
        note(QDateTime::currentDateTime(), {}, QStringLiteral("metering time-out: no reply"));
    });
    connect(&metering, &MeteringSession::ended, this, [this](const QString& why) {
        // The reason is noted first, then any running recording is ended; stopRecording() does
        // nothing when there is none.
        note(QDateTime::currentDateTime(), {}, why);
        stopRecording({});
    });
    connect(&metering, &MeteringSession::recordingFailed, this, &RecorderTools::recordingFailed);
    connect(window.menuAction(QStringLiteral("mnuToolsRecordMetering")), &QAction::triggered, this,
            &RecorderTools::recordClicked);
    connect(window.menuAction(QStringLiteral("mnuToolsMeteringTrend")), &QAction::triggered, this,
            &RecorderTools::showTrend);
    connect(window.menuAction(QStringLiteral("mnuToolsLinkTrace")), &QAction::triggered, this,
            &RecorderTools::showTrace);
    // Queued: the trace writes from inside the port's read, which must never wait on a box.
    connect(
        &trace, &LinkTrace::fileFailed, this,
        [this](const QString& path, const QString& reason) {
            showMessage(&m_window, QStringLiteral("Link Trace"),
                        QStringLiteral("The trace could not be written to ") + path +
                            QStringLiteral("\r\n") + reason +
                            QStringLiteral("\r\nTracing to the file has stopped."),
                        QMessageBox::Warning);
        },
        Qt::QueuedConnection);
}

// One menu item does both jobs: it stops a running recording, or else asks for a file and starts
// one. An empty path leaves everything as it was.
void RecorderTools::recordClicked() {
    if (recording()) {
        stopRecording(QStringLiteral("recording stopped"));
        return;
    }
    QString path =
        chooseFile(&m_window, {QStringLiteral("CSV (*.csv)"), QStringLiteral("All Files (*)")},
                   QFileDialog::AcceptSave);
    if (path.isEmpty())
        return;
    // A name without a suffix gets one: "run" becomes "run.csv", while "run.txt" is kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    startRecording(path);
}

bool RecorderTools::startRecording(const QString& path) {
    QString error;
    // The file is opened before the session hears of it, so a failure here leaves the session
    // untouched.
    if (!m_file.open(path, m_window.variant(), &error)) {
        showMessage(&m_window, kRecorderTitle,
                    QStringLiteral("The recording could not be written to ") + path +
                        QStringLiteral("\r\n") + error,
                    QMessageBox::Warning);
        return false;
    }
    m_metering.startRecording(m_file);
    m_metering.recordEvent(QStringLiteral("recording started"));
    m_window.updateMenus();
    // Asked anew instead of returning true, so a recording that ended while its first row was
    // being written is reported as not running.
    return recording();
}

void RecorderTools::stopRecording(const QString& why) {
    if (!recording())
        return;
    // The session is told while the file is still open, and the file is closed only after it has
    // finished with it.
    m_metering.stopRecording(why);
    m_file.close();
    m_window.updateMenus();
}

void RecorderTools::recordingFailed(const QString& path, bool deleted) {
    // A full disk, a pulled stick or a file deleted under us: say so once, rather than record
    // nothing in silence. The file is closed first, so no later row says it again.
    const QString why = deleted ? QStringLiteral("The recording file ") + path +
                                      QStringLiteral(" has been deleted.")
                                : QStringLiteral("The recording could not be written to ") + path;
    m_file.close();
    m_window.updateMenus();
    // After the reply has been dealt with: rows come from inside the link's receive handler.
    QTimer::singleShot(0, &m_window, [this, why] {
        // The reason is captured by value because the function has returned by now. With the
        // window as context, the call is dropped if the window is destroyed first.
        showMessage(&m_window, kRecorderTitle, why + QStringLiteral("\r\nRecording has stopped."),
                    QMessageBox::Warning);
    });
}

void RecorderTools::sample(const MeterSample& sample, const std::vector<LampEvent>& events) {
    // The sample is stored before the window is refreshed, so the redrawn chart includes it. The
    // lamp events take the sample's own time, not the time of handling.
    m_trend.add(sample);
    for (const LampEvent& event : events)
        note(sample.time, event.element, event.change());
    if (m_trendWindow)
        m_trendWindow->refresh();
}

// A line of the events list (the recording has its own rows).
void RecorderTools::note(const QDateTime& time, const QString& element, const QString& event) {
    // The line is kept even when no trend window is open, so that one opened later can show it.
    // Beyond the limit the oldest lines are dropped.
    m_events.push_back(eventLine(time, element, event));
    while (m_events.size() > kKeptEvents)
        m_events.pop_front();
    if (m_trendWindow)
        m_trendWindow->addEvent(m_events.back());
}

LinkTraceWindow* RecorderTools::showTrace() {
    // A window that is already open is reused and brought to the front, so there is at most one.
    if (!m_traceWindow)
        m_traceWindow = new LinkTraceWindow(m_trace, &m_window);
    m_traceWindow->show();
    m_traceWindow->raise();
    return m_traceWindow;
}

MeteringTrendWindow* RecorderTools::showTrend() {
    if (!m_trendWindow) {
        m_trendWindow = new MeteringTrendWindow(m_window.variant(), m_trend, &m_window);
        // A new window gets the kept events once, oldest first; later ones reach it through
        // note().
        for (const QString& event : m_events)
            m_trendWindow->addEvent(event);
    }
    m_trendWindow->show();
    m_trendWindow->raise();
    return m_trendWindow;
}

} // namespace kx7
