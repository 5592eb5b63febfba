#include "reportprinter.h"

#include "settingsreport.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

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

const QString kNotPrinted = QStringLiteral("The printout could not be printed.");

QString refusingQueue(const QString& queue) {
    return QStringLiteral("The printer \"%1\" is not accepting print jobs.").arg(queue);
}

// The CUPS queue a printer sends its job to; empty for any other paint device.
QString cupsQueue(const QPagedPaintDevice& device) {
    const auto* printer = dynamic_cast<const QPrinter*>(&device);
    if (!printer || printer->outputFormat() != QPrinter::NativeFormat)
        return {};
    return printer->printerName();
}

// Qt hands the finished job to CUPS without looking at the answer, so a queue that refuses jobs
// (cupsreject) would swallow the printout in silence: ask the queue first. A queue that cannot
// be asked is left to the job's own answer.
bool queueRefusesJobs(const QString& queue) {
    const QByteArray name = queue.section(u'/', 0, 0).toUtf8();
    const QByteArray instance = queue.section(u'/', 1).toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(),
                                         instance.isEmpty() ? nullptr : instance.constData());
    if (!dest)
        return false;
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool refuses = accepting && qstrcmp(accepting, "false") == 0;
    cupsFreeDests(1, dest);
    return refuses;
}

// The print server's answer to the job Qt has just sent (the same thread's last CUPS request).
PrintResult jobAnswer(const QString& queue) {
    const ipp_status_t status = cupsLastError();
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE)
        return {true, {}};
    if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
        return {false, refusingQueue(queue)};
    const QString reason = QString::fromUtf8(cupsLastErrorString());
    return {false, reason.isEmpty() ? kNotPrinted : kNotPrinted + QStringLiteral("\r\n") + reason};
}

} // namespace

std::unique_ptr<QPagedPaintDevice> openDefaultPrinter() {
    return opener() ? opener()() : systemPrinter();
}

void setPrinterOpener(PrinterOpener replacement) {
    opener() = std::move(replacement);
}

PrintResult printReport(QPagedPaintDevice& device, const QStringList& lines) {
    const QString queue = cupsQueue(device);
    if (!queue.isEmpty() && queueRefusesJobs(queue))
        return {false, refusingQueue(queue)};
    if (!printLines(device, lines))
        return {false, kNotPrinted};
    // A job that could not be written for the spooler shows only in the printer's state.
    const auto* printer = dynamic_cast<const QPrinter*>(&device);
    if (printer && printer->printerState() == QPrinter::Error)
        return {false, kNotPrinted};
    return queue.isEmpty() ? PrintResult{true, {}} : jobAnswer(queue);
}

} // namespace kx7
