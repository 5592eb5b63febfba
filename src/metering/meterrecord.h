#pragma once

// The metering recorder's rows and lamp events; no widgets. One CSV row per decoded reply:
//
//   Time, <each quantity in primary units>, CT Ratio, PT Ratio, Blanking, Timing Word,
//   Trip Word, Raw Reply, Element, Event
//
// A status bit that changes gives an event row (time, element and "timing on", "trip on",
// "timing cleared" or "trip cleared"); a time-out, the end of metering or a lost device give a
// row with only the time and the event. Numbers carry a period whatever the locale; fields are
// quoted as RFC 4180 asks, rows end in CR LF. The raw reply shows its CR and LF as the link
// trace does ("<CR>", "<LF>"), so that one row is one line of the file.

#include "metering/meterdata.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kx7 {

struct LampEvent {
    QString element; // the lamp column's caption: "OV", "UF1", ...
    bool trip = false;
    bool on = false;
    [[nodiscard]] QString change() const; // "timing on", "trip cleared", ...
    friend bool operator==(const LampEvent&, const LampEvent&) = default;
};

// Remembers the lamps of the last reply and tells what changed. The first reply is compared
// with all lamps out, so bits already set when recording starts are events too. A reply
// without usable status words changes nothing, as on the panel.
class LampWatch {
public:
    explicit LampWatch(const Variant& variant) : m_variant(variant) {}
    [[nodiscard]] std::vector<LampEvent> update(const std::optional<StatusLamps>& lamps);
    void reset() { m_lamps = StatusLamps{}; }

private:
    const Variant& m_variant;
    StatusLamps m_lamps{};
};

// A field as RFC 4180 wants it: quoted, with quotes doubled, when it holds a comma, a quote,
// CR or LF; otherwise as it is.
[[nodiscard]] QString csvField(const QString& text);
// The fields joined with commas, ended by CR LF.
[[nodiscard]] QString csvRow(const QStringList& fields);

// ISO 8601 local time with milliseconds: "2026-12-13T21:30:05.250".
[[nodiscard]] QString recordTime(const QDateTime& time);

[[nodiscard]] QString meterCsvHeader(const Variant& variant);
[[nodiscard]] QString meterCsvRow(const Variant& variant, const MeterSample& sample);
[[nodiscard]] inline QString meterCsvRow(const Variant& variant, const QDateTime& time,
                                         const QString& reply, const MeterInputs& inputs) {
    return meterCsvRow(variant, decodeMeterSample(variant, reply, inputs, time));
}
// A row with the time, the element (may be empty) and the event text; every other field empty.
[[nodiscard]] QString eventCsvRow(const Variant& variant, const QDateTime& time,
                                  const QString& element, const QString& event);

// The recording file. Each write goes to the system at once, so a crash or a pulled cable
// loses no row already written.
class MeterCsvFile {
public:
    // Creates (or replaces) the file and writes the header; false with the reason when not.
    bool open(const QString& path, const Variant& variant, QString* error);
    // Rows as written by the functions above; false once the file cannot take them, or once
    // it has been deleted (rows written then would reach no one).
    bool write(const QString& rows);
    void close() { m_file.close(); }
    [[nodiscard]] bool isOpen() const { return m_file.isOpen(); }
    [[nodiscard]] QString fileName() const { return m_file.fileName(); }
    // Why the last write failed: the file was deleted, rather than the disk refused.
    [[nodiscard]] bool deleted() const { return m_deleted; }

private:
    QFile m_file;
    bool m_deleted = false;
};

} // namespace kx7
