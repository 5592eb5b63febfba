#include "reportprinter.h"

#include "settingsreport.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace kx7 {
namespace {

PrinterOpener& opener() {
    static PrinterOpener instance;
    return instance;
}

std::unique_ptr<QPagedPaintDevice> systemPrinter() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    printer->setDocName(QStringLiteral("KX7-TLN settings"));
    return printer;
}

} // namespace

std::unique_ptr<QPagedPaintDevice> openDefaultPrinter() {
    return opener() ? opener()() : systemPrinter();
}

void setPrinterOpener(PrinterOpener replacement) {
    opener() = std::move(replacement);
}

bool printReport(QPagedPaintDevice& device, const QStringList& lines) {
    if (!printLines(device, lines))
        return false;
    // A print job the spooler refused shows only in the printer's state.
    const auto* printer = dynamic_cast<const QPrinter*>(&device);
    return !printer || printer->printerState() != QPrinter::Error;
}

} // namespace kx7
