// The metering recorder, the trend and the link trace as the user drives them: the real main
// window and its Tools menu against the relay simulator (or a scripted relay) on a
// pseudo-terminal.

#include "app/meteringmode.h"
#include "app/recordertools.h"
#include "app/shellfixture.h" // FileSizeLimit
#include "link/communicationsdialog.h"
#include "link/linkdefaults.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

// Poll and time-out shortened; a poll leaves room for a whole reply at 2400 baud.
// The settings library has tests of its own: here the file-size limit that stands in for a full
// disk would stop its records too.
const MainWindowOptions kQuick = [] {
    MainWindowOptions options{20, 500, 2500};
    options.recordInLibrary = false;
    return options;
}();

// The rows of a recording: split at CR LF outside quotes, as a spreadsheet reads them.
QStringList csvRows(const QByteArray& bytes) {
    QStringList rows;
    QString row;
    bool quoted = false;
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'"')
            quoted = !quoted;
        if (!quoted && text.mid(i, 2) == QStringLiteral("\r\n")) {
            rows << row;
            row.clear();
            ++i;
            continue;
        }
        row += text[i];
    }
    EXPECT_TRUE(row.isEmpty()) << "the last row ends in CR LF";
    return rows;
}

// In a file dialog: the name typed, then Return, as a user saves.
void typeFileName(QFileDialog* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
}

QStringList rowsEndingWith(const QStringList& rows, const QString& end) {
    QStringList found;
    for (const QString& row : rows) {
        if (row.endsWith(end))
            found << row;
    }
    return found;
}

class Recorder : public ::testing::Test {
protected:
    // The window against a relay simulator, its settings read on Comm 1. `beforeLogon` runs with
    // the window shown, before Initialize.
    bool start(const QStringList& relayArguments, const QByteArray& store = {},
               const std::function<void()>& beforeLogon = {}) {
        m_window.reset();
        m_relay = std::make_unique<SimulatedRelay>(relayArguments);
        m_window = std::make_unique<StartedWindow>(TocVariant(), store, kQuick);
        window().show();
        window().activateWindow();
        (void)QTest::qWaitForWindowActive(&window());
        if (!m_relay->started())
            return false;
        if (beforeLogon)
            beforeLogon();
        return initialize(m_relay->device());
    }

    bool initialize(const QString& device) {
        useDeviceForPort(1, device);
        whenShown<CommunicationsDialog>([](CommunicationsDialog* d) {
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("optComm_0")), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("btnInitalize")),
                              Qt::LeftButton);
        });
        item("mnuCommOpenClose")->trigger();
        return relaySettingsArrived(window());
    }

    [[nodiscard]] MainWindow& window() const { return **m_window; }
    [[nodiscard]] SimulatedRelay& relay() const { return *m_relay; }
    [[nodiscard]] QAction* item(const char* name) const {
        return window().menuAction(QString::fromLatin1(name));
    }
    void toggleMetering() { item("mnuMeterStartViewMeteringData")->trigger(); }

    // Tools > Record Metering... with `path` typed into the file dialog.
    void recordTo(const QString& path) {
        whenShown<QFileDialog>([path](QFileDialog* d) { typeFileName(d, path); });
        item("mnuToolsRecordMetering")->trigger();
    }

    MessageBoxWatcher boxes;
    QTemporaryDir dir;
    std::unique_ptr<StartedWindow> m_window;

private:
    std::unique_ptr<SimulatedRelay> m_relay;
};

TEST_F(Recorder, recordsEveryReplyTheLampEventsTheTimeOutAndTheEndOfMetering) {
    // Six replies with OV timing, a silence long enough for a time-out, then replies again.
    ASSERT_TRUE(start({"--status", "256,0", "--meter-silent-after", "6,7"}));
    EXPECT_FALSE(item("mnuToolsRecordMetering")->isEnabled()) << "only while metering runs";

    toggleMetering();
    ASSERT_TRUE(item("mnuToolsRecordMetering")->isEnabled());
    recordTo(dir.filePath(QStringLiteral("run"))); // the dialog's name gets ".csv"
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    ASSERT_TRUE(window().recorder().recording());
    EXPECT_EQ(item("mnuToolsRecordMetering")->text(), QStringLiteral("Stop Recording &Metering"));

    // Rows reach the file as they come, not at the end.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList rows = csvRows(fileBytes(path));
            const qsizetype timeOut = rows.indexOf(QRegularExpression(".*,metering time-out.*"));
            return timeOut > 0 && rows.lastIndexOf(QRegularExpression(".*SNAPSHOT = .*")) > timeOut;
        },
        20000))
        << fileBytes(path).toStdString();
    toggleMetering(); // Disable Metering
    EXPECT_FALSE(window().recorder().recording());
    EXPECT_FALSE(item("mnuToolsRecordMetering")->isEnabled());
    EXPECT_EQ(item("mnuToolsRecordMetering")->text(), QStringLiteral("Record &Metering..."));

    const QStringList rows = csvRows(fileBytes(path));
    ASSERT_GE(rows.size(), 8);
    // One row a line: no line end in the file but those that end the rows.
    EXPECT_FALSE(QByteArray(fileBytes(path)).replace("\r\n", "").contains('\r'));
    EXPECT_FALSE(QByteArray(fileBytes(path)).replace("\r\n", "").contains('\n'));
    EXPECT_EQ(rows[0] + QStringLiteral("\r\n"), meterCsvHeader(TocVariant()));
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",,recording started")));
    EXPECT_TRUE(rows.back().endsWith(QStringLiteral(",,metering stopped")));
    // One event for the OV timing bit, right after the first reply recorded (a recording names
    // the lamps lit at its start); the unchanged word gives no more.
    EXPECT_EQ(rowsEndingWith(rows, QStringLiteral(",OV,timing on")).size(), 1);
    EXPECT_TRUE(rows[3].endsWith(QStringLiteral(",OV,timing on")));
    EXPECT_EQ(rowsEndingWith(rows, QStringLiteral(",,metering time-out: no reply")).size(), 1);
    for (const QString& row : rows.mid(2)) {
        if (!row.contains(QStringLiteral("SNAPSHOT")))
            continue;
        // About 120 V at ratio 1 (the simulator's 261 to 265), the words, then the raw reply
        // quoted, its CR spelled out: one row, one line.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
                                                      "\\d\\d\\.\\d{3},1[12]\\d\\.\\d,.*,1,1,0,256,"
                                                      "0,\"SNAPSHOT = [^\"\r\n]*<CR>\",,$"))
                        .match(row)
                        .hasMatch())
            << row.toStdString();
    }
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Metering Time Out Error")});
}

TEST_F(Recorder, aLostDeviceEndsTheRecordingWithARowSayingSo) {
    // Logon 4, CFG, BYE and fifteen snapshots, then the device is gone.
    ASSERT_TRUE(start({"--fault", "vanish-after=21"}));
    toggleMetering();
    const QString path = dir.filePath(QStringLiteral("lost.csv"));
    recordTo(path);
    ASSERT_TRUE(relay().waitForExit(15000));
    ASSERT_TRUE(waitUntil([&] { return !window().recorder().recording(); }, 5000));

    const QStringList rows = csvRows(fileBytes(path));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.back().endsWith(QStringLiteral(",,device lost"))) << rows.back().toStdString();
    EXPECT_FALSE(item("mnuToolsRecordMetering")->isEnabled());
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Communication Lost")});
}

// A recording that can no longer reach its file stops and says so, once: the file deleted
// while recording (rows would still be "written", to no one), or a file that takes nothing.
TEST_F(Recorder, aDeletedOrFullFileStopsTheRecordingWithOneBox) {
    const struct {
        const char* name;
        bool deleteIt;
        QString path;
        QString text;
    } rows[] = {
        {"deleted", true, dir.filePath(QStringLiteral("deleted.csv")),
         QStringLiteral("The recording file ") + dir.filePath(QStringLiteral("deleted.csv")) +
             QStringLiteral(" has been deleted.\nRecording has stopped.")},
        {"full", false, QStringLiteral("/dev/full"),
         QStringLiteral("The recording could not be written to /dev/full\n")},
    };
    ASSERT_TRUE(start({}));
    toggleMetering();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.seen.clear();
        window().recorder().startRecording(row.path);
        if (row.deleteIt) {
            ASSERT_TRUE(waitUntil([&] { return fileBytes(row.path).contains("SNAPSHOT"); }));
            ASSERT_TRUE(QFile::remove(row.path));
        }
        ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }, 8000));
        EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Record Metering")});
        EXPECT_TRUE(boxes.seen[0].text.startsWith(row.text)) << boxes.seen[0].text.toStdString();
        EXPECT_FALSE(window().recorder().recording());
        EXPECT_EQ(item("mnuToolsRecordMetering")->text(), QStringLiteral("Record &Metering..."));
        EXPECT_TRUE(item("mnuToolsRecordMetering")->isEnabled()) << "a new recording may start";
        int more = 0;
        const auto counting = QObject::connect(&window().metering().session(),
                                               &MeteringSession::sampleDecoded, [&] { ++more; });
        EXPECT_TRUE(waitUntil([&] { return more >= 2; }, 8000)); // more replies: no second box
        QObject::disconnect(counting);
        EXPECT_EQ(boxes.seen.size(), 1u);
    }
    EXPECT_TRUE(window().MeteringActive());
}

TEST_F(Recorder, closingTheProgramEndsTheRecordingWithARowSayingSo) {
    ASSERT_TRUE(start({}));
    toggleMetering();
    const QString path = dir.filePath(QStringLiteral("closed.csv"));
    recordTo(path);
    ASSERT_TRUE(waitUntil([&] { return fileBytes(path).contains("SNAPSHOT"); }, 10000));

    window().ExitProgram(); // as File > Exit, the close box or SIGTERM

    const QStringList rows = csvRows(fileBytes(path));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.back().endsWith(QStringLiteral(",,program closed")))
        << rows.back().toStdString();
    EXPECT_EQ(m_window->terminatedWith(), 0);
}

TEST_F(Recorder, anHourOfRepliesKeepsTheTrendAtTenMinutesAndShowsTheLampEvents) {
    ASSERT_TRUE(start({}));
    toggleMetering();
    item("mnuToolsMeteringTrend")->trigger();
    auto* trend = window().findChild<MeteringTrendWindow*>(QStringLiteral("MeteringTrend"));
    ASSERT_NE(trend, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(trend));

    // An hour at one reply a second, handed to the mode as the link hands them over; OV starts
    // timing at the last one.
    for (int s = 0; s <= 3600; ++s) {
        window().metering().meteringReply(
            QStringLiteral("SNAPSHOT = %1, 263, 263, 263, 500, 480, 6000, 6002, 0, 0, 0, 510, 0, "
                           "%2, 0\r")
                .arg(255 + s % 10)
                .arg(s == 3600 ? 256 : 0));
    }
    QLineSeries* voltage = trend->series(Quantity::VoltsAB);
    ASSERT_NE(voltage, nullptr);
    EXPECT_TRUE(voltage->isVisible());
    EXPECT_LE(voltage->count(), int(MeterTrend::kKeptPoints));
    EXPECT_GE(voltage->count(), int(MeterTrend::kKeptPoints) - 10) << "ten minutes are shown";

    // Ticking a quantity shows its last ten minutes at once.
    QCheckBox* watts = trend->checkBox(Quantity::Watts);
    ASSERT_NE(watts, nullptr);
    EXPECT_EQ(trend->series(Quantity::Watts)->count(), 0);
    QTest::mouseClick(watts, Qt::LeftButton, {}, QPoint(8, watts->height() / 2));
    EXPECT_TRUE(watts->isChecked());
    EXPECT_TRUE(trend->series(Quantity::Watts)->isVisible());
    EXPECT_EQ(trend->series(Quantity::Watts)->count(), voltage->count());

    ASSERT_GE(trend->events()->count(), 1);
    EXPECT_TRUE(trend->events()
                    ->item(trend->events()->count() - 1)
                    ->text()
                    .endsWith(QStringLiteral("  OV timing on")));
}

// The trace window open through the logon: the logon keeps its pauses, and the code shows only
// masked, in the window and in the file saved from it.
TEST_F(Recorder, theTraceWindowShowsTheLogonWithTheCodeMaskedAndItsPausesKept) {
    ASSERT_TRUE(start({}, {}, [&] { item("mnuToolsLinkTrace")->trigger(); }));
    LinkTraceWindow* trace = nullptr;
    // The logon's eight lines, sent and received, reach the window as they pass.
    EXPECT_TRUE(waitUntil(
        [&] {
            trace = window().findChild<LinkTraceWindow*>(QStringLiteral("LinkTrace"));
            return trace && trace->isVisible() && trace->text().split(u'\n').size() >= 8;
        },
        5000));

    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->isVisible());
    const QStringList lines = trace->text().split(u'\n');
    ASSERT_GE(lines.size(), 8);
    const QStringList expected{
        QStringLiteral("→ relay  GETOPTIONS<CR><LF>"),
        QStringLiteral("← relay  <CR>OPTIONS = 1984<CR>"),
        QStringLiteral("→ relay  <code><CR><LF>"),
        QStringLiteral("← relay  <CR>KX7TLN PROGRAMMING UTILITY ENTERED<CR>"),
        QStringLiteral("→ relay  RMTDMPEN=0<CR><LF>")};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i].mid(13), expected[i]) << i;

    // The pauses of the logon, as the relay saw them, are those of the logon test.
    const auto wire = relay().received();
    ASSERT_GE(wire.size(), 4u);
    EXPECT_GE(wire[1].ms - wire[0].ms, 450) << "the options wait";
    EXPECT_GE(wire[3].ms - wire[2].ms, 270) << "the wait after RMTDMPEN=0";

    const QString saved = dir.filePath(QStringLiteral("trace.txt"));
    whenShown<QFileDialog>([saved](QFileDialog* d) { typeFileName(d, saved); });
    QTest::mouseClick(trace->findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const QByteArray bytes = fileBytes(saved);
    EXPECT_TRUE(bytes.startsWith(lines[0].toUtf8()));
    for (const QByteArray& text : {trace->text().toUtf8(), bytes}) {
        EXPECT_TRUE(text.contains("<code>"));
        EXPECT_FALSE(text.toUpper().contains(kDefaultProgrammingCode));
    }
    // Read-only: a key typed into the view changes nothing.
    auto* view = trace->findChild<QPlainTextEdit*>(QStringLiteral("txtTrace"));
    const QString before = view->toPlainText();
    QTest::keyClicks(view, QStringLiteral("x"));
    EXPECT_EQ(view->toPlainText(), before);
}

// A --trace file whose disk fills up after the start: one box, the file gets nothing more, and
// the link and the trace window go on.
TEST_F(Recorder, aTraceFileThatStopsTakingLinesIsSaidOnce) {
    const QString path = dir.filePath(QStringLiteral("field.trace"));
    std::unique_ptr<FileSizeLimit> full;
    ASSERT_TRUE(start({}, {}, [&] {
        ASSERT_TRUE(window().link().trace().appendTo(path, QStringLiteral("Tlntoc32"), nullptr));
        full = std::make_unique<FileSizeLimit>(rlim_t(QFileInfo(path).size() + 100));
    }));
    ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }));
    const QByteArray atBox = fileBytes(path);
    full.reset();     // room again: still nothing more may go to the file
    toggleMetering(); // more lines on the link
    ASSERT_TRUE(relay().waitForReceived(8, 8000));
    // A reply on the link after the box: the trace has it, the file must not.
    ASSERT_TRUE(waitUntil(
        [&] { return window().link().trace().text().contains(QStringLiteral("SNAPSHOT = ")); },
        8000));

    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Link Trace")});
    EXPECT_TRUE(boxes.seen[0].text.startsWith(QStringLiteral("The trace could not be written to ") +
                                              path + u'\n'))
        << boxes.seen[0].text.toStdString();
    EXPECT_EQ(fileBytes(path), atBox);
    EXPECT_TRUE(window().link().trace().text().contains(QStringLiteral("SNAPSHOT")));
    EXPECT_TRUE(window().MeteringActive());
}

// A code of the user's own from the store: never in the window, the saved file or the file the
// trace appends to from start-up (as with --trace).
TEST(RecorderTrace, aCodeFromTheStoreNeverAppearsInAnyTrace) {
    MessageBoxWatcher boxes;
    QTemporaryDir dir;
    const QByteArray code = "Q7RELAYX";
    const ScriptedRelay::Responder normal = loggingOnRelay({});
    ScriptedRelay relay([&](const QByteArray& line) {
        if (line == code) // echoed back, as a relay on a noisy line might
            return QByteArray("\rQ7REL") + QByteArray("AYX\rKX7TLN PROGRAMMING UTILITY ENTERED\r");
        return normal(line);
    });
    StartedWindow started(TocVariant(), "[Relay]\r\nProgrammingCode=" + code + "\r\n", kQuick);
    MainWindow& window = *started;
    const QString appended = dir.filePath(QStringLiteral("startup.trace"));
    ASSERT_TRUE(window.link().trace().appendTo(appended, QStringLiteral("Tlntoc32"), nullptr));
    window.show();
    useDeviceForPort(1, relay.device());
    whenShown<CommunicationsDialog>([](CommunicationsDialog* d) {
        QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("optComm_0")), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("btnInitalize")), Qt::LeftButton);
    });
    window.menuAction(QStringLiteral("mnuCommOpenClose"))->trigger();
    ASSERT_TRUE(relaySettingsArrived(window));
    ASSERT_TRUE(relay.raw().contains(code)) << "the code went to the relay";

    window.menuAction(QStringLiteral("mnuToolsLinkTrace"))->trigger();
    auto* trace = window.findChild<LinkTraceWindow*>(QStringLiteral("LinkTrace"));
    ASSERT_NE(trace, nullptr);
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    ASSERT_TRUE(trace->saveText(saved));
    for (const QByteArray& bytes :
         {trace->text().toUtf8(), fileBytes(saved), fileBytes(appended)}) {
        EXPECT_EQ(bytes.count("<code>"), 2) << bytes.toStdString(); // sent and echoed
        EXPECT_FALSE(bytes.toUpper().contains(code)) << bytes.toStdString();
    }
}

} // namespace
