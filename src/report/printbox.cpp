/*
 * Runs a dialog that takes a title and a serial number and sends the resulting lines to the
 * default printer or to a PDF file. Both buttons fetch the lines through lines(), which calls the
 * function given by the caller. A failed print leads into the PDF route with the list already
 * made. The dialog is accepted only after one of the two outputs succeeded; otherwise it stays
 * open with its texts, ready for another try.
 */
#include "printbox.h"

#include "reportprinter.h"
#include "settingsreport.h"
#include "ui/messages.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kx7 {
namespace {

const QString kCaption = QStringLiteral("Print");
const QString kCrLf = QStringLiteral("\r\n");

// Yes or No, with the text as plain text.
bool askYesNo(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, displayLineBreaks(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // The text can hold a printer name or the print server's own words. Left to guess, Qt could
    // take angle brackets in them for formatting.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QString choosePdfFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Save as PDF"));
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the same dialog on every desktop
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF File (*.pdf)"));
    // A name typed without an extension gets one: "relay" becomes "relay.pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(QStringLiteral("KX7 Settings.pdf"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // An empty list gives an empty string here, which savePdf treats like a cancelled dialog.
    return dialog.selectedFiles().value(0);
}

} // namespace

// The function is kept and called at each click, so whatever it refers to must outlive the dialog.
PrintBox::PrintBox(Printout printout, QWidget* mainWindow)
    : QDialog(mainWindow), m_printout(std::move(printout)) {
    setObjectName(QStringLiteral("PrintBox"));
    setWindowTitle(kCaption);
    // Has to be installed before the first addTextFrame, which appends its frame to this layout
    // and relies on its type.
    auto* layout = new QVBoxLayout(this);
    m_title = addTextFrame(QStringLiteral(" Title to Print at top of data (60 Characters Max)"),
                           "txtPrintTitle", kPrintTitleMax,
                           QStringLiteral("The maximum length for the title is 60 characters. "));
    m_serialNumber =
        addTextFrame(QStringLiteral(" Serial Number to Print at top of data (10 Characters Max) "),
                     "txtSerialNumber", kPrintSerialNumberMax,
                     QStringLiteral("The maximum length for the Serial Number is 10 characters. "));

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false); // Return in a box does not print by surprise
        buttons->addWidget(b);
        return b;
    };
    connect(button(QStringLiteral("&Print"), "Command1"), &QPushButton::clicked, this,
            &PrintBox::printClicked);
    connect(button(QStringLiteral("Save as PDF"), "cmdSavePdf"), &QPushButton::clicked, this,
            &PrintBox::savePdfClicked);
    connect(button(QStringLiteral("&Cancel"), "Command2"), &QPushButton::clicked, this,
            &QDialog::reject);
    layout->addLayout(buttons);
    // Done last, when the hint covers every frame and button. The width is at least 460 and the
    // height is the hint's: 400 x 210 would become 460 x 210.
    setFixedSize(sizeHint().expandedTo(QSize(460, 0)));
}

QLineEdit* PrintBox::addTextFrame(const QString& caption, const char* name, int maxLength,
                                  const QString& tooLong) {
    auto* frame = new QGroupBox(caption, this);
    auto* box = new QLineEdit(frame);
    box->setObjectName(QString::fromLatin1(name));
    (new QVBoxLayout(frame))->addWidget(box);
    static_cast<QVBoxLayout*>(layout())->addWidget(frame);
    // No maxLength on the box: a paste past the limit must bring the message, not vanish.
    connect(box, &QLineEdit::textChanged, this, [this, box, maxLength, tooLong] {
        // With a limit of 10, a paste that makes 12 characters brings the message and leaves the
        // first 10. The cut is at the end of the text, even when the paste went into the middle.
        if (box->text().size() <= maxLength)
            return;
        showMessage(this, kCaption, tooLong);
        box->setText(box->text().left(maxLength)); // within the limit: no second message
    });
    return box;
}

void PrintBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Centring again then would undo the user's own placing.
    if (event->spontaneous() || !parentWidget())
        return;
    // Centred on the main window, wherever that stands on the screen.
    const QRect owner = parentWidget()->window()->frameGeometry();
    const QSize own = frameGeometry().size();
    // With the owner's centre at (800, 500), a dialog of 460 x 200 gets its corner at (570, 400).
    move(owner.center() - QPoint(own.width() / 2, own.height() / 2));
}

QStringList PrintBox::lines() const {
    return m_printout(m_title->text(), m_serialNumber->text());
}

void PrintBox::printClicked() {
    const QStringList printout = lines();
    std::unique_ptr<QPagedPaintDevice> printer = openDefaultPrinter();
    // A missing printer is turned into an ordinary failed result, so it reaches the PDF question
    // below like a refused job does.
    const PrintResult result = printer
                                   ? printReport(*printer, printout)
                                   : PrintResult{false, QStringLiteral("No printer is available.")};
    // Lets go of the printer before the question and the file dialog, which may stay open for
    // long.
    printer.reset();
    if (result.printed) {
        accept();
        return;
    }
    // The engineer at a relay without a printer still gets the report, with the same lines.
    if (askYesNo(this, kCaption,
                 result.problem + kCrLf +
                     QStringLiteral("Save the printout as a PDF file instead?")) &&
        savePdf(printout))
        accept();
}

void PrintBox::savePdfClicked() {
    if (savePdf(lines()))
        accept();
}

// Cancelling returns false in silence, while a failed write is reported first; the callers treat
// both alike and keep the dialog open.
bool PrintBox::savePdf(const QStringList& printout) {
    const QString path = choosePdfFile(this);
    if (path.isEmpty())
        return false;
    if (writePdf(path, printout))
        return true;
    showMessage(this, kCaption,
                QStringLiteral("The PDF file could not be written.") + kCrLf +
                    QStringLiteral("  ") + QDir::toNativeSeparators(path),
                QMessageBox::Warning);
    return false;
}

} // namespace kx7
