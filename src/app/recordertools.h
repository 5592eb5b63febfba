#pragma once

// The recorder's part of the Tools menu: Record Metering (a CSV file of every metering reply and
// lamp event), Metering Trend (the last ten minutes plotted, and the last lamp events) and Link
// Trace (the bytes on the line). The rows, events and trend points come from src/metering, the
// trace from the link; these windows only show them.

#include "metering/meterrecord.h"
#include "metering/metertrend.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <deque>
#include <map>

class QAction;
class QCheckBox;
class QChart;
class QLineSeries;
class QListWidget;
class QPlainTextEdit;
class QDateTimeAxis;
class QValueAxis;

namespace kx7 {

class LinkTrace;
class MainWindow;
class MeteringSession;
struct LampEvent;
struct MeterSample;

// Tools > Link Trace: the trace as plain text, read-only, growing while it is open.
class LinkTraceWindow : public QDialog {
    Q_OBJECT
public:
    LinkTraceWindow(LinkTrace& trace, QWidget* parent);
    [[nodiscard]] QString text() const;
    // Writes the shown text; false when it could not be written (the user is told).
    bool saveText(const QString& path);

private:
    QPlainTextEdit* m_view;
};

// Tools > Metering Trend: a check box per quantity, the chart of the ticked ones, and the lamp
// events under it.
class MeteringTrendWindow : public QDialog {
    Q_OBJECT
public:
    MeteringTrendWindow(const Variant& variant, const MeterTrend& trend, QWidget* parent);

    // Redraws the ticked quantities from the trend.
    void refresh();
    void addEvent(const QString& text);
    [[nodiscard]] QLineSeries* series(Quantity quantity) const;
    [[nodiscard]] QCheckBox* checkBox(Quantity quantity) const;
    [[nodiscard]] QListWidget* events() const { return m_events; }

private:
    QValueAxis* valueAxis(const QString& title);

    const MeterTrend& m_trend;
    QChart* m_chart;
    QDateTimeAxis* m_time;
    std::map<QString, QValueAxis*> m_axes;
    QListWidget* m_events;
    std::map<Quantity, std::pair<QCheckBox*, QLineSeries*>> m_lines;
};

class RecorderTools : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kKeptEvents = 200;

    RecorderTools(MainWindow& window, MeteringSession& metering, LinkTrace& trace);

    // Record Metering with a chosen file; false when it cannot be written (the user is told).
    bool startRecording(const QString& path);
    void stopRecording(const QString& why);
    [[nodiscard]] bool recording() const { return m_file.isOpen(); }
    [[nodiscard]] const MeterTrend& trend() const { return m_trend; }

    LinkTraceWindow* showTrace();
    MeteringTrendWindow* showTrend();

private:
    void sample(const MeterSample& sample, const std::vector<LampEvent>& events);
    void note(const QDateTime& time, const QString& element, const QString& event);
    void recordingFailed(const QString& path, bool deleted);
    void recordClicked();

    MainWindow& m_window;
    MeteringSession& m_metering;
    LinkTrace& m_trace;
    MeterTrend m_trend;
    MeterCsvFile m_file;
    std::deque<QString> m_events; // the last lamp events and notes, with their times
    QPointer<LinkTraceWindow> m_traceWindow;
    QPointer<MeteringTrendWindow> m_trendWindow;
};

} // namespace kx7
