/*
 * Turns the held settings into lines of text and puts such lines on a paint device. The two line
 * builders call EncodeElement on the caller's SettingsText and then read the entry back, so making
 * a report also updates that object. The screen report can leave elements out, while the printout
 * takes the settable ones without asking what the relay offers. printLines works on any paged
 * device, and writePdf hands it a PDF writer over a file that is put in place last.
 */
#include "settingsreport.h"

#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace kx7 {
namespace {

// A line kept from a relay reply still starts with the LF of the line before it; that belongs
// to the reply, not to the line, and would show as an empty line.
QString withoutLineEnds(const QString& line) {
    qsizetype first = 0;
    qsizetype end = line.size();
    const auto isLineEnd = [](QChar c) { return c == u'\r' || c == u'\n'; };
    while (first < end && isLineEnd(line.at(first)))
        ++first;
    while (end > first && isLineEnd(line.at(end - 1)))
        --end;
    return line.mid(first, end - first);
}

} // namespace

QStringList screenReportLines(SettingsText& settings, const SettingsRecord& record,
                              const ElementOffered& offered, bool betaBuild) {
    // A beta build rebuilds entries 0 to 11 and shows 12 as it stands; otherwise 0 to 10 are
    // rebuilt and 11 is shown as it stands.
    const int last = betaBuild ? V : CFG;
    QStringList lines;
    for (int i = 0; i <= last; ++i) {
        // A reference, so the text read after EncodeElement is the rebuilt one. The line ends are
        // taken off a copy and stay in the entry.
        QString& entry = settings.SettingsLines[std::size_t(i)];
        if (entry.isEmpty() || (offered && !offered(i)))
            continue; // an element the relay lacks is neither rebuilt nor shown
        if (i != last)
            EncodeElement(settings, i, record);
        lines << withoutLineEnds(entry);
    }
    return lines;
}

QString reportMessageText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QStringList printoutLines(SettingsText& settings, const SettingsRecord& record, const QDateTime& at,
                          const QString& title, const QString& serialNumber,
                          const QLocale& locale) {
    QStringList lines{QStringLiteral("Date: ") + locale.toString(at.date(), QLocale::ShortFormat),
                      QStringLiteral("Time: ") +
                          locale.toString(at.time(), timeFormatWithSeconds(locale))};
    // An empty serial number still takes its line, so the heading is three lines long whenever
    // there is a title.
    if (!title.isEmpty())
        lines << title << serialNumber << QString();
    for (int i = 0; i < kSettableElements; ++i) {
        EncodeElement(settings, i, record);
        lines << settings.SettingsLines[std::size_t(i)];
    }
    return lines;
}

bool printLines(QPagedPaintDevice& device, const QStringList& lines) {
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const QFontMetrics metrics = painter.fontMetrics();
    const int pageHeight = device.height();
    int baseline = metrics.ascent();
    for (const QString& line : lines) {
        // The second test keeps a line on a fresh page even when the page is lower than one line;
        // without it each such line would leave a blank page first. With ascent 10, descent 3,
        // spacing 15 and height 40, baselines 10 and 25 fit, and 40 needs 43, so the third line
        // starts a new page.
        if (baseline + metrics.descent() > pageHeight && baseline > metrics.ascent()) {
            if (!device.newPage())
                return false;
            baseline = metrics.ascent();
        }
        painter.drawText(0, baseline, line);
        baseline += metrics.lineSpacing();
    }
    return painter.end();
}

bool writePdf(const QString& path, const QStringList& lines) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Declared outside the block because the writer must be gone before commit() renames the file,
    // while the result is still needed then.
    bool printed = false;
    {
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("KX7-TLN settings"));
        writer.setCreator(QStringLiteral("KX7-TLN settings utility"));
        printed = printLines(writer, lines);
    } // the writer finishes the file as it goes
    // After a failed print commit() is not reached, and QSaveFile then drops its temporary file
    // and leaves an older file at the path untouched.
    return printed && file.commit();
}

} // namespace kx7
