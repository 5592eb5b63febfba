// The "Comm Port" dialog and the Open/Close click, with real widgets.

#include "link/communicationsdialog.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

// Finds a descendant of parent at any depth by object name. The result is null when the name is
// absent or belongs to a widget that is not a T.
template <typename T> T* child(QWidget* parent, const QString& name) {
    return parent->findChild<T*>(name);
}

// A missing widget fails the test, but ASSERT_NE returns from this helper only: the caller carries
// on with its next step.
void click(QWidget* parent, const QString& name) {
    QWidget* widget = child<QWidget>(parent, name);
    ASSERT_NE(widget, nullptr) << name.toStdString();
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Communications > Open, then in the dialog a click on the option and one on the button.
void chooseInDialog(PortSelection& selection, const QString& option, const QString& button) {
    // Set up before the click below, so that it is in place when the dialog appears. The names are
    // captured by value and do not depend on this function's arguments.
    whenShown<CommunicationsDialog>([=](CommunicationsDialog* d) {
        click(d, option);
        click(d, button);
    });
    selection.openCloseClicked(QStringLiteral("&Open"));
}

TEST(CommunicationsDialog, loadingSelectsTheCurrentPortAndShowsEachPortsDevice) {
    // Option and label names count from 0 and ports from 1: port 1's device appears in
    // lblCommDevice_0, and optComm_3 reads "Comm 4".
    useDeviceForPort(1, QStringLiteral("/dev/pts/kx7-test"));
    const struct {
        const Variant* variant;
        int currentPort;
        // 0 means that no option is selected. Port 7 gives this, and then nothing is recorded even
        // with NgfVariant, which does record port 2.
        int selected;
        QList<int> recorded; // the ground-fault build records the port as the dialog loads
    } rows[] = {
        {&TocVariant(), 2, 2, {}},
        {&NgfVariant(), 2, 2, {2}},
        {&NgfVariant(), 7, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.currentPort);
        QWidget mainWindow;
        mainWindow.resize(640, 480);
        // Declared before the dialog, whose callback holds a reference to it, so it outlives the
        // dialog.
        QList<int> recorded;
        CommunicationsDialog dialog(&mainWindow, row.currentPort, *row.variant,
                                    [&](int port) { recorded << port; });
        EXPECT_EQ(dialog.selectedPort(), row.selected);
        EXPECT_EQ(recorded, row.recorded);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Comm Port"));
        EXPECT_EQ(child<QGroupBox>(&dialog, QStringLiteral("Frame1"))->title(),
                  QStringLiteral(" Comm Port "));
        EXPECT_EQ(child<QRadioButton>(&dialog, QStringLiteral("optComm_3"))->text(),
                  QStringLiteral("Comm 4"));
        EXPECT_EQ(child<QLabel>(&dialog, QStringLiteral("lblCommDevice_0"))->text(),
                  QStringLiteral("/dev/pts/kx7-test"));
        // Centred by the main window's size, in whole pixels: a dialog 300 wide would stand at x =
        // (640 - 300) / 2 = 170.
        EXPECT_EQ(dialog.pos(), QPoint((640 - dialog.width()) / 2, (480 - dialog.height()) / 2));
    }
}

TEST(PortSelection, cancelKeepsTheDialogWithTheUsersChoice) {
    LinkRig rig;
    QWidget mainWindow;
    PortSelection selection(&mainWindow, rig.link, {});

    // optComm_2 is port 3, the value expected when the dialog is opened again.
    chooseInDialog(selection, QStringLiteral("optComm_2"), QStringLiteral("btnCancel"));
    CommunicationsDialog* first = selection.dialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isHidden());

    int selectedOnReopen = -1;
    // Reads the selection before clicking anything, so a 3 can only come from the earlier,
    // cancelled visit. The initial -1 remains if the dialog is never shown.
    whenShown<CommunicationsDialog>([&](CommunicationsDialog* d) {
        selectedOnReopen = d->selectedPort();
        click(d, QStringLiteral("btnCancel"));
    });
    selection.openCloseClicked(QStringLiteral("&Open"));
    // The same pointer shows that Cancel hid the dialog and the next Open reused it rather than
    // building a new one.
    EXPECT_EQ(selection.dialog(), first);
    EXPECT_EQ(selectedOnReopen, 3);
    EXPECT_FALSE(rig.link.isOpen());
}

TEST(PortSelection, returnAndEscapeNeitherInitializeNorLeaveTheDialog) {
    // An Initialize would try this missing device and say that the port does not respond.
    useDeviceForPort(1, QStringLiteral("/dev/kx7-no-such-device"));
    LinkRig rig;
    QWidget mainWindow;
    PortSelection selection(&mainWindow, rig.link, {});
    const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape};
    QStringList left; // what ended the dialog early, if anything
    whenShown<CommunicationsDialog>([&](CommunicationsDialog* d) {
        // Each key is tried with the focus on an option and on both buttons, since a focused
        // button could take Return or Escape as a click.
        for (const char* focus : {"optComm_0", "btnInitalize", "btnCancel"}) {
            QWidget* target = child<QWidget>(d, QString::fromLatin1(focus));
            target->setFocus();
            for (const Qt::Key key : keys) {
                QTest::keyClick(target, key);
                // The loop goes on after a failure. Once hidden, the dialog stays hidden, so later
                // keys are listed too and the first entry names the culprit. Keys appear as
                // numbers, Return as 16777220.
                if (!d->isVisible())
                    left << QStringLiteral("%1 on %2").arg(key).arg(QString::fromLatin1(focus));
            }
        }
        click(d, QStringLiteral("btnCancel"));
    });
    selection.openCloseClicked(QStringLiteral("&Open"));

    EXPECT_TRUE(left.isEmpty()) << left.join(u',').toStdString();
    EXPECT_TRUE(rig.host.messages.empty()) << "no port was opened";
    // A dialog that still exists also rules out Initialize, which unloads it, as the next test
    // shows.
    ASSERT_NE(selection.dialog(), nullptr);
    EXPECT_TRUE(selection.dialog()->isHidden()) << "Cancel still hides it";
}

TEST(PortSelection, initializeOpensTheChosenPortAndCloseNeedsTheExactCaption) {
    // Declared first and so destroyed last: the simulated device outlasts the link that uses it.
    SimulatedRelay relay;
    ASSERT_TRUE(relay.started());
    useDeviceForPort(2, relay.device());
    LinkRig rig;
    QWidget mainWindow;
    PortSelection selection(&mainWindow, rig.link, {});

    chooseInDialog(selection, QStringLiteral("optComm_1"), QStringLiteral("btnInitalize"));
    EXPECT_EQ(selection.dialog(), nullptr) << "unloaded after Initialize";
    EXPECT_EQ(rig.link.port().portNumber(), 2);
    // The settings arrive after Initialize has returned, so the open state is checked only once
    // they are in.
    ASSERT_TRUE(rig.waitForSettings());
    EXPECT_EQ(rig.host.state, LinkState::Open);

    // The caption is compared with case: "&close" leaves the link open, and only "&Close" ends it.
    selection.openCloseClicked(QStringLiteral("&close"));
    EXPECT_TRUE(rig.link.isOpen());
    selection.openCloseClicked(QStringLiteral("&Close"));
    EXPECT_FALSE(rig.link.isOpen());
    // Closing also logs off: BYE is the last line the relay received.
    EXPECT_EQ(relay.receivedTexts().last(), QStringLiteral("BYE\r\n"));
}

} // namespace
