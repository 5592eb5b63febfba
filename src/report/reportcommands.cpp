/*
 * Connects the report text routines to a message box or the print dialog.
 */
#include "reportcommands.h"

#include "printbox.h"
#include "ui/messages.h"

namespace kx7 {

void showScreenReport(QWidget* mainWindow, SettingsText& settings, const SettingsRecord& record,
                      const ElementOffered& offered) {
    showMessage(mainWindow, QStringLiteral("All Items As Displayed"),
                reportMessageText(screenReportLines(settings, record, offered)));
}

void showRelayReport(QWidget* mainWindow, const QString& lastRelayReply) {
    showMessage(mainWindow, QStringLiteral("Data as Received from Relay"), lastRelayReply);
}

void showPrintBox(QWidget* mainWindow, SettingsText& settings, const SettingsRecord& record) {
    // Capturing by reference holds because exec returns only once the dialog is closed, while the
    // arguments still live. The clock is read per call, so a second attempt gets a later time.
    PrintBox box(
        [&](const QString& title, const QString& serialNumber) {
            return printoutLines(settings, record, QDateTime::currentDateTime(), title,
                                 serialNumber);
        },
        mainWindow);
    box.exec();
}

} // namespace kx7
