#pragma once

// The report commands of the main window: File > Print and Communications > Display Data.
// Each shows or prints what the report routine gives; none keeps anything.

#include "settingsreport.h"

class QWidget;

namespace kx7 {

// "As Displayed on Screen": the editor's settings as command lines in "All Items As Displayed".
void showScreenReport(QWidget* mainWindow, SettingsText& settings, const SettingsRecord& record,
                      const ElementOffered& offered);

// "As Received from Relay": the relay's last settings reply in "Data as Received from Relay".
void showRelayReport(QWidget* mainWindow, const QString& lastRelayReply);

// File > Print: the Print dialog; its printout is made from the editor when Print is clicked.
void showPrintBox(QWidget* mainWindow, SettingsText& settings, const SettingsRecord& record);

} // namespace kx7
