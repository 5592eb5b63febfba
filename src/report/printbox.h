#pragma once

// File > Print: the "Print" dialog with the title and serial-number boxes, Print, Save as PDF
// and Cancel. It keeps nothing between uses; the lines come from the caller at the moment of
// the click, so the date and time are those of the printout.

#include <QDialog>
#include <QStringList>
#include <functional>

class QLineEdit;

namespace kx7 {

class PrintBox : public QDialog {
    Q_OBJECT

public:
    using Printout = std::function<QStringList(const QString& title, const QString& serialNumber)>;

    PrintBox(Printout printout, QWidget* mainWindow);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* addTextFrame(const QString& caption, const char* name, int maxLength,
                            const QString& tooLong);
    void printClicked();
    void savePdfClicked();
    // Asks for a *.pdf file and writes the lines to it; false when cancelled or not written.
    bool savePdf(const QStringList& lines);
    [[nodiscard]] QStringList lines() const;

    Printout m_printout;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_serialNumber = nullptr;
};

} // namespace kx7
