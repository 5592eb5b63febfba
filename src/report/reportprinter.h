#pragma once

// Where a printout goes: the system's default printer, opened for one document. This is the one
// place the program meets a physical printer, so a test can put a stand-in here.

#include <QPagedPaintDevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kx7 {

// Opens the default printer for one document; null when there is no default printer.
using PrinterOpener = std::function<std::unique_ptr<QPagedPaintDevice>()>;

[[nodiscard]] std::unique_ptr<QPagedPaintDevice> openDefaultPrinter();

// Replaces what openDefaultPrinter() does; an empty function restores the system's printer.
void setPrinterOpener(PrinterOpener opener);

struct PrintResult {
    bool printed = false;
    QString problem; // why not, for the user; empty when printed
};

// Prints the lines on the device and ends the document, so that a printer outputs it. Not
// printed when the device cannot be painted on, the printer reports an error, or the print
// queue does not take the job (it refuses jobs, or the print server answers with an error).
[[nodiscard]] PrintResult printReport(QPagedPaintDevice& device, const QStringList& lines);

} // namespace kx7
