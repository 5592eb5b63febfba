/*
 * Turns decoded samples and lamp changes into CSV text and puts that text into a recording file.
 * The header and the sample rows walk the same quantitiesOf(variant) list, and event rows count
 * it, so columns line up only when all of them get the same variant. Rows are quoted and ended in
 * csvRow before MeterCsvFile sees them; it takes finished text, and refuses it until open has
 * succeeded. LampWatch holds state between replies, so replies must reach it in the order they
 * arrived.
 */
#include "meterrecord.h"

#include "link/linktrace.h"
#include "settings/textutil.h"

#include <sys/stat.h>

namespace kx7 {
namespace {

// Decimals written per unit: enough for what the relay resolves.
int decimalsOf(Quantity quantity) {
    switch (quantity) {
    case Quantity::VA:
    case Quantity::Watts:
    case Quantity::Vars:
        return 0;
    case Quantity::VoltsAB:
    case Quantity::VoltsBC:
    case Quantity::VoltsCA:
    case Quantity::VoltsBus:
        return 1;
    case Quantity::PowerFactor:
        return 3;
    default:
        return 2; // currents and frequencies
    }
}

// A missing word gives an empty field, which keeps it apart from a word whose value is 0.
QString optionalNumber(const std::optional<int>& value) {
    return value ? QString::number(*value) : QString();
}

// Columns after the quantities: CT Ratio .. Event.
constexpr int kTrailingColumns = 8;

} // namespace

QString LampEvent::change() const {
    return QString::fromLatin1(trip ? "trip " : "timing ") +
           QString::fromLatin1(on ? "on" : "cleared");
}

std::vector<LampEvent> LampWatch::update(const std::optional<StatusLamps>& lamps) {
    std::vector<LampEvent> events;
    // The remembered lamps stay, so the next usable reply is compared with the last known ones and
    // a change across the gap is still found.
    if (!lamps)
        return events;
    // The panel's order, left to right: OV first.
    for (int bit = kLampCount - 1; bit >= 0; --bit) {
        // Timing comes before trip for the same lamp: one that goes from timing to tripped between
        // two replies gives "timing cleared", then "trip on".
        for (const bool trip : {false, true}) {
            const auto i = std::size_t(bit);
            const bool was = (trip ? m_lamps.trip : m_lamps.timing)[i];
            const bool now = (trip ? lamps->trip : lamps->timing)[i];
            if (was != now)
                events.push_back({lampCaption(m_variant, bit), trip, now});
        }
    }
    m_lamps = *lamps;
    return events;
}

QString csvField(const QString& text) {
    static const QString kSpecial = QStringLiteral(",\"\r\n");
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return kSpecial.contains(c); }))
        return text;
    QString quoted = text;
    // Doubling has to come before the outer quotes are added, or those would be doubled too. The
    // four characters a",b become "a"",b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString csvRow(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted << csvField(field);
    return quoted.join(u',') + QStringLiteral("\r\n");
}

QString recordTime(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString meterCsvHeader(const Variant& variant) {
    QStringList header{QStringLiteral("Time")};
    for (const Quantity q : quantitiesOf(variant)) {
        // A power factor has no unit, so its parentheses carry the sign rule instead.
        const QString unit =
            q == Quantity::PowerFactor ? QStringLiteral("lag +, lead -") : quantityUnit(q);
        header << quantityName(variant, q) + QStringLiteral(" (") + unit + u')';
    }
    header << QStringLiteral("CT Ratio") << QStringLiteral("PT Ratio") << QStringLiteral("Blanking")
           << QStringLiteral("Timing Word") << QStringLiteral("Trip Word")
           << QStringLiteral("Raw Reply") << QStringLiteral("Element") << QStringLiteral("Event");
    return csvRow(header);
}

QString meterCsvRow(const Variant& variant, const MeterSample& sample) {
    const MeterQuantities& values = sample.quantities;
    QStringList row{recordTime(sample.time)};
    for (const Quantity q : quantitiesOf(variant)) {
        const auto value = values[q];
        row << (value ? fixedText(*value, decimalsOf(q)) : QString());
    }
    row << QString::number(values.ctRatio) << QString::number(values.ptRatio)
        << QString::number(values.blanked ? 1 : 0) << optionalNumber(values.timingWord)
        << optionalNumber(values.tripWord) << LinkTrace::visible(toRelayBytes(sample.reply))
        << QString() << QString();
    return csvRow(row);
}

QString eventCsvRow(const Variant& variant, const QDateTime& time, const QString& element,
                    const QString& event) {
    QStringList row{recordTime(time)};
    // Time is already in the row, and Element and Event follow. With 10 quantities this is 10 + 8
    // - 2 = 16 empty fields, 19 columns in all, as in the header.
    const auto empty = int(quantitiesOf(variant).size()) + kTrailingColumns - 2;
    for (int i = 0; i < empty; ++i)
        row << QString();
    row << element << event;
    return csvRow(row);
}

bool MeterCsvFile::open(const QString& path, const Variant& variant, QString* error) {
    m_file.close();
    m_deleted = false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !write(meterCsvHeader(variant))) {
        // The reason must be read before close, which resets the file's error.
        if (error)
            *error = m_file.errorString();
        m_file.close();
        return false;
    }
    return true;
}

bool MeterCsvFile::write(const QString& rows) {
    if (!m_file.isOpen())
        return false;
    const QByteArray bytes = rows.toUtf8();
    // The flush makes a full disk show up at this row rather than at a later one.
    if (m_file.write(bytes) != bytes.size() || !m_file.flush())
        return false;
    // Writes to a file deleted meanwhile still succeed: only its link count tells.
    struct stat st {};
    m_deleted = ::fstat(m_file.handle(), &st) == 0 && st.st_nlink == 0;
    return !m_deleted;
}

} // namespace kx7
