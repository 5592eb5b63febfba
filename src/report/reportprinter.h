#pragma once

// Where a printout goes: the system's default printer, opened for one document. This is the one
// place the program meets a physical printer, so a test can put a stand-in here.

#include <QPagedPaintDevice>
#include <QStringList>
#include <functional>
#include <memory>

namespace kx7 {

// Opens the default printer for one document; null when there is no default printer.
using PrinterOpener = std::function<std::unique_ptr<QPagedPaintDevice>()>;

[[nodiscard]] std::unique_ptr<QPagedPaintDevice> openDefaultPrinter();

// Replaces what openDefaultPrinter() does; an empty function restores the system's printer.
void setPrinterOpener(PrinterOpener opener);

// Prints the lines on the device and ends the document, so that a printer outputs it. False
// when the device cannot be painted on or the printer reports an error.
[[nodiscard]] bool printReport(QPagedPaintDevice& device, const QStringList& lines);

} // namespace kx7
