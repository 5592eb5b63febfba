/*
 * Turns the stored bytes of snapshots into settings and compares two of them for the change
 * journal. The build text picks the variant, the lines are sorted into a SettingsText, and two
 * such texts are compared into rows. An unknown build gives an empty optional, which reaches the
 * journal as an empty row list. Secret removal and hashing work on the raw bytes instead, so the
 * importer can hash the stripped text to look for a copy already held.
 */
#include "journal.h"

#include "settings/settingsfile.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>

namespace kx7::library {

const Variant* variantOfBuild(const QString& build) {
    for (const Variant* variant : allVariants())
        if (variant->element5Keyword == build)
            return variant;
    return nullptr;
}

std::optional<SettingsText> snapshotSettings(const QString& build, const QByteArray& lines) {
    const Variant* variant = variantOfBuild(build);
    if (!variant)
        return std::nullopt;
    SettingsText settings(*variant);
    // A run of CR and LF counts as one break, so CR LF files and CR replies split alike.
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]+"));
    // Relay bytes are single-byte characters.
    for (const QString& line : QString::fromLatin1(lines).split(lineEnd, Qt::SkipEmptyParts))
        StoreFileLine(settings, line);
    return settings;
}

std::optional<SettingsComparison> diffSnapshots(const QString& firstBuild, const QByteArray& first,
                                                const QString& secondBuild,
                                                const QByteArray& second) {
    // Past this test a missing result can only mean an unknown build.
    if (firstBuild != secondBuild)
        return std::nullopt;
    const auto a = snapshotSettings(firstBuild, first);
    const auto b = snapshotSettings(secondBuild, second);
    if (!a || !b)
        return std::nullopt;
    return compareSettings(*a, *b);
}

std::vector<ChangeRow> journalChanges(const QString& build, const QByteArray& previous,
                                      const QByteArray& current, bool outsideTool) {
    std::vector<ChangeRow> rows;
    const auto comparison = diffSnapshots(build, previous, build, current);
    // Both sides share one build, so only an unknown build ends here; the caller sees the same
    // empty list as for no changes.
    if (!comparison)
        return rows;
    for (const ComparedField* field : comparison->differences()) {
        ChangeRow row;
        row.element = field->element;
        row.control = field->control;
        row.name = field->name;
        row.from = *field->first;
        row.to = *field->second;
        row.outsideTool = outsideTool;
        rows.push_back(row);
    }
    return rows;
}

bool changesComeFromOutside(SnapshotKind kind) {
    return kind == SnapshotKind::Read || kind == SnapshotKind::AsFound;
}

QByteArray withoutSecrets(const QByteArray& lines, const QByteArrayList& secrets) {
    // Relay replies end lines in CR, files in CR LF or LF: a line is the text between any two.
    const auto holdsSecret = [&](const QByteArray& text) {
        const QByteArray upper = text.toUpper();
        return std::any_of(secrets.begin(), secrets.end(), [&](const QByteArray& s) {
            // An empty secret is skipped because every line contains it, which would drop all the
            // text.
            return !s.isEmpty() && upper.contains(s.toUpper());
        });
    };
    QByteArray kept;
    kept.reserve(lines.size());
    qsizetype start = 0;
    while (start <= lines.size()) {
        qsizetype end = start;
        while (end < lines.size() && lines[end] != '\r' && lines[end] != '\n')
            ++end;
        const QByteArray text = lines.mid(start, end - start);
        if (!holdsSecret(text))
            kept += text;
        // The line end stays even when its text is dropped: with the secret "ab", "xAB\r\nC"
        // becomes "\r\nC".
        if (end < lines.size())
            kept += lines[end];
        start = end + 1;
    }
    return kept;
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace kx7::library
