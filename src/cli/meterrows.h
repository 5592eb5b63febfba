#pragma once

// `kx7 meter`: the window's metering start (CFG for the CT rating, BYE), then a SNAPSHOT once a
// second, each reply printed as one row of plain numbers in primary units.

#include "settings/record.h"
#include "variants/variant.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kx7 {
class RelayLink;
class MeterCsvFile;
struct MeterSample;
} // namespace kx7

namespace kx7::cli {

class ConsoleHost;

// The tab-separated heading and row of one sample; the ratio columns show the store's ratio
// texts. Values of a blanked display and missing status words are empty fields.
[[nodiscard]] QStringList meterColumns(const Variant& variant);
[[nodiscard]] QStringList meterRow(const Variant& variant, const MeterSample& sample,
                                   const QString& ptRatioText, const QString& ctRatioText);

// Runs metering for `seconds`, or until `stopped` holds; the exit code: 4 when no reply came
// for kReplyTimeOutMs, 2 when stdout or the CSV file stopped taking rows. With `csv`, each
// reply is also a recorder row there, with the lamp events and the end of metering.
[[nodiscard]] int runMetering(RelayLink& link, ConsoleHost& host, double seconds, bool json,
                              MeterCsvFile* csv = nullptr,
                              const std::function<bool()>& stopped = {});

inline constexpr int kReplyTimeOutMs = 10000;

} // namespace kx7::cli
