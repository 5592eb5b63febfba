/*
 * Runs the dialogs and messages around loading and saving a settings file. On open, openSettings
 * sorts the file's lines into the SettingsText, falls back to defaults on failure, decodes the
 * text into the SettingsRecord and warns about lines it could not place. On save the direction is
 * reversed: the record is encoded into the text, and the bytes to write are made from that text.
 * Both need settings.variant to be set, since they dereference it.
 */
#include "filecommands.h"

#include "settings/settingsfile.h"
#include "settings/textutil.h"
#include "ui/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace kx7 {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The dialog shows the text before the last bracket pair (the type's own caption, blanks
// included) and filters by the patterns inside it.
QString filterEntry(const QString& caption, const QString& patterns) {
    // The caption " All Files (*.*) " with the pattern "*" gives " All Files (*.*) (*)"; the
    // dialog hides the last pair and filters by it.
    return caption + u'(' + patterns + u')';
}

} // namespace

QString chooseFile(QWidget* parent, const Variant& variant, QFileDialog::AcceptMode mode) {
    return chooseFile(parent, settingsFileFilters(variant), mode);
}

QString chooseFile(QWidget* parent, const QStringList& filters, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    // Qt's own dialog everywhere, so it behaves the same on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(mode);
    // Opening needs a file that exists; saving must also accept a new name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    // first() needs a non-empty list, so callers must pass at least one filter.
    dialog.selectNameFilter(filters.first());
    dialog.setDirectory(
        settingsFileFolder(QCoreApplication::applicationDirPath(), QDir::homePath()));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

bool readSettingsFile(const QString& path, SettingsText& settings) {
    return readSettingsFrom(path, settings) == FileRead::Read;
}

QStringList settingsFileFilters(const Variant& variant) {
    return {filterEntry(variant.fileTypeLabel,
                        variant.filePattern + u' ' + variant.filePattern.toLower()),
            filterEntry(QStringLiteral(" All Files (*.*) "), QStringLiteral("*"))};
}

QString settingsFileFolder(const QString& programFolder, const QString& home) {
    return QFileInfo(programFolder).isWritable() ? programFolder : home;
}

QStringList unreadFileLines(const Variant& variant, const QStringList& lines) {
    QStringList unread;
    // mid copes with a list shorter than the limit. A line without '=' is not reported, and a
    // repeated line is listed once.
    for (const QString& line : lines.mid(0, kFileLineCount)) {
        const QString key = trimBlanks(NthField(line, u'=', 0));
        if (line.contains(u'=') && fileLineEntry(variant, key) < 0 && !unread.contains(line))
            unread << line;
    }
    return unread;
}

// An empty result has two meanings: cancelled, with settings and record untouched, or unreadable,
// with the defaults already loaded into them.
QString fileOpen(QWidget* parent, SettingsText& settings, SettingsRecord& record) {
    QString path = chooseFile(parent, *settings.variant, QFileDialog::AcceptOpen);
    if (path.isEmpty())
        return {};
    QFile file(path);
    // A file that cannot be opened reads as a file of no lines: the same message and defaults.
    (void)file.open(QIODevice::ReadOnly);
    return openSettings(parent, file, settings, record) ? path : QString();
}

bool openSettings(QWidget* parent, QIODevice& device, SettingsText& settings,
                  SettingsRecord& record) {
    QStringList lines;
    bool read = true;
    if (!device.isOpen() || readSettingsFrom(device, settings, &lines) != FileRead::Read) {
        showMessage(parent, QStringLiteral("File Input Error"),
                    QStringLiteral("Error in reading data from file.  Loading default settings"));
        LoadDefaultSettings(settings);
        // Dropping the lines gathered before the failure keeps the second message away: the
        // defaults are in place, so no line of the file counts.
        lines.clear();
        read = false;
    }
    // This runs after a failed read too, so that the record is filled from the defaults just
    // loaded.
    DecodeSettings(settings, record, BetaBuild);
    // A line of the other build (or none of either) leaves its element as it was: say which.
    const QStringList unread = unreadFileLines(*settings.variant, lines);
    if (unread.isEmpty())
        return read;
    QString text = QStringLiteral("These lines of the file were not read; the editor keeps its "
                                  "values for them:");
    for (const QString& line : unread)
        text += kCrLf + QStringLiteral("   ") + line;
    // A line unknown here may be the element-5 line of another build. Looking its key up in the
    // variants of a different kind finds the program to name.
    for (const Variant* other : allVariants()) {
        if (other->kind != settings.variant->kind &&
            std::any_of(unread.begin(), unread.end(), [other](const QString& line) {
                return fileLineEntry(*other, trimBlanks(NthField(line, u'=', 0))) == Element5;
            }))
            text += kCrLf + QStringLiteral("The file is of the %1 build: open it with %1.")
                                .arg(other->programName);
    }
    showMessage(parent, QStringLiteral("File Input"), text, QMessageBox::Warning);
    // Still true when some lines were left unread, so fileOpen returns the path after the warning.
    return read;
}

QString fileSave(QWidget* parent, SettingsText& settings, const SettingsRecord& record) {
    for (int i = 0; i < kFileLineCount; ++i)
        EncodeElement(settings, i, record);
    const QString path = chooseFile(parent, *settings.variant, QFileDialog::AcceptSave);
    if (path.isEmpty())
        return {};
    const FileWrite outcome = writeFileBytes(path, settingsFileBytes(settings));
    if (outcome == FileWrite::Written)
        return path;
    // An outcome that is neither Written nor FailedOldKept is reported as a possibly incomplete
    // file, because the old content may be gone.
    const QString fate =
        outcome == FileWrite::FailedOldKept
            ? QStringLiteral("The settings were not saved; the file was left as it was.")
            : QStringLiteral("The settings were not saved completely; the file may be incomplete.");
    showMessage(parent, QStringLiteral("File Output Error"),
                QStringLiteral("Error in writing data to file.") + kCrLf + QStringLiteral("  ") +
                    QDir::toNativeSeparators(path) + kCrLf + fate,
                QMessageBox::Warning);
    return {};
}

} // namespace kx7
