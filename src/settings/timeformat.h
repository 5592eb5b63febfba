#pragma once

// The time of day as shown beside relay data and on the printout.

#include <QLocale>
#include <QString>

namespace kx7 {

// The locale's short time format, with seconds added where it has none: two replies or
// printouts a minute apart are told apart in every locale.
[[nodiscard]] QString timeFormatWithSeconds(const QLocale& locale);

} // namespace kx7
