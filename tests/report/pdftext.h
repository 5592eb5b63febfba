#pragma once

// Reads a PDF back as a person would: its text through pdftotext (poppler-utils).

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kx7::test {

// The non-empty text lines of a PDF, blanks around them removed, in reading order; a
// "pdftotext failed" line when the tool cannot read the file.
inline QStringList pdfTextLines(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return {QStringLiteral("pdftotext failed")};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n')) {
        const QString text = line.trimmed().remove(u'\f');
        if (!text.isEmpty())
            lines << text;
    }
    return lines;
}

// Lines without the empty ones, as pdfTextLines gives them.
inline QStringList nonEmpty(const QStringList& lines) {
    QStringList kept;
    for (const QString& line : lines)
        if (!line.isEmpty())
            kept << line;
    return kept;
}

} // namespace kx7::test
