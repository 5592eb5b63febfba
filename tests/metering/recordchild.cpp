// Writes one reply's rows to the recording file named on the command line, says "written" and
// waits to be killed: the crash test's child.

#include "metering/meterrecord.h"
#include "variants/variant.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    using namespace kx7;
    const QDateTime time(QDate(2026, 12, 13), QTime(21, 30, 5, 250));
    const QString reply = QStringLiteral(
        "SNAPSHOT = 263, 263, 263, 263, 187.74822, 0, 6000, 6000, 0, 0, 0, 0, 0, 256, 0\r");
    MeterInputs inputs;
    LampWatch lamps(TocVariant());
    MeterCsvFile file;
    if (!file.open(QString::fromLocal8Bit(argv[1]), TocVariant(), nullptr))
        return 1;
    QString rows = meterCsvRow(TocVariant(), time, reply, inputs);
    for (const LampEvent& event : lamps.update(UpdateStatusLamps(reply)))
        rows += eventCsvRow(TocVariant(), time, event.element, event.change());
    if (!file.write(rows))
        return 1;
    std::printf("written\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}
