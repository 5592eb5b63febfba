// The editor's entry rules driven through real key, mouse and focus events on a form built like
// the main window's editor, in both builds. Message boxes are read and closed by a watcher; the
// beep is counted.

#include "editor/boxinput.h"
#include "editor/editorcontroller.h"
#include "editor/numericbox.h"
#include "support/testenv.h"
#include "testform.h"
#include "ui/messages.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kx7;
using namespace kx7::test;

namespace {

// The tables write 'T' for the TOC build, but the test is for 'N' alone, so a letter other than
// 'N' also gives TOC.
const Variant& build(char b) {
    return b == 'N' ? NgfVariant() : TocVariant();
}

// The case tables keep plain C strings so that each row stays a simple aggregate; they become
// QStrings here, one character per byte.
QString text(const char* latin1) {
    return QString::fromLatin1(latin1);
}

// Enters a box as Tab would, then types over its whole text (entry selects it).
void typeOver(QLineEdit* box, const QString& typed) {
    // The reason matters: QLineEdit selects its whole text for a Tab entry, but not for the plain
    // setFocus() reason. In an active window the focus changes inside this call, so the entry has
    // been handled before the first key is sent.
    box->setFocus(Qt::TabFocusReason);
    // keyClicks() with an empty string sends nothing and would leave the old value standing.
    // Delete removes the selected text instead, which is how a table row asks for a box left
    // empty.
    if (typed.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        QTest::keyClicks(box, typed);
}

// Types over a box and leaves it with Tab.
void typeAndTab(QLineEdit* box, const QString& typed) {
    // The message and the return of the focus may still be to come when this returns, so callers
    // go on with refusalSettled() or settle() before they check the outcome.
    typeOver(box, typed);
    QTest::keyClick(box, Qt::Key_Tab);
}

// Waits for the refusal of `box` to be reported and the focus to be back in it.
bool refusalSettled(const MessageBoxWatcher& watcher, std::size_t messages, QLineEdit* box) {
    // `messages` counts from the making of the watcher, not from the last action, and is compared
    // for equality: a test of a second refusal passes 2, and a surplus message makes the wait
    // fail. The focus is part of the condition because the box gets it back after the message has
    // closed.
    return waitUntil([&] { return watcher.seen.size() == messages && box->hasFocus(); });
}

// Clicks an option button on its indicator: a click on the empty part of a wide button right of
// its caption does not press it.
void clickOption(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Runs the event loop until anything a focus change queued, as a call or a zero timer, has run.
void settle() {
    // Tests that expect nothing to happen depend on this: without it a late message or focus move
    // would come after the checks and go unseen. Posted events go first, as they may start the
    // zero timers waited for next.
    EXPECT_TRUE(postedEventsDelivered());
    EXPECT_TRUE(waitPastTimeOut(0));
}

} // namespace

// Each row gets a new form, enters one box, types over it and leaves with Tab. A value that passes
// is shown as committed; one that is refused gives way to the text the box had on entry, and the
// focus comes back.
TEST(CommitCheck, roundsTestsAndRefusesByTheRowOfTheBox) {
    struct Case {
        char build;
        const char* box;
        int ctIndex; // -1: as decoded (5 Amp CT)
        const char* typed;
        const char* shown; // after leaving: the committed text, or the entry text when refused
        bool refused;
        const char* message; // the range message as shown, when checked
    };
    // The padding is part of the expected message. It is built here, 19 blanks before the upper
    // limit and 20 before the lower, so that the rows below stay readable and the blanks can be
    // counted.
    const QString max19 = QString(19, u' ') + QStringLiteral("Max Value:  ");
    const QString min20 = QString(20, u' ') + QStringLiteral("Min Value:  ");
    // Halves go up: .25 is committed as 0.3 and .05 as 0.1, while .04 is refused. The volt
    // restraint takes 0 although its lower limit is 70, yet refuses 50. An emptied box is refused
    // in one row and becomes 0 in another, by the rule of its box.
    const Case cases[] = {
        {'T', "txtOVTripLevel", -1, "70", "70", false, nullptr},
        {'N', "txtOVTripLevel", -1, "600", "600", false, nullptr},
        {'T', "txtOVTripLevel", -1, "7", "140", true,
         "The value entered is out of the range\n<max>600\n<min>70"},
        {'T', "txtSYNCSlipFrequency", -1, ".5", "0.5", false, nullptr},
        {'T', "txtSYNCSlipFrequency", -1, ".25", "0.3", false, nullptr},
        {'N', "txtSYNCSlipFrequency", -1, ".05", "0.1", false, nullptr},
        {'N', "txtSYNCSlipFrequency", -1, ".04", "0.1", true, nullptr},
        {'T', "txtTOCVoltRestraint", -1, "0", "0", false, nullptr},
        {'T', "txtTOCVoltRestraint", -1, "50", "0", true,
         "The value entered is out of the range\n<max>600\n<min>70\n                    or 0 to "
         "disable"},
        {'T', "txtOFTripLevel", -1, "", "61", true, nullptr},
        {'N', "txtOFTimeDelay", -1, "", "0", false, nullptr},
        {'T', "txtOFTripLevel", -1, "75.0", "75", false, nullptr},
        {'N', "txtNGFTripLevel", -1, "3", "3", false, nullptr},
        {'N', "txtNGFTripLevel", 0, ".7", "0.25", true,
         "The inputted value is out of the range\n<max>.6\n<min>.04"},
        {'N', "txtREACTITripLevel", 0, ".6", "0.2", true,
         "The inputted value is out of the range\n<max>.5\n<min>.03"},
        {'T', "txtTOCTripLevel", 0, "2.5", "1", true, nullptr},
        {'T', "txtDBUSVolts", -1, "0", "0", false, nullptr},
        {'N', "txtNGFTimeDelay", -1, "2", "2", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " '" + c.typed + "' in " + c.build);
        TestForm form(build(c.build));
        // The rating has to be set before the box is entered and left, since the limits depend on
        // it: with index 0 the NGF trip level stops at .6, so .7 is refused.
        if (c.ctIndex >= 0)
            form.selectIndex(QStringLiteral("opCFGCT"), c.ctIndex);
        form.showActive();
        QLineEdit* box = form.box(text(c.box));
        ASSERT_NE(box, nullptr);
        // A box on a tab page that is not current is hidden and cannot take the focus, so its page
        // comes to the front first.
        form.showPageOf(box);
        MessageBoxWatcher watcher;
        BeepCounter beeps;
        typeAndTab(box, text(c.typed));
        if (c.refused) {
            ASSERT_TRUE(refusalSettled(watcher, 1, box));
            EXPECT_EQ(watcher.seen[0].title, QStringLiteral("Input Error"));
            // Rows without a message text still check the title, the pending state and the
            // restored value.
            if (c.message) {
                const QString shown = text(c.message)
                                          .replace(QStringLiteral("<max>"), max19)
                                          .replace(QStringLiteral("<min>"), min20);
                EXPECT_EQ(watcher.seen[0].text, shown);
            }
            // The error stays pending although the box already shows its old, good value again. It
            // ends when the box is next left with a value that passes, not when the message
            // closes.
            EXPECT_TRUE(form.editor->entryState().InputErrorPending);
            EXPECT_EQ(form.editor->entryState().ErrorControl, box);
        } else {
            // For a value that passes there is no event to wait for, so the queue is run dry
            // before the absence of a message is checked.
            settle();
            EXPECT_TRUE(watcher.seen.empty());
            EXPECT_FALSE(box->hasFocus());
            EXPECT_FALSE(form.editor->entryState().InputErrorPending);
        }
        EXPECT_EQ(box->text(), text(c.shown));
        EXPECT_EQ(beeps.count(), c.refused ? 1 : 0);
    }
}

// The trip value is set by the program and the reset value typed, so that leaving the reset box is
// the one action that can set off the order check.
TEST(OrderCheck, resetBoxLeftCorrectsThePairAndSendsTheFocusToTheCorrectedBox) {
    struct Case {
        char build;
        const char* trip;
        const char* reset;
        const char* tripValue;  // written by the program
        const char* resetTyped; // typed into the reset box, then Tab
        const char* title;      // "" when no message
        const char* tripAfter;
        const char* resetAfter;
        bool focusInTrip;
    };
    // For the over-type pairs the reset may not exceed the trip: with OV 120 and 130 typed, the
    // reset drops to 120 and keeps the focus. For the under-type pairs the trip may not exceed the
    // reset: with UV 110 and 100 typed, the trip drops to 100 and gets the focus. Equal values
    // pass. In the .2 row the corrected reset reads 0.2, while the untouched trip keeps the
    // spelling .2.
    const Case cases[] = {
        {'T', "txtOVTripLevel", "txtOVResetLevel", "120", "130", "Trip Level Error", "120", "120",
         false},
        {'N', "txtUVTripLevel", "txtUVResetLevel", "110", "100", "Reset Level Error", "100", "100",
         true},
        {'T', "txtOVTripLevel", "txtOVResetLevel", "130", "130", "", "130", "130", false},
        {'N', "txtREACTITripLevel", "txtREACTIResetLevel", ".2", ".3", "Trip Level Error", ".2",
         "0.2", false},
        {'T', "txtUF1TripLevel", "txtUF1ResetLevel", "59.5", "59", "Reset Level Error", "59", "59",
         true},
        {'N', "txtNGFTripLevel", "txtNGFResetLevel", "1", "1.5", "Trip Level Error", "1", "1",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reset) + " " + c.build);
        TestForm form(build(c.build));
        // Writing before the form is shown sets up the pair without entering or leaving the trip
        // box.
        form.setFieldText(text(c.trip), text(c.tripValue));
        form.showActive();
        QLineEdit* trip = form.box(text(c.trip));
        QLineEdit* reset = form.box(text(c.reset));
        form.showPageOf(reset);
        MessageBoxWatcher watcher;
        BeepCounter beeps;
        typeAndTab(reset, text(c.resetTyped));
        // The focus goes to the box whose value was changed, so the expected text and entry state
        // are read from that one.
        QLineEdit* focused = c.focusInTrip ? trip : reset;
        if (*c.title) {
            ASSERT_TRUE(refusalSettled(watcher, 1, focused));
            EXPECT_EQ(watcher.seen[0].title, text(c.title));
            EXPECT_EQ(form.editor->entryState().EntryText, focused->text()); // entered anew
        } else {
            settle();
            EXPECT_TRUE(watcher.seen.empty());
        }
        EXPECT_EQ(beeps.count(), *c.title ? 1 : 0);
        EXPECT_EQ(trip->text(), text(c.tripAfter));
        EXPECT_EQ(reset->text(), text(c.resetAfter));
        // Unlike a refused entry, a corrected pair leaves no error pending: both boxes hold values
        // that pass, and the user may move on.
        EXPECT_FALSE(form.editor->entryState().InputErrorPending);
    }
}

// 120 lies below the reset level of 130, a pair that would be corrected on leaving the reset box.
// Leaving the trip box accepts it, so a user can change both levels one after the other.
TEST(OrderCheck, leavingATripBoxNeverTestsThePair) {
    TestForm form(TocVariant());
    form.showActive();
    MessageBoxWatcher watcher;
    typeAndTab(form.box(QStringLiteral("txtOVTripLevel")), QStringLiteral("120")); // reset: 130
    settle();
    EXPECT_TRUE(watcher.seen.empty());
    EXPECT_EQ(form.fieldText(QStringLiteral("txtOVResetLevel")), QStringLiteral("130"));
}

TEST(OrderCheck, aRefusedResetValueGoesBackToItsBoxWithoutAnOrderMessage) {
    // The trip level was raised above the reset level earlier (a trip box is never ordered).
    TestForm form(TocVariant());
    // 120 is above the reset level of 110, so this pair is already out of order before the reset
    // box is touched.
    form.setFieldText(QStringLiteral("txtUVTripLevel"), QStringLiteral("120"));
    form.showActive();
    QLineEdit* reset = form.box(QStringLiteral("txtUVResetLevel"));
    MessageBoxWatcher watcher;
    // 50 fails the range check, which comes before the order check. The reset goes back to 110,
    // and the pair is not compared on this pass although 120 and 110 are out of order.
    typeAndTab(reset, QStringLiteral("50"));
    ASSERT_TRUE(refusalSettled(watcher, 1, reset));
    // The first message has already been seen; running the queue once more would bring out an
    // order message that followed it.
    settle();
    EXPECT_EQ(watcher.titles(), QStringList{QStringLiteral("Input Error")});
    EXPECT_TRUE(reset->hasFocus());
    EXPECT_EQ(form.fieldText(QStringLiteral("txtUVTripLevel")), QStringLiteral("120"));

    // Left again with its entry text, the pair is tested.
    QTest::keyClick(reset, Qt::Key_Tab);
    ASSERT_TRUE(refusalSettled(watcher, 2, form.box(QStringLiteral("txtUVTripLevel"))));
    EXPECT_EQ(watcher.seen[1].title, QStringLiteral("Reset Level Error"));
    EXPECT_EQ(form.fieldText(QStringLiteral("txtUVTripLevel")), QStringLiteral("110"));
    EXPECT_FALSE(form.editor->entryState().InputErrorPending);
}

// Losing the focus to another window or a message is not leaving the box. The half-typed value
// must survive, and be checked when the user really leaves.
TEST(FocusReasons, anotherWindowOrAMessageTakingTheFocusIsNoCommit) {
    // The first way is an ordinary window that takes the activation and is destroyed when the
    // lambda ends; the second is a message box, which the watcher records and closes.
    const std::function<void()> interruptions[] = {
        [] {
            QWidget other;
            other.show();
            other.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&other, 20000)) << "other window not active";
            settle();
        },
        [] { showMessage(nullptr, QStringLiteral("Elsewhere"), QStringLiteral("x")); },
    };
    for (std::size_t i = 0; i < std::size(interruptions); ++i) {
        SCOPED_TRACE(i);
        TestForm form(NgfVariant());
        form.showActive();
        QLineEdit* box = form.box(QStringLiteral("txtOVTripLevel"));
        MessageBoxWatcher watcher;
        // 7 is out of range, so a commit at the wrong moment would show itself by a message and by
        // the text going back to 140.
        typeOver(box, QStringLiteral("7"));
        interruptions[i]();
        // The platform need not hand the activation back by itself, so the form asks for it and
        // waits until the box has the focus again.
        form.window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }));
        settle();
        EXPECT_EQ(box->text(), QStringLiteral("7"));
        // The list need not be empty here, as the second interruption is itself a message the
        // watcher has seen. Hence the search by title, here and after the Tab below, rather than a
        // count.
        EXPECT_FALSE(watcher.titles().contains(QStringLiteral("Input Error")));

        // The same untouched 7 is refused as soon as the box is left within the form, which shows
        // that the interruption put the check off and did not cancel it.
        QTest::keyClick(box, Qt::Key_Tab);
        ASSERT_TRUE(
            waitUntil([&] { return watcher.titles().contains(QStringLiteral("Input Error")); }));
        EXPECT_TRUE(waitUntil([&] { return box->hasFocus() && box->text() == u"140"; }));
    }
}

TEST(ErrorPending, otherBoxesClickedAreNeitherPreparedNorCheckedUntilTheValueIsGood) {
    for (const Variant* variant : allVariants()) {
        SCOPED_TRACE(variant->programName.toStdString());
        TestForm form(*variant);
        // Entering this box turns 25 into 20. As long as it reads 25, entry preparation has not
        // run on it, which is what the checks below look for.
        form.setFieldText(QStringLiteral("txtUVTimeDelay"), QStringLiteral("25"));
        form.showActive();
        QLineEdit* failing = form.box(QStringLiteral("txtOVTripLevel"));
        QLineEdit* other = form.box(QStringLiteral("txtUVTimeDelay"));
        MessageBoxWatcher watcher;
        bool otherFocusedAfterClose = false;
        bool secondClosed = false;
        // The callback runs with the message still open and already counted in `seen`, so a size
        // of 2 marks the second refusal. The flag separates focus changes before that point from
        // those after it.
        watcher.beforeClose = [&](QMessageBox*) {
            EXPECT_EQ(other->text(), QStringLiteral("25")); // not prepared while reported
            secondClosed = watcher.seen.size() == 2;
        };

        typeOver(failing, QStringLiteral("7"));
        // The click takes the focus from the failing box and so commits its 7. The refusal must
        // send the focus back before the clicked box counts as entered.
        QTest::mouseClick(other, Qt::LeftButton);
        ASSERT_TRUE(refusalSettled(watcher, 1, failing));

        // Still failing: the click on the other box is refused again, nothing else happens, and
        // the focus does not wander back to the other box once the message is closed.
        QTest::keyClicks(failing, QStringLiteral("5"));
        ASSERT_EQ(failing->text(), QStringLiteral("5"));
        // The click itself may give the other box the focus for a moment, which is allowed. A
        // focus change to it counts as a failure only once the second message is about to close.
        QObject::connect(qApp, &QApplication::focusChanged, &form.window,
                         [&](QWidget*, QWidget* now) {
                             if (secondClosed && now == other)
                                 otherFocusedAfterClose = true;
                         });
        QTest::mouseClick(other, Qt::LeftButton);
        ASSERT_TRUE(refusalSettled(watcher, 2, failing));
        settle();
        EXPECT_EQ(watcher.seen.size(), 2u);
        EXPECT_FALSE(otherFocusedAfterClose);
        EXPECT_EQ(other->text(), QStringLiteral("25"));
        // Two refusals in a row both restore 140: the text typed in between never becomes the
        // entry text.
        EXPECT_EQ(failing->text(), QStringLiteral("140"));
        EXPECT_EQ(form.editor->entryState().EntryText, QStringLiteral("140"));

        // A good value: the other box is entered and prepared at last.
        failing->selectAll();
        QTest::keyClicks(failing, QStringLiteral("150"));
        // 150 passes, so the pending error ends and this click works as an ordinary entry: 25
        // becomes 20 without a message, and 20 is the new entry text.
        QTest::mouseClick(other, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return other->hasFocus(); }));
        settle();
        EXPECT_EQ(watcher.seen.size(), 2u);
        EXPECT_EQ(other->text(), QStringLiteral("20"));
        EXPECT_EQ(form.editor->entryState().EntryText, QStringLiteral("20"));
        EXPECT_FALSE(form.editor->entryState().InputErrorPending);
    }
}

TEST(ErrorPending, switchingTabsCommitsAndBringsTheFailingBoxBack) {
    TestForm form(NgfVariant());
    form.showActive();
    QLineEdit* failing = form.box(QStringLiteral("txtOVTripLevel"));
    MessageBoxWatcher watcher;
    typeOver(failing, QStringLiteral("7"));
    QTabBar* bar = form.tabs->tabBar();
    // The click asks for the third tab while the first page holds the bad value. The box can get
    // its focus back only if its page is shown again, so the index is expected to be 0 once the
    // refusal has settled.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    ASSERT_TRUE(refusalSettled(watcher, 1, failing));
    EXPECT_EQ(form.tabs->currentIndex(), 0);
    EXPECT_EQ(failing->text(), QStringLiteral("140"));
}

// An error pending on a box that can no longer take the focus would lock the user out of the
// others, so each of these ends must clear it.
TEST(ErrorPending, endsWhenItsBoxIsDisabledHiddenOrDestroyed) {
    // The first two act on the parent, not on the box: a box can be disabled or hidden through the
    // widget around it, and that must end the error as well.
    const std::function<void(QLineEdit*)> ends[] = {
        [](QLineEdit* box) { box->parentWidget()->setEnabled(false); },
        [](QLineEdit* box) { box->parentWidget()->hide(); },
        [](QLineEdit* box) { delete box; },
    };
    for (std::size_t i = 0; i < std::size(ends); ++i) {
        SCOPED_TRACE(i);
        TestForm form(TocVariant());
        form.setFieldText(QStringLiteral("txtUF1TimeDelay"), QStringLiteral("25"));
        form.showActive();
        QLineEdit* failing = form.box(QStringLiteral("txtOVTripLevel"));
        MessageBoxWatcher watcher;
        typeAndTab(failing, QStringLiteral("7"));
        ASSERT_TRUE(refusalSettled(watcher, 1, failing));

        // The third way deletes the box, so `failing` must not be used after this line.
        ends[i](failing);
        // These are checked without running the event loop: the state must be cleared by the time
        // the call returns, or a deleted box would stay in ErrorControl.
        EXPECT_FALSE(form.editor->entryState().InputErrorPending);
        EXPECT_EQ(form.editor->entryState().ErrorControl, nullptr);

        // A box outside the parent that was disabled or hidden, so it can still be entered. Its 25
        // turning into 20 shows that entry preparation works again.
        QLineEdit* other = form.box(QStringLiteral("txtUF1TimeDelay"));
        form.showPageOf(other);
        other->setFocus(Qt::TabFocusReason);
        settle();
        EXPECT_EQ(other->text(), QStringLiteral("20"));
        EXPECT_EQ(watcher.seen.size(), 1u);
    }
}

// Entering a box corrects its text without a message, whereas leaving it with a bad value is
// refused.
TEST(EntryPreparation, clampsByThePairInForceWhenEnteredAndSelectsTheWholeText) {
    struct Case {
        char build;
        int ctButton; // clicked before entering; -1: none
        const char* box;
        const char* before; // written by the program
        const char* prepared;
    };
    // The first two rows differ only in the rating: with button 0 a 5 is brought down to 2, with
    // button 1 it stays 5. An empty box is filled with 35 or 0 by its rule, and a bare decimal
    // point gains its zero, as .03 becomes 0.03.
    const Case cases[] = {
        {'T', 0, "txtTOCTripLevel", "5", "2"},          {'T', 1, "txtTOCTripLevel", "5", "5"},
        {'N', 0, "txtNGFTripLevel", "1", "0.6"},        {'N', 0, "txtREACTITripLevel", ".5", "0.5"},
        {'T', 0, "txtREACTIResetLevel", ".03", "0.03"}, {'T', -1, "txtOFTripLevel", "", "35"},
        {'N', -1, "txtNGFTimeDelay", ".5", "0.5"},      {'T', -1, "txtTOCVoltRestraint", "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.build);
        TestForm form(build(c.build));
        form.setFieldText(text(c.box), text(c.before));
        form.showActive();
        if (c.ctButton >= 0)
            clickOption(form.button(QStringLiteral("opCFGCT"), c.ctButton));
        QLineEdit* box = form.box(text(c.box));
        EXPECT_EQ(box->text(), text(c.before)); // switching the rating touches no box
        form.showPageOf(box);
        // The checks follow at once, with no settle(): preparation and selection must be complete
        // inside the focus change, before a typed key could arrive.
        box->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(box->text(), text(c.prepared));
        EXPECT_EQ(box->selectedText(), box->text());
        EXPECT_EQ(form.editor->entryState().EntryText, box->text());
    }
}

namespace {

// The point of the gap in front of character `position` of the box's text.
QPoint gapBefore(QLineEdit* box, int position) {
    const int was = box->cursorPosition();
    box->setCursorPosition(position);
    const QPoint at = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    box->setCursorPosition(was);
    return at;
}

// Where in a box a click lands: on its first character, between its first two, or past its end.
enum class Spot { Start, Middle, End };

// The start lies two pixels right of the first gap, to land on the character and not on its edge.
// The end is measured from the right edge of the box, so it suits short texts that leave room
// there.
QPoint spotIn(QLineEdit* box, Spot spot) {
    switch (spot) {
    case Spot::Start:
        return gapBefore(box, 0) + QPoint(2, 0);
    case Spot::Middle:
        return gapBefore(box, 1);
    case Spot::End:
        break;
    }
    return {box->width() - 4, box->height() / 2};
}

} // namespace

// The click gives the focus before the box sees the press; the press must not undo the entry's
// selection, or typed digits land beside the old value (or stop at the length limit).
TEST(EntryPreparation, aClickIntoABoxSelectsTheWholeTextSoTypingReplacesIt) {
    struct Case {
        char build;
        const char* box;
        const char* before; // written by the program; nullptr: as decoded
        Spot spot;
        const char* typed;
        const char* textAfter;
    };
    // The trip level box takes three characters and holds 140, so 150 can go in only if the old
    // text is replaced. With a 1 in the time delay box, a 5 beside it would read 15 or 51.
    const Case cases[] = {
        {'T', "txtOVTripLevel", nullptr, Spot::End, "150", "150"},
        {'N', "txtOVTripLevel", nullptr, Spot::Middle, "150", "150"},
        {'T', "txtOVTripLevel", nullptr, Spot::Start, "150", "150"},
        {'N', "txtOVTimeDelay", "1", Spot::End, "5", "5"},
        {'T', "txtSYNCSlipFrequency", ".5", Spot::Start, ".7", ".7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.build + " typed " + c.typed);
        TestForm form(build(c.build));
        if (c.before)
            form.setFieldText(text(c.box), text(c.before));
        form.showActive();
        QLineEdit* box = form.box(text(c.box));
        form.showPageOf(box);
        BeepCounter beeps;
        QTest::mouseClick(box, Qt::LeftButton, {}, spotIn(box, c.spot));
        // There is no wait here: the click must have given the focus and kept the selection by the
        // time it returns.
        ASSERT_TRUE(box->hasFocus());
        EXPECT_EQ(box->selectedText(), box->text());
        EXPECT_EQ(form.editor->entryState().EntryText, box->text());
        QTest::keyClicks(box, text(c.typed));
        // The box has not been left, so .7 stays as typed; it would gain its zero only on commit.
        EXPECT_EQ(box->text(), text(c.textAfter));
        EXPECT_EQ(beeps.count(), 0);
    }
}

TEST(EntryPreparation, dragSelectingAndPlacingTheCursorWithTheMouseStillWork) {
    TestForm form(TocVariant());
    form.showActive();
    QLineEdit* box = form.box(QStringLiteral("txtOVTripLevel")); // 140
    // Both points are taken from the untouched 140 before the drag, because gapBefore() moves the
    // cursor and would disturb a selection in progress.
    const QPoint first = gapBefore(box, 0);
    const QPoint third = gapBefore(box, 2);

    // A drag that enters the box selects what it went over.
    QTest::mousePress(box, Qt::LeftButton, {}, first);
    QTest::mouseMove(box, third);
    QTest::mouseRelease(box, Qt::LeftButton, {}, third);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_EQ(box->selectedText(), QStringLiteral("14"));
    QTest::keyClicks(box, QStringLiteral("2"));
    EXPECT_EQ(box->text(), QStringLiteral("20"));

    // Inside the box already, a click places the cursor and selects nothing.
    QTest::mouseClick(box, Qt::LeftButton, {}, gapBefore(box, 1));
    EXPECT_FALSE(box->hasSelectedText());
    QTest::keyClicks(box, QStringLiteral("5"));
    EXPECT_EQ(box->text(), QStringLiteral("250"));

    // Leaving and clicking back in enters it again with all selected.
    QLineEdit* other = form.box(QStringLiteral("txtOVTimeDelay"));
    // Leaving commits 250, which is in range, so no message comes between this click and the next.
    QTest::mouseClick(other, Qt::LeftButton, {}, spotIn(other, Spot::End));
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    EXPECT_EQ(other->selectedText(), other->text());
    QTest::mouseClick(box, Qt::LeftButton, {}, gapBefore(box, 1));
    ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }));
    EXPECT_EQ(box->selectedText(), QStringLiteral("250"));
}

namespace {

// One key press of a case: a character when `ch` is set, otherwise the key code. The two forms are
// needed because keys such as End or Delete have no character.
struct Stroke {
    Qt::Key key = Qt::Key_unknown;
    char ch = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

Stroke ch(char c) {
    return {Qt::Key_unknown, c, Qt::NoModifier};
}

Stroke key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {k, 0, modifiers};
}

// The character wins if both are given. The stroke goes straight to the widget, whether or not it
// has the focus.
void press(QWidget* w, const Stroke& s) {
    if (s.ch)
        QTest::keyClick(w, s.ch, s.modifiers);
    else
        QTest::keyClick(w, s.key, s.modifiers);
}

} // namespace

// The filter gives back the code it was given, or 0 for a refused key, and the beep comes from the
// filter itself and not from the box.
TEST(KeyFilter, passesOnlyTheKeysOfTheSetAndBeepsForTheRest) {
    struct Case {
        KeySet keys;
        int code;
        bool accepted;
    };
    // The codes 8, 13 and 27 are ASCII backspace, carriage return and escape. Backspace passes in
    // both sets, as the boxes need it for editing. The decimal set adds the point but no comma or
    // sign.
    const Case cases[] = {
        {KeySet::DigitKeys, '0', true},     {KeySet::DigitKeys, '9', true},
        {KeySet::DigitKeys, 8, true},       {KeySet::DigitKeys, '.', false},
        {KeySet::DecimalKeys, '.', true},   {KeySet::DecimalKeys, 8, true},
        {KeySet::DecimalKeys, ',', false},  {KeySet::DecimalKeys, '-', false},
        {KeySet::DecimalKeys, ' ', false},  {KeySet::DecimalKeys, 'a', false},
        {KeySet::DigitKeys, 13, false},     {KeySet::DigitKeys, 27, false},
        {KeySet::DigitKeys, 0x0661, false}, // an Arabic-Indic digit is no key of the set
    };
    for (const Case& c : cases) {
        test::BeepCounter beeps;
        EXPECT_EQ(KeyFilter(c.keys, c.code), c.accepted ? c.code : 0) << c.code;
        EXPECT_EQ(beeps.count(), c.accepted ? 0 : 1) << c.code;
    }
}

TEST(KeyFilterInBoxes, refusedKeysBeepAndChangeNothingWhileEditingKeysKeepTheirMeaning) {
    struct Case {
        char build;
        const char* box;
        std::vector<Stroke> strokes; // after entering the box (whole text selected)
        const char* textAfter;
        int beeps;
    };
    // The box starts as 140, all selected. End, Left, Backspace removes the 4, and 9 goes into the
    // gap: 190. After Left and Right nothing is selected, so 9 finds the box full and is dropped
    // silently. The filter judges each key by itself, so a second point passes and leaves .5.
    // until the box is left.
    const Case cases[] = {
        {'T', "txtOVTripLevel", {ch('a')}, "140", 1},
        {'T', "txtOVTripLevel", {ch('-')}, "140", 1},
        {'T', "txtOVTripLevel", {ch(' ')}, "140", 1},
        {'T', "txtOVTripLevel", {ch('.')}, "140", 1},
        {'N', "txtOVTripLevel", {key(Qt::Key_Return)}, "140", 1},
        {'N', "txtOVTripLevel", {key(Qt::Key_Enter)}, "140", 1},
        {'N', "txtOVTripLevel", {key(Qt::Key_Escape)}, "140", 1},
        {'T', "txtOVTripLevel", {key(Qt::Key_B, Qt::ControlModifier)}, "140", 1},
        // Typing stops at the length limit without a beep: a beep means a refused key.
        {'T', "txtOVTripLevel", {ch('1'), ch('2'), ch('3'), ch('4')}, "123", 0},
        {'T', "txtOVTripLevel", {key(Qt::Key_End), key(Qt::Key_Backspace)}, "14", 0},
        {'T', "txtOVTripLevel", {key(Qt::Key_Home), key(Qt::Key_Delete)}, "40", 0},
        {'T', "txtOVTripLevel", {key(Qt::Key_Left), key(Qt::Key_Right), ch('9')}, "140", 0},
        {'T',
         "txtOVTripLevel",
         {key(Qt::Key_End), key(Qt::Key_Left), key(Qt::Key_Backspace), ch('9')},
         "190",
         0},
        {'T', "txtOVTripLevel", {key(Qt::Key_End), key(Qt::Key_Backspace), ch('5')}, "145", 0},
        {'T', "txtSYNCSlipFrequency", {ch('.'), ch('5'), ch('.')}, ".5.", 0},
        {'N', "txtNGFTimeDelay", {key(Qt::Key_End), ch('1')}, "0.5", 0},
        {'N', "txtNGFTimeDelay", {key(Qt::Key_End), ch('a')}, "0.5", 1},
        {'N', "txtNGFTimeDelay", {ch('2')}, "2", 0},
        {'T',
         "txtOVTripLevel",
         {key(Qt::Key_End), key(Qt::Key_A, Qt::ControlModifier), ch('9')},
         "9",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " -> " + c.textAfter);
        TestForm form(build(c.build));
        // Entering this box turns .5 into 0.5, which fills its three places. That is why a 1 at
        // the end is dropped, while a 2 typed over the selection replaces the text.
        form.setFieldText(QStringLiteral("txtNGFTimeDelay"), QStringLiteral(".5"));
        form.showActive();
        QLineEdit* box = form.box(text(c.box));
        form.showPageOf(box);
        box->setFocus(Qt::TabFocusReason);
        MessageBoxWatcher watcher;
        BeepCounter beeps;
        for (const Stroke& s : c.strokes)
            press(box, s);
        EXPECT_EQ(box->text(), text(c.textAfter));
        EXPECT_EQ(beeps.count(), c.beeps);
        // Return, Enter and Escape must neither move the focus nor commit the box.
        EXPECT_TRUE(box->hasFocus());
        settle();
        EXPECT_TRUE(watcher.seen.empty()); // nothing was committed
    }
}

namespace {

enum class Way { CtrlV, ShiftInsert, ContextMenu, MiddleButton, Drop, InputMethod };

// It returns nothing because it uses ASSERT, which leaves only this function on failure: the
// caller goes on to its own checks. The box must have the focus, and the clipboard is overwritten
// by four of the six ways.
void insertBy(Way way, QLineEdit* box, const QString& inserted) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    switch (way) {
    case Way::CtrlV:
        clipboard->setText(inserted);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        break;
    case Way::ShiftInsert:
        clipboard->setText(inserted);
        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    // The line edit opens its menu without blocking, so sendEvent() returns while the menu is up,
    // and it can be found as the active popup.
    case Way::ContextMenu: {
        clipboard->setText(inserted);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                box->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(box, &event);
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* paste = nullptr;
        // The entry's text may carry its shortcut after the name and may be translated, so it is
        // matched by its beginning, in the line edit's own translation.
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QLineEdit::tr("&Paste")))
                paste = a;
        ASSERT_NE(paste, nullptr);
        // The item is clicked, not triggered from code, so that the popup closes and the box gets
        // the focus back as it does for a user.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
        break;
    }
    case Way::MiddleButton:
        clipboard->setText(inserted, QClipboard::Selection);
        QTest::mouseClick(box, Qt::MiddleButton, {}, QPoint(2, box->height() / 2));
        break;
    // A drop is taken only after an enter and a move, so the three are sent in the order a real
    // drag gives. They are handled inside sendEvent(), so the data and the events can live on the
    // stack.
    case Way::Drop: {
        QMimeData data;
        data.setText(inserted);
        const QPoint at(box->width() - 2, box->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &drop);
        break;
    }
    // Committed text reaches the box without a key event, so a filter on key presses alone would
    // not see it.
    case Way::InputMethod: {
        QInputMethodEvent input;
        input.setCommitString(inserted);
        QCoreApplication::sendEvent(box, &input);
        break;
    }
    }
}

} // namespace

TEST(KeyFilterInBoxes, pasteDropAndInputMethodTextPassTheSameFilterAndLimit) {
    struct Case {
        Way way;
        const char* name;
    };
    const Case ways[] = {
        {Way::CtrlV, "Ctrl+V"},
        {Way::ShiftInsert, "Shift+Insert"},
        {Way::ContextMenu, "context menu"},
        {Way::MiddleButton, "middle button"},
        {Way::Drop, "drop"},
        {Way::InputMethod, "input method"},
    };
    struct Insertion {
        const char* inserted;
        bool admitted;
        bool tooLong;
    };
    // 1,5 and -15 fit the three places but hold a character outside the digit set; 1500 is made of
    // digits but is one too long; 15 passes on both counts.
    const Insertion insertions[] = {
        {"1,5", false, false}, {"-15", false, false}, {"1500", false, true}, {"15", true, false}};
    for (const Case& way : ways) {
        if (way.way == Way::MiddleButton && !QGuiApplication::clipboard()->supportsSelection())
            continue; // no selection clipboard on this platform
        for (const Insertion& ins : insertions) {
            SCOPED_TRACE(std::string(way.name) + " '" + ins.inserted + "'");
            TestForm form(TocVariant());
            form.showActive();
            QLineEdit* box = form.box(QStringLiteral("txtOVTripLevel"));
            box->setFocus(Qt::TabFocusReason);
            box->clear(); // some ways insert at a point, others over the selection
            BeepCounter beeps;
            insertBy(way.way, box, text(ins.inserted));
            settle();
            // Text that is not admitted leaves no part behind: 1500 gives an empty box, not 150,
            // whichever way it came.
            EXPECT_EQ(box->text(), ins.admitted ? text(ins.inserted) : QString());
            // Input-method text is typing: it stops at the limit without a beep. A paste or a
            // drop that does not fit is refused whole, with a beep.
            const bool silent = ins.admitted || (way.way == Way::InputMethod && ins.tooLong);
            // A refused insertion beeps once as a whole, not once for each bad character.
            EXPECT_EQ(beeps.count(), silent ? 0 : 1);
        }
    }
}

// The spelling of a line tells whether it was rebuilt: lines as loaded look like of=1,610,605,0,
// rebuilt ones like OV = 1, 150, 130, 0.
TEST(Reencoding, onlyTheListedBoxesAndGroupsRebuildTheirLineWhenLeft) {
    struct Case {
        const char* control; // a box, or an option button "<group>_<index>" that is clicked
        const char* typed;
        int element;
        const char* line;
    };
    // An option's code need not be its index: opCFGCT_0 writes 1 and opCFGGVS_2 writes 4. The
    // refused 7 still rebuilds its line, with the restored 140. Leaving the OV reset box with 120
    // does not, so the line keeps its loaded spelling and its 130.
    const Case cases[] = {
        {"opOVTripEnabled_0", nullptr, 0, "OV = 0, 140, 130, 0"},
        {"opUVTripEnabled_0", nullptr, 1, "UV = 0, 100, 110, 0"},
        {"opCFGCT_0", nullptr, 11, "CFG = 1, 1, 1"},
        {"opCFGGVS_2", nullptr, 11, "CFG = 1, 5, 4"},
        {"opCFGAutoReset_0", nullptr, 11, "CFG = 0, 5, 1"},
        {"opOFTripEnabled_0", nullptr, 2, "of=1,610,605,0"},
        {"txtOVTripLevel", "150", 0, "OV = 1, 150, 130, 0"},
        {"txtOVTripLevel", "7", 0, "OV = 1, 140, 130, 0"},
        {"txtOVTimeDelay", "15", 0, "OV = 1, 140, 130, 15"},
        {"txtUVTripLevel", "90", 1, "UV = 1, 90, 110, 0"},
        {"txtUVTimeDelay", "3", 1, "UV = 1, 100, 110, 3"},
        {"txtOVResetLevel", "120", 0, "ov=1,140,130,0"},
        {"txtOFTripLevel", "62", 2, "of=1,610,605,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        TestForm form(NgfVariant());
        form.showActive();
        MessageBoxWatcher watcher;
        QWidget* control = nullptr;
        if (c.typed) {
            auto* box = form.box(text(c.control));
            form.showPageOf(box);
            typeOver(box, text(c.typed));
            control = box;
        } else {
            // Option buttons are found by object name, made of the group and the index, just as
            // the table writes them.
            auto* button = form.window.findChild<QAbstractButton*>(text(c.control));
            form.showPageOf(button);
            clickOption(button);
            control = button;
        }
        // Changing the control is not enough; the line is checked after the control has been left.
        QTest::keyClick(control, Qt::Key_Tab);
        // True at once if nothing was refused. For the row with 7 it waits until the message has
        // been seen, so the line is not read while the refusal is still under way.
        EXPECT_TRUE(waitUntil([&] {
            return !form.editor->entryState().InputErrorPending || !watcher.seen.empty();
        })) << "the refusal was never reported";
        settle();
        EXPECT_EQ(form.settings.SettingsLines[std::size_t(c.element)], text(c.line));
    }
}

// A menu takes the focus in its own way, so the value in the box has to be committed when a
// command is chosen, or the command would work on the old settings.
TEST(MenuCommand, commitsTheFocusedBoxFirstAndDoesNotRunWhenItIsRefused) {
    struct Case {
        const char* typed;
        bool runs;
    };
    const Case cases[] = {{"7", false}, {"150", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TestForm form(TocVariant());
        form.showActive();
        QLineEdit* box = form.box(QStringLiteral("txtOVTripLevel"));
        MessageBoxWatcher watcher;
        typeOver(box, text(c.typed));

        QMenuBar* bar = form.window.menuBar();
        // Opening the menu and choosing from it are two separate clicks, because the first must
        // leave the 7 or 150 as typed and the second must commit it.
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(form.fileMenu->menuAction()).center());
        ASSERT_TRUE(waitUntil([&] { return form.fileMenu->isVisible(); }));
        settle();
        EXPECT_TRUE(watcher.seen.empty()); // opening a menu is no commit
        EXPECT_EQ(box->text(), text(c.typed));

        QTest::mouseClick(form.fileMenu, Qt::LeftButton, {},
                          form.fileMenu->actionGeometry(form.save).center());
        settle();
        // The refused 7 stops the command before it starts: no save, one message. With 150 the
        // command runs once and no message appears.
        EXPECT_EQ(form.saves, c.runs ? 1 : 0);
        EXPECT_EQ(watcher.seen.size(), c.runs ? 0u : 1u);
        // The box keeps the window's focus (the offscreen platform does not activate the window
        // again after the file dialog, so ask the window rather than the box).
        EXPECT_TRUE(waitUntil([&] { return form.window.focusWidget() == box; }));
        EXPECT_EQ(box->text(), c.runs ? QStringLiteral("150") : QStringLiteral("140"));
        // The settings line agrees with the box in both cases: 150 once committed, or the old 140
        // after the refusal.
        EXPECT_EQ(form.settings.SettingsLines[0], c.runs ? QStringLiteral("OV = 1, 150, 130, 0")
                                                         : QStringLiteral("OV = 1, 140, 130, 0"));
    }
}

namespace {

// A ratio dialog as the metering panel opens it: Text1 with its row, OK (the default button)
// accepting only when the box's commit passed, and Cancel.
struct RatioDialog {
    // The box is attached before the dialog opens, so that its first focus already counts as an
    // entry and prepares the text. The constructor returns with the dialog active and the text
    // ready to be typed over.
    RatioDialog(EditorController& editor, const FieldRule& rule, const QString& stored) {
        auto* layout = new QVBoxLayout(&dialog);
        text1 = new QLineEdit(&dialog);
        text1->setObjectName(QStringLiteral("Text1"));
        ok = new QPushButton(QStringLiteral("&OK"), &dialog);
        // Being the default, this button would be pressed by a Return that the box let through,
        // which the Return and Escape test relies on.
        ok->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("&Cancel"), &dialog);
        layout->addWidget(text1);
        layout->addWidget(ok);
        layout->addWidget(cancel);
        // `stored` is copied into the callback because it may be called after the constructor's
        // argument is gone. It also holds `this`, so the object must stay where it was made.
        editor.attachBox(text1, rule, [this, stored] { text1->setText(stored); });
        // A failed commit leaves the dialog open with the error pending, and the value is never
        // handed on.
        QObject::connect(ok, &QPushButton::clicked, &dialog, [this, &editor] {
            if (editor.commitFocusedControl())
                dialog.accept();
        });
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        // open() returns at once, unlike exec(), so the test can go on to type and click.
        dialog.open();
        // ASSERT cannot be used in a constructor, as it returns a value, so a failure here is
        // recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog, 20000)) << "ratio dialog not active";
        EXPECT_TRUE(waitUntil([this] { return text1->hasFocus(); })) << "Text1 has no focus";
    }
    // The dialog owns the box and the buttons as its children, so the pointers below are valid
    // just as long as it is and are not deleted separately.
    QDialog dialog;
    QLineEdit* text1 = nullptr;
    QPushButton* ok = nullptr;
};

} // namespace

TEST(RatioBox, commitsBeforeOkTakesTheValue) {
    struct Case {
        bool ct;
        const char* stored;
        const char* prepared;
        const char* typed;
        bool accepted;
        const char* textAfter;
    };
    // An empty stored ratio is prepared as 1, and 2500 comes down to 2000. Ratios are whole
    // numbers with halves going up: 12.5 becomes 13 and 99.5 becomes 100. A refusal restores the
    // prepared text, not the stored one: after 0 the box reads 2000.
    const Case cases[] = {
        {true, "", "1", "12.5", true, "13"},
        {false, "", "1", "150", false, "1"},
        {true, "2500", "2000", "0", false, "2000"},
        {true, "40", "40", "99.5", true, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ct ? "CT " : "PT ") + c.typed);
        TestForm form(TocVariant());
        form.showActive();
        MessageBoxWatcher watcher;
        BeepCounter beeps;
        RatioDialog ratio(*form.editor, c.ct ? ctRatioRule() : ptRatioRule(), text(c.stored));
        EXPECT_EQ(ratio.text1->text(), text(c.prepared));
        // The constructor has left the text selected on entry, so typing replaces it without
        // typeOver().
        QTest::keyClicks(ratio.text1, text(c.typed));
        QTest::mouseClick(ratio.ok, Qt::LeftButton);
        if (c.accepted) {
            settle();
            EXPECT_EQ(ratio.dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(watcher.seen.empty());
        } else {
            ASSERT_TRUE(refusalSettled(watcher, 1, ratio.text1));
            EXPECT_TRUE(ratio.dialog.isVisible());
            EXPECT_NE(ratio.dialog.result(), QDialog::Accepted);
            EXPECT_EQ(beeps.count(), 1);
        }
        // This also holds for an accepted dialog: it is hidden by then, but its box still exists
        // and shows the committed value.
        EXPECT_EQ(ratio.text1->text(), text(c.textAfter));
    }
}

// 150 is out of range for this ratio, so a commit set off by one of these keys would show as a
// message and a changed text. A pressed button would show as a closed dialog.
TEST(RatioBox, returnAndEscapeInTheBoxPressNoButtonAndCommitNothing) {
    for (const Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(k);
        TestForm form(NgfVariant());
        form.showActive();
        MessageBoxWatcher watcher;
        BeepCounter beeps;
        RatioDialog ratio(*form.editor, ptRatioRule(), QStringLiteral("10"));
        QTest::keyClicks(ratio.text1, QStringLiteral("150"));
        QTest::keyClick(ratio.text1, k);
        settle();
        EXPECT_TRUE(ratio.dialog.isVisible());
        EXPECT_EQ(ratio.text1->text(), QStringLiteral("150"));
        EXPECT_TRUE(watcher.seen.empty());
        // The one beep is for the refused key; the three digits before it pass in silence.
        EXPECT_EQ(beeps.count(), 1);
    }
}

TEST(RatioBox, aDialogClosedWithAnErrorPendingLeavesTheMainBoxesFree) {
    TestForm form(TocVariant());
    // 25 becomes 20 only if entering the box prepares it, which does not happen while an error is
    // pending elsewhere.
    form.setFieldText(QStringLiteral("txtOVTimeDelay"), QStringLiteral("25"));
    form.showActive();
    MessageBoxWatcher watcher;
    {
        // The inner block destroys the dialog while its error is still pending, so the editor has
        // to forget a box that no longer exists.
        RatioDialog ratio(*form.editor, ptRatioRule(), QStringLiteral("10"));
        QTest::keyClicks(ratio.text1, QStringLiteral("500"));
        QTest::mouseClick(ratio.ok, Qt::LeftButton);
        ASSERT_TRUE(refusalSettled(watcher, 1, ratio.text1));
        ASSERT_TRUE(form.editor->entryState().InputErrorPending);
    }
    // Checked straight after the block, before events run: the error must end with the box and not
    // at some later focus change.
    EXPECT_FALSE(form.editor->entryState().InputErrorPending);
    // The dialog was the active window, so the form must be active again before its box can really
    // take the focus.
    form.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
    QLineEdit* box = form.box(QStringLiteral("txtOVTimeDelay"));
    box->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(box->text(), QStringLiteral("20"));
}
