#pragma once

// The settings report: the editor's settings as relay command lines, for the screen and for the
// printout. Both rebuild their lines from the editor (EncodeElement) just before using them, so
// SettingsLines stays consistent with the editor; nothing else is changed.

#include "settings/settingstext.h"
#include "settings/timeformat.h"

#include <QDateTime>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QString>
#include <QStringList>
#include <functional>

namespace kx7 {

// Whether the relay offers element `index` (the link's availability).
using ElementOffered = std::function<bool(int index)>;

// The screen report: entries 0 to 11 (to 12 in a beta build) that hold a line and whose element
// the relay offers, each rebuilt from the record first except the last one, which is shown as
// it stands (the configuration groups rebuild it when they are left), without the line ends a
// relay reply left around it.
[[nodiscard]] QStringList screenReportLines(SettingsText& settings, const SettingsRecord& record,
                                            const ElementOffered& offered,
                                            bool betaBuild = BetaBuild);

// The lines joined as a message shows them: each followed by CR LF.
[[nodiscard]] QString reportMessageText(const QStringList& lines);

// The longest title and serial number a printout takes; the Print box and kx7 cut to them.
constexpr int kPrintTitleMax = 60;
constexpr int kPrintSerialNumberMax = 10;

// The printout: "Date: " and "Time: " (the locale's short date, its time with seconds), then,
// only with a title, the title, the serial number and an empty line, then every element 0 to 11
// rebuilt from the record, also those the relay lacks.
[[nodiscard]] QStringList printoutLines(SettingsText& settings, const SettingsRecord& record,
                                        const QDateTime& at, const QString& title,
                                        const QString& serialNumber,
                                        const QLocale& locale = QLocale());

// Draws the lines one under the other from the top of the page in the device's default font,
// on a new page when one is full. False when the device cannot be painted on.
[[nodiscard]] bool printLines(QPagedPaintDevice& device, const QStringList& lines);

// Writes the lines as a PDF file; the file is complete before it replaces an older one. False
// when it could not be written.
[[nodiscard]] bool writePdf(const QString& path, const QStringList& lines);

} // namespace kx7
