#include "meterrows.h"

#include "commands.h"
#include "consolehost.h"
#include "link/relaylink.h"
#include "metering/meterdata.h"
#include "metering/meteringsession.h"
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

QStringList meterRow(const Variant& variant, const MeterSample& sample, const QString& ptRatioText,
                     const QString& ctRatioText) {
    const MeterQuantities& q = sample.quantities;
    QStringList row{sample.time.toString(Qt::ISODateWithMs)};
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
    row << ptRatioText << ctRatioText;
    row << (q.timingWord ? QString::number(*q.timingWord) : QString());
    row << (q.tripWord ? QString::number(*q.tripWord) : QString());
    return row;
}

int runMetering(RelayLink& link, ConsoleHost& host, double seconds, bool json, MeterCsvFile* csv,
                const std::function<bool()>& stopped) {
    const Variant& variant = link.variant();
    const QString ptRatio = storedRatioCaption("PTRatio");
    const QString ctRatio = storedRatioCaption("CTRatio");
    QTimer poll;
    poll.setInterval(kPollMs);
    QTimer timeOut;
    timeOut.setInterval(kReplyTimeOutMs);
    MeteringSession session(link, host.record(), poll, timeOut);
    session.setRatios(ratioOfCaption(ptRatio), ratioOfCaption(ctRatio));
    if (csv)
        session.startRecording(*csv);
    host.setMetering(&session);

    const QStringList columns = meterColumns(variant);
    bool outFailed = false;
    bool csvFailed = false;
    int result = kSuccess;
    QEventLoop loop;
    bool endedHere = false; // rather than by a lost device
    const auto finish = [&](const QString& why) {
        endedHere = true;
        session.end(why);
    };
    // A file that stops taking rows (a full disk) is said once; metering goes on to stdout.
    QObject::connect(&session, &MeteringSession::recordingFailed, [&](const QString& path, bool) {
        csvFailed = true;
        err(path + QStringLiteral(": the metering rows cannot be written"));
    });
    QObject::connect(&session, &MeteringSession::sampleDecoded, [&](const MeterSample& sample) {
        const QStringList row = meterRow(variant, sample, ptRatio, ctRatio);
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
    });
    QObject::connect(&session, &MeteringSession::timedOut, [&] {
        err(QStringLiteral("no metering reply within %1 seconds").arg(kReplyTimeOutMs / 1000));
        result = kLinkFailure;
        finish({});
    });
    QObject::connect(&session, &MeteringSession::ended, [&] {
        if (!endedHere)
            result = kLinkFailure; // lost: reported already
        loop.quit();
    });
    // A stop signal has said the goodbye: nothing more is sent.
    QObject::connect(&session, &MeteringSession::aboutToPoll, [&] {
        if (stopped && stopped())
            finish(QStringLiteral("metering stopped"));
    });
    QElapsedTimer running;
    running.start();
    // After the tick's snapshot has gone: the run's time is up, or stdout takes no more rows.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (running.elapsed() >= qint64(seconds * 1000) || outFailed)
            finish(QStringLiteral("metering stopped"));
    });

    // As the window starts metering: the CT rating from CFG, then out of programming mode; the
    // ground-fault build then asks for one snapshot to learn whether status words come.
    const bool polling = session.start(!variant.isToc());
    outFailed = !json && !print(columns.join(u'\t'));
    running.restart();
    if (polling && !outFailed)
        loop.exec();
    else
        finish(QStringLiteral("metering stopped")); // nothing when the device was lost
    host.setMetering(nullptr);
    // Rows that did not arrive make no recording: stdout has said why at its end.
    if (result == kSuccess && (outFailed || csvFailed))
        result = kUsage;
    return result;
}

} // namespace kx7::cli
