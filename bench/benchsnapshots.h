#pragma once

// The snapshots the library benchmarks fill their libraries with: relay `relay`'s step `step`,
// each step changing the over-voltage level or delay, every fifth an as-left set.

#include "library/librarystore.h"
#include "settings/record.h"
#include "settings/settingstext.h"

namespace kx7::bench {

inline QByteArray settingsLines(int level, int delay) {
    SettingsText settings(TocVariant());
    LoadDefaultSettings(settings);
    MemoryRecord record;
    DecodeSettings(settings, record);
    QByteArray lines;
    for (int i = 0; i < kSettableElements; ++i)
        lines += commandLine(TocVariant(), i, record).toLatin1() + "\r\n";
    return lines.replace("OV = 1, 140, 130, 0",
                         QStringLiteral("OV = 1, %1, 130, %2").arg(level).arg(delay).toLatin1());
}

inline library::SnapshotRecord snapshotOf(int relay, int step, const QDateTime& when) {
    using library::SnapshotKind;
    library::SnapshotRecord s;
    s.when = when;
    s.kind = step % 5 == 4 ? SnapshotKind::AsLeft : SnapshotKind::Read;
    s.relayName = QStringLiteral("Unit %1").arg(relay);
    s.identity = {QStringLiteral("OC"), QStringLiteral("31"), QStringLiteral("V 2.05")};
    s.connection = QStringLiteral("Comm %1 (/dev/ttyUSB%1)").arg(relay % 8 + 1);
    s.lines = settingsLines(140 + step % 7, step % 3);
    s.origin = library::localOrigin(QStringLiteral("Tlntoc32"), QStringLiteral("2.0.5"));
    s.transferId = s.kind == SnapshotKind::AsLeft ? QString::number(step) : QString();
    return s;
}

} // namespace kx7::bench
