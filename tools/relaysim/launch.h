#pragma once

// Starting kx7-relay-sim from a Qt program (the link tests, the timing tool): the simulator
// prints the device it serves as its first line.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace relaysim {

// Starts `program` with `arguments` in `process`; the device it serves, or empty when it did not
// start and name one within 5 s. Its standard error goes to ours.
inline QString startSimulator(QProcess& process, const QString& program,
                              const QStringList& arguments) {
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(5000))
        return {};
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && clock.elapsed() < 5000)
        process.waitForReadyRead(100);
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

} // namespace relaysim
