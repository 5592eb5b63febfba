#include "meterrows.h"

#include "commands.h"
#include "consolehost.h"
#include "link/relaylink.h"
#include "metering/meterdata.h"
#include "metering/meterrecord.h"
#include "output.h"
#include "store/inistore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>

namespace kx7::cli {
namespace {

constexpr int kPollMs = 1000;

bool print(const QString& line) {
    return out(line + u'\n');
}

} // namespace

QStringList meterColumns(const Variant& variant) {
    QStringList columns{QStringLiteral("time"), QStringLiteral("V_AB"), QStringLiteral("V_BC"),
                        QStringLiteral("V_CA"), QStringLiteral("V_BUS")};
    columns << (variant.isToc() ? QStringList{QStringLiteral("I_A"), QStringLiteral("I_B"),
                                              QStringLiteral("I_C")}
                                : QStringList{QStringLiteral("I_B"), QStringLiteral("I_G")});
    columns << QStringLiteral("VA") << QStringLiteral("W") << QStringLiteral("VAR")
            << QStringLiteral("PF") << QStringLiteral("LEAD_LAG") << QStringLiteral("F_GEN")
            << QStringLiteral("F_BUS") << QStringLiteral("PT_RATIO") << QStringLiteral("CT_RATIO")
            << QStringLiteral("TIMING") << QStringLiteral("TRIP");
    return columns;
}

QStringList meterRow(const Variant& variant, const QString& when, const QString& reply,
                     const MeterInputs& inputs) {
    const MeterQuantities q = meterQuantities(variant, reply, inputs);
    QStringList row{when};
    // A value not measured (a blanked reply, B-C and C-A with single-phase sensing) is empty.
    const auto value = [&](Quantity quantity, int decimals) {
        const std::optional<double> v = q[quantity];
        row << (v ? fixedText(*v, decimals) : QString());
    };
    for (const Quantity volts :
         {Quantity::VoltsAB, Quantity::VoltsBC, Quantity::VoltsCA, Quantity::VoltsBus})
        value(volts, 1);
    value(Quantity::Current1, 3);
    value(Quantity::Current2, 3);
    if (variant.isToc())
        value(Quantity::Current3, 3);
    value(Quantity::VA, 1);
    value(Quantity::Watts, 1);
    value(Quantity::Vars, 1);
    row << (q.blanked ? QString() : fixedText(q.cosAngle, 3));
    row << (q.blanked ? QString() : q.leading ? QStringLiteral("LEAD") : QStringLiteral("LAG"));
    value(Quantity::GeneratorHz, 2);
    value(Quantity::BusHz, 2);
    row << inputs.ptRatioCaption << inputs.ctRatioCaption;
    row << (q.timingWord ? QString::number(*q.timingWord) : QString());
    row << (q.tripWord ? QString::number(*q.tripWord) : QString());
    return row;
}

int runMetering(RelayLink& link, ConsoleHost& host, double seconds, bool json, MeterCsvFile* csv,
                const std::function<bool()>& stopped) {
    const Variant& variant = link.variant();
    MeterInputs inputs;
    inputs.ptRatioCaption = storedRatioCaption("PTRatio");
    inputs.ctRatioCaption = storedRatioCaption("CTRatio");
    inputs.singlePhase = host.record().selectedIndex(QStringLiteral("opCFGGVS")) == 0;

    // As the window starts metering: the CT rating from CFG, then out of programming mode.
    link.clearReceiveBuffer();
    link.sendCommand(QStringLiteral("CFG"));
    link.WaitForDelay(300);
    inputs.ctRating = ctRatingOf(link.receiveBuffer());
    link.clearReceiveBuffer();
    host.setMetering(true); // the termination notice of this BYE is no message
    link.sendCommand(QStringLiteral("BYE"));

    const QStringList columns = meterColumns(variant);
    bool outFailed = !json && !print(columns.join(u'\t'));
    QElapsedTimer sinceReply;
    sinceReply.start();
    LampWatch lamps(variant);
    bool csvFailed = false;
    // A file that stops taking rows (a full disk) is said once; metering goes on to stdout.
    const auto record = [&](const QString& rows) {
        if (csv && !csvFailed && !csv->write(rows)) {
            csvFailed = true;
            err(csv->fileName() + QStringLiteral(": the metering rows cannot be written"));
        }
    };
    const auto recordEvent = [&](const QString& event) {
        record(eventCsvRow(variant, QDateTime::currentDateTime(), {}, event));
    };
    host.onMeteringReply = [&](const QString& reply) {
        if (!isMeterReading(reply))
            return; // the termination notice or other text, no snapshot
        sinceReply.restart();
        const QDateTime now = QDateTime::currentDateTime();
        if (csv) {
            QString rows = meterCsvRow(variant, now, reply, inputs);
            for (const LampEvent& event : lamps.update(UpdateStatusLamps(reply)))
                rows += eventCsvRow(variant, now, event.element, event.change());
            record(rows);
        }
        const QStringList row = meterRow(variant, now.toString(Qt::ISODateWithMs), reply, inputs);
        if (!json) {
            outFailed = !print(row.join(u'\t')) || outFailed;
            return;
        }
        QJsonObject object;
        for (qsizetype i = 0; i < columns.size(); ++i)
            object.insert(columns[i], row[i]);
        outFailed =
            !print(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))) ||
            outFailed;
    };

    QElapsedTimer running;
    running.start();
    QTimer poll;
    QEventLoop loop;
    QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(kPollMs);
    int result = kSuccess;
    while (running.elapsed() < qint64(seconds * 1000) && !outFailed) {
        loop.exec(); // one poll interval
        if (stopped && stopped())
            break; // the goodbye has been said
        if (!link.isOpen()) {
            recordEvent(QStringLiteral("device lost"));
            result = kLinkFailure; // lost: reported already
            break;
        }
        if (sinceReply.elapsed() >= kReplyTimeOutMs) {
            err(QStringLiteral("no metering reply within %1 seconds").arg(kReplyTimeOutMs / 1000));
            recordEvent(QStringLiteral("metering time-out: no reply"));
            result = kLinkFailure;
            break;
        }
        link.clearReceiveBuffer(); // the BYE's notice must not open the next reply
        link.sendCommand(QStringLiteral("SNAPSHOT"));
    }
    host.onMeteringReply = nullptr;
    host.setMetering(false);
    if (result == kSuccess)
        recordEvent(QStringLiteral("metering stopped"));
    // Rows that did not arrive make no recording: stdout has said why at its end.
    if (result == kSuccess && (outFailed || csvFailed))
        result = kUsage;
    return result;
}

} // namespace kx7::cli
