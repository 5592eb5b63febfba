/*
 * Checks the main window's editor from outside: option groups, value boxes, frames, menus and
 * timers are found by object name and compared with what the variant calls for. A test makes its
 * own window, acts through the window's methods, its menu actions or simulated clicks, and reads
 * the state back. A modal dialog blocks the call that opens it, so its checks are registered
 * before the trigger and run while it is open. The swing of the about box is also stepped by
 * itself, with neither window nor timer.
 */
#include "shellfixture.h"
#include "support/testenv.h"

#include "app/about.h"
#include "settings/elements.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace kx7;
using kx7::test::ShellTest;

namespace {

// The names come from the variant's own lists and are looked up with findChildren, because
// findChild would return the first match and hide a second control of the same name.
TEST_F(ShellTest, everyOptionGroupAndValueFieldOfTheBuildExistsOnce) {
    for (const Variant* v : allVariants()) {
        auto w = makeWindow(*v);
        const std::string where = v->programName.toStdString();
        for (const QString& group : optionGroups(*v)) {
            const auto groups = w->findChildren<QButtonGroup*>(group);
            ASSERT_EQ(groups.size(), 1) << where << " " << group.toStdString();
            EXPECT_TRUE(groups.first()->exclusive());
            const auto buttons = groups.first()->buttons();
            ASSERT_EQ(buttons.size(), groupButtonCount(group)) << group.toStdString();
            // button(i) looks a button up by its id. With the count already checked, finding each
            // i proves that the ids run from 0 without a gap: ids 0 and 2 in a group of two would
            // fail at i = 1.
            for (int i = 0; i < buttons.size(); ++i) {
                QAbstractButton* b = groups.first()->button(i);
                ASSERT_NE(b, nullptr) << group.toStdString() << i;
                EXPECT_EQ(b->objectName(), group + '_' + QString::number(i));
                EXPECT_EQ(b->property("kx7Group").toString(), group);
                EXPECT_EQ(b->property("kx7Index").toInt(), i);
            }
            // The index is also the number in the settings line, so the order of the captions
            // matters: the 1 in "ov=1,140,130,0" selects button 1, Enabled.
            if (group.endsWith("TripEnabled") || group == "opCFGAutoReset") {
                EXPECT_EQ(groups.first()->button(0)->text(), "Disabled") << group.toStdString();
                EXPECT_EQ(groups.first()->button(1)->text(), "Enabled") << group.toStdString();
            }
        }
        for (const QString& field : valueFields(*v)) {
            const auto boxes = w->findChildren<QLineEdit*>(field);
            ASSERT_EQ(boxes.size(), 1) << where << " " << field.toStdString();
            // 32767 is QLineEdit's own default. A smaller limit would also cut text set by the
            // program, not just what the user types.
            EXPECT_EQ(boxes.first()->maxLength(), 32767) << field.toStdString();
        }
        // Element 5 differs between the builds, so the other build's trip level box must not exist
        // at all, not merely be hidden.
        const char* absent = v->isToc() ? "txtNGFTripLevel" : "txtTOCTripLevel";
        EXPECT_EQ(w->findChild<QLineEdit*>(absent), nullptr) << where;
    }
}

TEST_F(ShellTest, tabCaptionsAndElementFiveFrameFollowTheBuild) {
    struct Case {
        const Variant* variant;
        const char* tab2;
        const char* frame40;
    };
    // The captions are spelled out here, blanks included, rather than read from the variant, so
    // that an unintended change in its table makes the test fail.
    for (const Case& c :
         {Case{&TocVariant(), "Over Current - Ph. Bal - Rev. Power", " Time Over Current"},
          Case{&NgfVariant(), "Gnd Fault - Ph. Bal - Rev. Power", " Neutral Ground Fault "}}) {
        auto w = makeWindow(*c.variant);
        QTabWidget* tabs = w->tabMain();
        ASSERT_EQ(tabs->count(), 4);
        EXPECT_EQ(tabs->tabText(0), "Config - Voltage");
        EXPECT_EQ(tabs->tabText(1), "Frequency");
        EXPECT_EQ(tabs->tabText(2), c.tab2);
        EXPECT_EQ(tabs->tabText(3), "Reactive Current - Sync-Check");
        EXPECT_EQ(w->findChild<QGroupBox*>("Frame40")->title(), c.frame40);
        EXPECT_EQ(w->findChild<QGroupBox*>("Frame1")->title(), " Config ");
        EXPECT_EQ(w->findChild<QGroupBox*>("dbusFrame_0")->title(), " DBUS ");
        // Units shown with the fields.
        EXPECT_EQ(w->findChild<QGroupBox*>("ofFrame_2")->title(), "Trip Level (Hertz)");
        EXPECT_EQ(w->findChild<QGroupBox*>("revpwrFrame_3")->title(), "Reset Level (Watts)");
    }
}

TEST_F(ShellTest, recordWritesNeitherTruncateNorClearOtherGroups) {
    auto w = startWindow(NgfVariant());
    // Groups sharing the configuration frame keep their own selection.
    EXPECT_TRUE(w->selectIndex("opCFGCT", 0));
    // This index comes from the third number of the CFG line, where 4 selects 2; CT comes from the
    // second, where 1 selects 0 and 5 selects 1.
    EXPECT_TRUE(w->selectIndex("opCFGGVS", 2));
    // Not written by this test: the 1 comes from the default line "cfg=1,5,1" and has to survive
    // the writes to its two neighbours in the frame.
    EXPECT_EQ(w->selectedIndex("opCFGAutoReset"), 1);
    EXPECT_EQ(w->selectedIndex("opCFGCT"), 0);
    EXPECT_EQ(w->selectedIndex("opCFGGVS"), 2);
    // No such button: nothing changes.
    EXPECT_FALSE(w->selectIndex("opCFGCT", 2));
    EXPECT_FALSE(w->selectIndex("opCFGCT", -1));
    // A group of the other build is refused in the same way as an index out of range, so callers
    // can name it without a crash.
    EXPECT_FALSE(w->selectIndex("opTOCTripEnabled", 0));
    EXPECT_EQ(w->selectedIndex("opCFGCT"), 0);
    // -1 stands for no selection, and a group that this build lacks reads the same.
    EXPECT_EQ(w->selectedIndex("opTOCTripEnabled"), -1);
    // What the program writes is kept whole, whatever the box lets a user type.
    w->setFieldText("txtNGFTimeDelay", ".5");
    w->setFieldText("txtOVTripLevel", "1000");
    EXPECT_EQ(w->fieldText("txtNGFTimeDelay"), ".5");
    EXPECT_EQ(w->fieldText("txtOVTripLevel"), "1000");
    // Reading a box that this build lacks gives the empty text instead of following a null
    // pointer.
    EXPECT_EQ(w->fieldText("txtTOCTripLevel"), "");
}

// Making an element unavailable or available again switches its frames, buttons and boxes
// together. Both directions put 0 in the boxes but leave the chosen option alone.
TEST_F(ShellTest, setElementAvailableCoversFramesButtonsAndBoxes) {
    struct Case {
        const char* name;
        const char* array;
        int frames;
        std::vector<const char*> groups;
        std::vector<const char*> boxes;
    };
    const std::vector<Case> cases = {
        {"PhBal",
         "phbalFrame",
         5,
         {"opPHBALTripEnabled"},
         {"txtPHBALTripLevel", "txtPHBALResetLevel", "txtPHBALTimeDelay"}},
        {"RevPwr",
         "revpwrFrame",
         5,
         {"opREVPWRTripEnabled"},
         {"txtREVPWRTripLevel", "txtREVPWRResetLevel", "txtREVPWRTimeDelay"}},
        {"ReactI",
         "reactiFrame",
         5,
         {"opREACTITripEnabled"},
         {"txtREACTITripLevel", "txtREACTIResetLevel", "txtREACTITimeDelay"}},
        {"DBus", "dbusFrame", 3, {"opDBUSTripEnabled"}, {"txtDBUSVolts"}},
        {"Sync",
         "syncFrame",
         8,
         {"opSYNCTripEnabled", "opSYNCGenerator", "opSYNCTimeFreq"},
         {"txtSYNCDeltaVoltage", "txtSYNCPhaseDelta", "txtSYNCSlipFrequency", "txtSYNCTimeDelay"}},
    };
    // Each element gets a fresh window, so one left disabled or zeroed cannot influence the next
    // case.
    for (const Case& c : cases) {
        auto w = startWindow(TocVariant());
        const int selected = w->selectedIndex(c.groups.front());
        // False comes first, so that the second pass proves the controls are enabled again and not
        // just left as they started.
        for (bool available : {false, true}) {
            // Planted anew before each call: the 0 found below must then come from the call
            // itself, also when the element is being made available.
            w->setFieldText(c.boxes.front(), "55");
            w->SetElementAvailable(c.name, available);
            for (int i = 0; i < c.frames; ++i) {
                const QString frame = QStringLiteral("%1_%2").arg(c.array).arg(i);
                ASSERT_NE(w->findChild<QGroupBox*>(frame), nullptr) << frame.toStdString();
                EXPECT_EQ(w->findChild<QGroupBox*>(frame)->isEnabled(), available) << c.name;
            }
            // One past the last frame must be missing, which makes the count exact: with 5 frames,
            // _0 to _4 exist and _5 does not.
            EXPECT_EQ(w->findChild<QGroupBox*>(QStringLiteral("%1_%2").arg(c.array).arg(c.frames)),
                      nullptr);
            for (const char* g : c.groups)
                for (QAbstractButton* b : w->findChild<QButtonGroup*>(g)->buttons())
                    EXPECT_EQ(b->isEnabled(), available) << g;
            EXPECT_EQ(w->selectedIndex(c.groups.front()), selected) << "buttons keep their values";
            for (const char* box : c.boxes) {
                EXPECT_EQ(w->fieldText(box), "0") << box;
                EXPECT_EQ(w->findChild<QLineEdit*>(box)->isEnabled(), available) << box;
            }
        }
        // The element is available at this point, so an upper-case name that did match would
        // disable frame 0 and fail the next line.
        w->SetElementAvailable(QString(c.name).toUpper(), false); // names match exactly
        EXPECT_TRUE(w->findChild<QGroupBox*>(QStringLiteral("%1_0").arg(c.array))->isEnabled());
        EXPECT_TRUE(w->findChild<QLineEdit*>("txtOVTripLevel")->isEnabled());
    }
}

TEST_F(ShellTest, menusStartWithTheirCaptionsAndStates) {
    auto w = makeWindow(TocVariant());
    struct Item {
        const char* name;
        const char* caption;
        bool enabled;
    };
    const std::vector<Item> items = {
        {"mnuFileOpen", "&Open", true},
        {"mnuFileSave", "&Save", true},
        {"mnuFilePrint", "&Print", true},
        {"mnuFileExit", "&Exit", true},
        {"mnuCommOpenClose", "&Open", true},
        {"mnuCommSendToRelay", "&Send To Relay", false},
        {"mnuCommGetFromRelay", "&Get From Relay", false},
        {"mnuDisplayData", "&Display Data", false},
        {"mnuDisplayDataScreen", "As &Displayed on Screen", true},
        {"mnuDisplayDataRelay", "As &Received from Relay", true},
        {"mnuMeterStartViewMeteringData", "&Enable Metering", true},
        {"mnuAboutBox", "&About Box", true},
    };
    for (const Item& item : items) {
        QAction* a = w->menuAction(item.name);
        ASSERT_NE(a, nullptr) << item.name;
        EXPECT_EQ(a->text(), item.caption) << item.name;
        EXPECT_EQ(a->isEnabled(), item.enabled) << item.name;
    }
    QMenu* file = w->findChild<QMenu*>("mnuFile");
    QStringList fileItems;
    // Separators get a leading dash, so the comparison below checks their places as well as the
    // order of the commands.
    for (QAction* a : file->actions())
        fileItems << (a->isSeparator() ? "-" + a->objectName() : a->objectName());
    EXPECT_EQ(fileItems, QStringList({"mnuFileOpen", "mnuFileSave", "-mnuSeperator3",
                                      "mnuFilePrint", "-mnuSeperator4", "mnuFileExit"}));
    const std::vector<std::pair<const char*, const char*>> menus = {{"mnuFile", "&File"},
                                                                    {"mnuComm", "&Communications"},
                                                                    {"mnuMeter", "&Meter"},
                                                                    {"mnuAbout", "&About"}};
    for (const auto& [name, caption] : menus) {
        QMenu* menu = w->findChild<QMenu*>(name);
        EXPECT_EQ(menu->title(), caption);
        // The Meter menu exists from the start but is hidden; the test asks its menu action, since
        // the menu itself is a popup that is not open.
        EXPECT_EQ(menu->menuAction()->isVisible(), std::string(name) != "mnuMeter") << name;
    }
    // The submenu's entry is the QMenu's own action, so enabling or disabling it by name governs
    // access to the two display commands beneath it.
    EXPECT_EQ(w->findChild<QMenu*>("mnuDisplayData")->menuAction(),
              w->menuAction("mnuDisplayData"));
}

TEST_F(ShellTest, hiddenControlsAndTimersStartOff) {
    auto w = startWindow(NgfVariant());
    // isVisibleTo asks whether the label would show if the window did. Plain isVisible would also
    // be false for any control of a window not yet shown, and would prove nothing.
    EXPECT_FALSE(w->lblMeterData()->isVisibleTo(w.get()));
    EXPECT_FALSE(w->nullObject()->isVisibleTo(w.get()));
    EXPECT_EQ(w->nullObject()->text(), "Label1");
    EXPECT_FALSE(w->frmMeterData()->isVisibleTo(w.get()));
    EXPECT_EQ(w->frmMeterData()->title(), " KX7 Generator Protection Relay Metering Data ");
    // The metering frame has the same place and size as the tabs, so it can stand in for them
    // without a change of layout.
    EXPECT_EQ(w->frmMeterData()->geometry(), w->tabMain()->geometry());
    // Intervals are in milliseconds: ten seconds for the time-out and one second for metering.
    // DelayTimer has 0, which is also a new QTimer's interval.
    const std::vector<std::pair<const char*, int>> timers = {
        {"DelayTimer", 0}, {"TimeOutTimer", 10000}, {"MeteringTimer", 1000}};
    for (const auto& [name, interval] : timers) {
        QTimer* t = w->findChild<QTimer*>(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_FALSE(t->isActive()) << name;
        EXPECT_EQ(t->interval(), interval) << name;
    }
    EXPECT_FALSE(w->MeteringActive());
    EXPECT_FALSE(w->RawMeterView());
}

// Each refused case breaks one condition while the others hold. Ctrl+Shift and Ctrl+Alt are
// refused too, so the modifiers have to equal Ctrl and not merely contain it. At x = 3 the click
// still acts, at x = 4 it does not.
TEST_F(ShellTest, hotCornerTogglesTheRawMeterLineOnlyOnCtrlLeftClickWhileMetering) {
    struct Case {
        const char* name;
        bool metering;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        QPoint at; // pixels in the area under the menu bar; 3 px is 45 twips
        bool acts;
    };
    const std::vector<Case> cases = {
        {"Ctrl+left in the corner", true, Qt::LeftButton, Qt::ControlModifier, {3, 3}, true},
        {"on the left edge", true, Qt::LeftButton, Qt::ControlModifier, {0, 2}, true},
        {"not metering", false, Qt::LeftButton, Qt::ControlModifier, {1, 1}, false},
        {"Ctrl+Shift",
         true,
         Qt::LeftButton,
         Qt::ControlModifier | Qt::ShiftModifier,
         {1, 1},
         false},
        {"Ctrl+Alt", true, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, {1, 1}, false},
        {"no Ctrl", true, Qt::LeftButton, Qt::NoModifier, {1, 1}, false},
        {"right button", true, Qt::RightButton, Qt::ControlModifier, {1, 1}, false},
        {"outside the corner", true, Qt::LeftButton, Qt::ControlModifier, {4, 1}, false},
    };
    kx7::test::BeepCounter beeps;
    for (const Case& c : cases) {
        auto w = startWindow(TocVariant());
        w->show();
        w->setMeteringActive(c.metering);
        // Reset after the window has started, so that only beeps caused by the click are counted.
        beeps.reset();
        QTest::mouseClick(w->centralWidget(), c.button, c.modifiers, c.at);
        EXPECT_EQ(w->RawMeterView(), c.acts) << c.name;
        EXPECT_EQ(beeps.count(), c.acts ? 1 : 0) << c.name;
    }
    // The cases above click once in each window; here two clicks in one window show that the
    // second switches the view off again.
    auto w = startWindow(TocVariant());
    w->show();
    w->setMeteringActive(true);
    QTest::mouseClick(w->centralWidget(), Qt::LeftButton, Qt::ControlModifier, {2, 2});
    w->lblMeterData()->show(); // the metering display shows it with the next reply
    // Switching off has to hide the label at once, not wait for the next reply, so it is shown by
    // hand before this click.
    QTest::mouseClick(w->centralWidget(), Qt::LeftButton, Qt::ControlModifier, {2, 2});
    EXPECT_FALSE(w->RawMeterView());
    EXPECT_FALSE(w->lblMeterData()->isVisible());
}

TEST_F(ShellTest, aboutBoxSwingsUntilOkClosesIt) {
    auto w = startWindow(NgfVariant());
    w->show();
    bool checked = false;
    // Registered before the menu is triggered, because the trigger returns only after the box has
    // closed. The flag guards against a box that never appears, in which case none of the checks
    // inside would run.
    kx7::test::whenShown<AboutBox>([&](AboutBox* about) {
        checked = true;
        EXPECT_EQ(about->windowTitle(), "KX7 Generator Protection Relay");
        EXPECT_EQ(about->findChild<QLabel*>("lblAboutVersion")->text(), "1.1.3");
        EXPECT_EQ(about->findChild<QLabel*>("lblPartNumber")->text(),
                  "Refer to product number : 9 5160 00 013");
        QTimer* timer1 = about->findChild<QTimer*>("Timer1");
        EXPECT_TRUE(timer1->isActive());
        EXPECT_EQ(timer1->interval(), 50);
        QWidget* logo = about->findChild<QWidget*>("Picture1");
        // Taken before waiting, so the test needs just some downward movement. The limit of 5000
        // ms is the time of a hundred 50 ms steps.
        const int before = logo->y();
        // A loaded machine may hold back the 50 ms steps; the first one moves the logo down.
        EXPECT_TRUE(kx7::test::waitUntil([&] { return logo->y() > before; }, 5000))
            << "the logo travels down first";
        auto* ok = about->findChild<QPushButton*>("Command3d1");
        EXPECT_EQ(ok->text(), "&OK");
        ok->click();
        // Closing has to stop the timer, otherwise the swing would go on in a box no longer on
        // screen.
        EXPECT_FALSE(timer1->isActive());
    });
    w->menuAction("mnuAboutBox")->trigger();
    EXPECT_TRUE(checked);

    // The logo in the corner of the main window opens it too.
    bool opened = false;
    kx7::test::whenShown<AboutBox>([&](AboutBox* about) {
        opened = true;
        about->accept();
    });
    QTest::mouseDClick(w->findChild<QWidget*>("Picture1"), Qt::LeftButton);
    EXPECT_TRUE(opened);
}

// Larger values lie lower. In phase 1 the logo goes down while the button goes up, and in phase 2
// they return.
TEST(AboutSwing, logoAndButtonSwapEndsAtTheTurningPoints) {
    AboutSwing swing;
    int steps = 0;
    // The counter is shared by both loops and caps them together, so a phase that never ends fails
    // the checks instead of hanging the test.
    while (swing.phase == 1 && ++steps < 1000)
        swing.step();
    EXPECT_EQ(swing.logoTop, AboutSwing::kLower);
    EXPECT_EQ(swing.buttonTop, AboutSwing::kUpper);
    // The first step back moves the logo up by 70 and the button down by 66. At such unequal
    // speeds both cannot arrive in the same step by themselves, so the exact end positions checked
    // here need the turning point to set them.
    swing.step();
    EXPECT_EQ(swing.logoTop, AboutSwing::kLower - 70);
    EXPECT_EQ(swing.buttonTop, AboutSwing::kUpper + 66);
    while (swing.phase == 2 && ++steps < 1000)
        swing.step();
    EXPECT_EQ(swing.logoTop, AboutSwing::kUpper);
    EXPECT_EQ(swing.buttonTop, AboutSwing::kLower);
}

// Busy is a plain state and not a counter: two calls with true are undone by a single false, and a
// surplus false does no harm.
TEST_F(ShellTest, busyPointerIsTheMainWindowsSetAndResetNotStacked) {
    auto w = makeWindow(TocVariant());
    w->setBusy(true);
    w->setBusy(true);
    EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
    // Not screen-wide: a message box over the window keeps the arrow.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    w->setBusy(false);
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    w->setBusy(true);
    EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
    w->setBusy(false);
    w->setBusy(false);
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
}

} // namespace
