// The report commands as the user drives them on the real main window: Display Data against a
// relay on a pseudo-terminal, File > Print with its dialog, and the printout on a stand-in
// printer (a PDF writer), on a queue of a CUPS server the test starts, or, with none, as a PDF
// file.

#include "cupsserver.h"
#include "link/linkdefaults.h"
#include "link/relayfixtures.h"
#include "link/relaylink.h"
#include "link/testhost.h"
#include "pdftext.h"
#include "report/printbox.h"
#include "report/reportprinter.h"
#include "settings/timeformat.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

const QString kScreenTitle = QStringLiteral("All Items As Displayed");
const QString kRelayTitle = QStringLiteral("Data as Received from Relay");

class ReportWindow : public ::testing::Test {
protected:
    void TearDown() override { setPrinterOpener({}); }

    void start(const Variant& variant) {
        m_window.reset();
        m_window = std::make_unique<StartedWindow>(variant);
        window().move(240, 130); // not at the screen's corner: the dialog centres on the window
        window().show();
        window().activateWindow();
        (void)QTest::qWaitForWindowActive(&window());
    }
    [[nodiscard]] MainWindow& window() const { return **m_window; }
    [[nodiscard]] SettingsText& settings() const { return window().settings(); }

    void trigger(const char* action) {
        window().menuAction(QString::fromLatin1(action))->trigger();
    }

    // Enters Under Voltage Trip Level as Tab would and types; the focus stays in the box.
    void typeInUVTripLevel(const char* typed) {
        auto* box = window().findChild<QLineEdit*>(QStringLiteral("txtUVTripLevel"));
        window().tabMain()->setCurrentWidget(window().tabMain()->widget(0));
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(box, QString::fromLatin1(typed));
    }

    // Initialize on Comm 1 against `device`; true once the link is open and the logon has ended
    // (Display Data is offered only then; a silent relay ends it by the link's 5 s bound).
    bool openOn(const QString& device) {
        if (device.isEmpty())
            return false;
        useDeviceForPort(1, device);
        window().link().openLink(1);
        return waitUntil(
            [&] { return window().menuAction(QStringLiteral("mnuDisplayData"))->isEnabled(); },
            15000);
    }

    // The message box a Display Data item shows, with its text format.
    SeenMessage displayData(const char* item, Qt::TextFormat* format = nullptr) {
        boxes.seen.clear();
        boxes.beforeClose = [format](QMessageBox* box) {
            if (format)
                *format = box->textFormat();
        };
        trigger(item);
        boxes.beforeClose = {};
        EXPECT_EQ(boxes.seen.size(), 1u);
        return boxes.seen.empty() ? SeenMessage{} : boxes.seen.front();
    }

    // The entries 0 to 11 as the printout rebuilds them from the editor.
    [[nodiscard]] QStringList editorLines() const {
        QStringList lines;
        for (int i = 0; i < kSettableElements; ++i)
            lines << commandLine(window().variant(), i, window().record());
        return lines;
    }

    // File > Print; `inDialog` runs on the shown dialog (it clicks Print, Cancel or Save).
    void filePrint(const std::function<void(PrintBox*)>& inDialog) {
        bool shown = false;
        whenShown<PrintBox>([&](PrintBox* box) {
            shown = true;
            inDialog(box);
        });
        trigger("mnuFilePrint");
        EXPECT_TRUE(shown) << "the Print dialog did not open";
    }

    // A stand-in for the default printer: it prints into a PDF file, or cannot print at all.
    void usePrinterStandIn(bool works = true) {
        const QString path = works ? printerOutput() : m_dir.filePath(QStringLiteral("no/x.pdf"));
        setPrinterOpener([this, path]() -> std::unique_ptr<QPagedPaintDevice> {
            ++printerOpened;
            return std::make_unique<QPdfWriter>(path);
        });
    }
    [[nodiscard]] QString printerOutput() const {
        return m_dir.filePath(QStringLiteral("paper.pdf"));
    }

    MessageBoxWatcher boxes;
    QTemporaryDir m_dir;
    int printerOpened = 0;
    std::unique_ptr<StartedWindow> m_window;
};

void typeInto(QWidget* dialog, const char* box, const QString& text) {
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QString::fromLatin1(box)), text);
}

void click(QWidget* dialog, const char* button) {
    QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

// Goes to the file's folder, types its name and presses Save, as a user does.
void chooseFile(QFileDialog* dialog, const QString& path) {
    dialog->setDirectory(QFileInfo(path).absolutePath());
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
        ->setText(QFileInfo(path).fileName());
    static_cast<QDialog*>(dialog)->accept();
}

// While alive, counts the dialogs of type T that are shown and closes each at once.
template <typename T> struct ShowSpy : QObject {
    ShowSpy() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto* dialog = qobject_cast<T*>(watched); dialog && event->type() == QEvent::Show) {
            ++count;
            QTimer::singleShot(0, dialog, &QDialog::reject);
        }
        return false;
    }
    int count = 0;
};

QString boxText(QWidget* dialog, const char* box) {
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(box))->text();
}

// ---- Display Data ----------------------------------------------------------------------------

TEST_F(ReportWindow, beforeAnySettingsReplyTheRelayReportIsEmpty) {
    start(TocVariant());
    ScriptedRelay silent; // the port opens, the relay never answers
    ASSERT_TRUE(openOn(silent.device()));
    // The options never came, and then no settings: sending stays off, which the second says.
    (void)waitUntil([&] { return boxes.titles().size() >= 2; }, 15000);
    ASSERT_EQ(boxes.titles(), (QStringList{QStringLiteral("Logon Configuration Error"),
                                           QStringLiteral("Relay Settings")}));

    const SeenMessage relay = displayData("mnuDisplayDataRelay");
    EXPECT_EQ(relay.title, kRelayTitle);
    EXPECT_EQ(relay.text, QString());

    // The screen report has every element: the link found no options to remove any.
    const SeenMessage screen = displayData("mnuDisplayDataScreen");
    EXPECT_EQ(screen.title, kScreenTitle);
    QStringList shown = editorLines().mid(0, CFG);
    shown << settings().SettingsLines[CFG]; // shown as it stands
    EXPECT_EQ(screen.text, shown.join(u'\n') + u'\n');
}

TEST_F(ReportWindow, relayReportShowsTheReplyAsPlainTextLines) {
    start(TocVariant());
    const auto logon = loggingOnRelay({});
    ScriptedRelay relay([logon](const QByteArray& line) -> QByteArray {
        if (line == "S") // relay text that looks like markup must reach the user as it is
            return "OV = 1, 141, 131, 1\r\n<b>UV</b> = 1, 95, 105, 2\r\n"
                   "CFG = 1, 5, 1\n\rV = KX7TLN 4.10\r";
        return logon(line);
    });
    ASSERT_TRUE(openOn(relay.device()));
    // Not a whole settings set (it is refused, sending stays off), but shown as it came.
    ASSERT_TRUE(waitUntil(
        [&] {
            return window().link().lastRelayReply().contains(QStringLiteral("V = KX7TLN")) &&
                   !window().isBusy() &&
                   window().menuAction(QStringLiteral("mnuCommGetFromRelay"))->isEnabled();
        },
        10000))
        << testing::PrintToString(window().link().lastRelayReply()) << window().isBusy()
        << boxes.titles().join(u',').toStdString();

    Qt::TextFormat format = Qt::AutoText;
    const SeenMessage shown = displayData("mnuDisplayDataRelay", &format);
    EXPECT_EQ(shown.title, kRelayTitle);
    EXPECT_EQ(format, Qt::PlainText);
    const QStringList lines = shown.text.split(u'\n');
    ASSERT_EQ(lines.size(), 5) << shown.text.toStdString();
    EXPECT_EQ(lines.mid(0, 4),
              QStringList({QStringLiteral("OV = 1, 141, 131, 1"),
                           QStringLiteral("<b>UV</b> = 1, 95, 105, 2"),
                           QStringLiteral("CFG = 1, 5, 1"), QStringLiteral("V = KX7TLN 4.10")}));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("Time: ")));
    // With seconds, as the printout has them, also where the short form has none (de_DE).
    const QLocale locale = QLocale::system();
    EXPECT_TRUE(QTime::fromString(lines[4].mid(6), timeFormatWithSeconds(locale)).isValid())
        << lines[4].toStdString() << " in " << locale.name().toStdString();
    EXPECT_FALSE(shown.text.contains(u'\r'));
}

// The simulator offers only sync check: the other four optional elements are cleared.
TEST_F(ReportWindow, elementsTheRelayLacksAreLeftOutOnScreenButPrinted) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        start(*variant);
        SimulatedRelay relay({QStringLiteral("--build"),
                              variant->isToc() ? QStringLiteral("TOC") : QStringLiteral("NGF"),
                              QStringLiteral("--options"), QStringLiteral("512")});
        ASSERT_TRUE(openOn(relay.device()));
        ASSERT_TRUE(relaySettingsArrived(window()));
        const QList<int> lacking{PHBAL, REVPWR, REACTI, DBUS};

        const auto screenKeys = [&] {
            QStringList keys;
            for (const QString& line : displayData("mnuDisplayDataScreen").text.split(u'\n'))
                keys << line.section(u' ', 0, 0);
            return keys;
        };
        const QStringList expectedKeys{
            QStringLiteral("OV"),   QStringLiteral("UV"),  QStringLiteral("OF"),
            QStringLiteral("UF1"),  QStringLiteral("UF2"), variant->element5Keyword,
            QStringLiteral("SYNC"), QStringLiteral("CFG"), QString()};
        EXPECT_EQ(screenKeys(), expectedKeys);

        usePrinterStandIn();
        filePrint([](PrintBox* box) { click(box, "Command1"); });
        ASSERT_EQ(printerOpened, 1);
        const QStringList printed = pdfTextLines(printerOutput());
        EXPECT_EQ(printed.mid(2), editorLines());
        for (int i : lacking)
            EXPECT_FALSE(settings().SettingsLines[std::size_t(i)].isEmpty()) << i;

        // Filled again, still not offered by the relay: still left out of the screen report.
        EXPECT_EQ(screenKeys(), expectedKeys);
        window().link().closeLink();
        printerOpened = 0;
    }
}

// ---- File > Print --------------------------------------------------------------------------

TEST_F(ReportWindow, printBoxOpensEmptyAndCentredAndCancelPrintsNothing) {
    start(TocVariant());
    usePrinterStandIn();
    const auto linesBefore = settings().SettingsLines;
    filePrint([&](PrintBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Print"));
        QStringList frames;
        for (const QGroupBox* frame : box->findChildren<QGroupBox*>())
            frames << frame->title();
        EXPECT_EQ(frames,
                  QStringList({QStringLiteral(" Title to Print at top of data (60 Characters Max)"),
                               QStringLiteral(" Serial Number to Print at top of data (10 "
                                              "Characters Max) ")}));
        EXPECT_EQ(boxText(box, "txtPrintTitle"), QString());
        EXPECT_EQ(boxText(box, "txtSerialNumber"), QString());
        const QPoint offset = box->frameGeometry().center() - window().frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << ", " << offset.y();
        typeInto(box, "txtPrintTitle", QStringLiteral("Unit 2"));
        click(box, "Command2");
    });
    EXPECT_EQ(printerOpened, 0);
    EXPECT_EQ(settings().SettingsLines, linesBefore);
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(ReportWindow, titleAndSerialNumberAreCutToTheirLimitsWithOneMessageEach) {
    start(NgfVariant());
    filePrint([&](PrintBox* box) {
        auto* title = box->findChild<QLineEdit*>(QStringLiteral("txtPrintTitle"));
        QGuiApplication::clipboard()->setText(QString(70, u'T'));
        title->setFocus();
        QTest::keySequence(title, QKeySequence::Paste);
        EXPECT_EQ(title->text(), QString(60, u'T'));

        typeInto(box, "txtSerialNumber", QStringLiteral("ABCDEFGHIJK"));
        EXPECT_EQ(boxText(box, "txtSerialNumber"), QStringLiteral("ABCDEFGHIJ"));
        click(box, "Command2");
    });
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Print"));
    EXPECT_EQ(boxes.seen[0].text,
              QStringLiteral("The maximum length for the title is 60 characters. "));
    EXPECT_EQ(boxes.seen[1].title, QStringLiteral("Print"));
    EXPECT_EQ(boxes.seen[1].text,
              QStringLiteral("The maximum length for the Serial Number is 10 characters. "));
}

TEST_F(ReportWindow, printSendsTheHeadingAndTheTwelveLinesAsTheEditorHoldsThem) {
    start(TocVariant());
    usePrinterStandIn();
    typeInUVTripLevel("97"); // still in the box as Print is chosen

    QStringList expected;
    filePrint([&](PrintBox* dialog) {
        expected = editorLines(); // the typed value has been taken
        typeInto(dialog, "txtPrintTitle", QStringLiteral("Unit 2 generator"));
        typeInto(dialog, "txtSerialNumber", QStringLiteral("SN-0042"));
        click(dialog, "Command1");
        EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_TRUE(expected.filter(QStringLiteral("UV = ")).value(0).contains(QStringLiteral(", 97,")))
        << expected.join(u'|').toStdString();
    const QStringList printed = pdfTextLines(printerOutput());
    ASSERT_GE(printed.size(), 4);
    EXPECT_TRUE(printed[0].startsWith(QStringLiteral("Date: "))) << printed[0].toStdString();
    EXPECT_TRUE(printed[1].startsWith(QStringLiteral("Time: "))) << printed[1].toStdString();
    EXPECT_EQ(printed.mid(2),
              QStringList({QStringLiteral("Unit 2 generator"), QStringLiteral("SN-0042")}) +
                  expected);
}

TEST_F(ReportWindow, aRefusedValueInTheBoxBeingEditedKeepsThePrintBoxClosed) {
    start(TocVariant());
    usePrinterStandIn();
    typeInUVTripLevel("999");     // above its range
    ShowSpy<PrintBox> printBoxes; // a Print dialog that opens anyway is closed and counted
    trigger("mnuFilePrint");
    EXPECT_EQ(printBoxes.count, 0);
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Input Error")});
}

// No printer (or one that fails): the user is told and offered the same printout as a PDF.
struct NoPrinterCase {
    const char* name;
    bool failingPrinter; // else no printer at all
    bool acceptPdf;
    bool chooseFile;
    bool saved;
};

class NoPrinter : public ReportWindow, public ::testing::WithParamInterface<NoPrinterCase> {};

TEST_P(NoPrinter, userIsToldAndOfferedThePdf) {
    const NoPrinterCase& c = GetParam();
    if (c.failingPrinter)
        usePrinterStandIn(false);
    else if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer";
    start(TocVariant());
    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    const auto linesBefore = settings().SettingsLines;
    const QString fieldBefore = window().fieldText(QStringLiteral("txtOVTripLevel"));

    boxes.beforeClose = [&](QMessageBox* box) {
        if (box->icon() != QMessageBox::Question)
            return;
        if (c.acceptPdf)
            whenShown<QFileDialog>([&](QFileDialog* d) {
                if (!c.chooseFile)
                    return d->reject();
                chooseFile(d, pdf);
            });
        box->button(c.acceptPdf ? QMessageBox::Yes : QMessageBox::No)->click();
    };
    bool closed = false;
    filePrint([&](PrintBox* box) {
        typeInto(box, "txtPrintTitle", QStringLiteral("Unit 2"));
        click(box, "Command1");
        closed = !box->isVisible();
        if (!closed) { // nothing printed: the title is still there to try again
            EXPECT_EQ(boxText(box, "txtPrintTitle"), QStringLiteral("Unit 2"));
            click(box, "Command2");
        }
    });

    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Print"));
    EXPECT_EQ(boxes.seen[0].text,
              (c.failingPrinter ? QStringLiteral("The printout could not be printed.")
                                : QStringLiteral("No printer is available.")) +
                  QStringLiteral("\nSave the printout as a PDF file instead?"));
    EXPECT_EQ(closed, c.saved);
    EXPECT_EQ(QFile::exists(pdf), c.saved);
    if (c.saved) {
        EXPECT_EQ(pdfTextLines(pdf).mid(2), QStringList{QStringLiteral("Unit 2")} + editorLines());
    }
    // The editor keeps its contents; the entries are only rebuilt from it.
    EXPECT_EQ(window().fieldText(QStringLiteral("txtOVTripLevel")), fieldBefore);
    for (int i = 0; i < kSettableElements; ++i)
        EXPECT_TRUE(settings().SettingsLines[std::size_t(i)] == editorLines()[i] ||
                    settings().SettingsLines[std::size_t(i)] == linesBefore[std::size_t(i)]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoPrinter,
    ::testing::Values(NoPrinterCase{"savedAsPdf", false, true, true, true},
                      NoPrinterCase{"pdfDeclined", false, false, false, false},
                      NoPrinterCase{"fileDialogCancelled", false, true, false, false},
                      NoPrinterCase{"failingPrinterSavedAsPdf", true, true, true, true},
                      NoPrinterCase{"failingPrinterPdfDeclined", true, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The default printer is a queue of a real CUPS server; the queue is set up as the case says
// before Print is clicked. A job the queue does not take is reported with the offer of the PDF.
struct QueueCase {
    const char* name;
    QStringList prepare; // a CUPS tool run on the queue first; empty for none
    QString told;        // the message's first line; empty when the job is taken
    bool withReason;     // the print server's reason follows on its own line
};

void PrintTo(const QueueCase& c, std::ostream* out) {
    *out << c.name;
}

class PrintQueue : public ReportWindow, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(PrintQueue, aJobTheQueueDoesNotTakeIsReportedAndOfferedAsPdf) {
    const QueueCase& c = GetParam();
    CupsServer cups;
    if (!cups.notStarted().isEmpty())
        GTEST_SKIP() << "no CUPS server of the test's own: " << cups.notStarted().toStdString();
    ASSERT_TRUE(cups.queueReady()) << cups.logTail().toStdString();
    ASSERT_EQ(QPrinterInfo::defaultPrinter().printerName(), CupsServer::kQueue)
        << "a default printer of the user's own (lpoptions) hides the test's queue";
    QString output;
    if (!c.prepare.isEmpty()) {
        ASSERT_TRUE(cups.run(c.prepare, &output)) << output.toStdString();
    }
    start(TocVariant());
    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    boxes.beforeClose = [&](QMessageBox* box) {
        if (box->icon() != QMessageBox::Question)
            return;
        whenShown<QFileDialog>([&](QFileDialog* d) { chooseFile(d, pdf); });
        box->button(QMessageBox::Yes)->click();
    };
    bool closed = false;
    filePrint([&](PrintBox* box) {
        typeInto(box, "txtPrintTitle", QStringLiteral("Unit 2"));
        click(box, "Command1");
        closed = !box->isVisible();
        if (!closed)
            click(box, "Command2");
    });
    EXPECT_TRUE(closed);
    const QStringList printout = QStringList{QStringLiteral("Unit 2")} + editorLines();

    if (c.told.isEmpty()) { // printed as before: no word, the printout is in the queue
        EXPECT_TRUE(boxes.seen.empty()) << boxes.titles().join(u'|').toStdString();
        const QStringList jobs = cups.jobDocuments();
        ASSERT_EQ(jobs.size(), 1) << cups.logTail().toStdString();
        EXPECT_EQ(pdfTextLines(jobs[0]).mid(2), printout);
        EXPECT_FALSE(QFile::exists(pdf));
        return;
    }
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Print"));
    const QStringList told = boxes.seen[0].text.split(u'\n');
    EXPECT_EQ(told.value(0), c.told);
    EXPECT_EQ(told.size(), c.withReason ? 3 : 2) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(told.last(), QStringLiteral("Save the printout as a PDF file instead?"));
    EXPECT_TRUE(cups.jobDocuments().isEmpty());
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(pdfTextLines(pdf).mid(2), printout);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintQueue,
    ::testing::Values(
        QueueCase{"accepting", {}, {}, false},
        QueueCase{"rejectingJobs",
                  {QStringLiteral("cupsreject"), CupsServer::kQueue},
                  QStringLiteral("The printer \"kx7test\" is not accepting print jobs."),
                  false},
        // Accepting jobs, but only from a user that is not this one: only the job's answer tells.
        QueueCase{"forbiddenToThisUser",
                  {QStringLiteral("lpadmin"), QStringLiteral("-p"), CupsServer::kQueue,
                   QStringLiteral("-u"), QStringLiteral("allow:kx7-no-such-user")},
                  QStringLiteral("The printout could not be printed."),
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportWindow, saveAsPdfGivesThePrintoutWithoutAPrinter) {
    start(NgfVariant());
    usePrinterStandIn();
    const QString pdf = m_dir.filePath(QStringLiteral("direct"));
    filePrint([&](PrintBox* box) {
        whenShown<QFileDialog>([&](QFileDialog* d) {
            EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("PDF File (*.pdf)")});
            chooseFile(d, pdf);
        });
        click(box, "cmdSavePdf");
        EXPECT_FALSE(box->isVisible());
    });
    EXPECT_EQ(printerOpened, 0);
    const QString written = pdf + QStringLiteral(".pdf"); // the suffix is added
    ASSERT_TRUE(QFile::exists(written));
    const QStringList text = pdfTextLines(written);
    ASSERT_GE(text.size(), 2);
    EXPECT_TRUE(text[0].startsWith(QStringLiteral("Date: ")));
    EXPECT_EQ(text.mid(2), editorLines());
}

} // namespace
