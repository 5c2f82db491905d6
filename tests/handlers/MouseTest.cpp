/*
 * Tests the click and mouse-move handlers, which switch Dranel between mouse modes 0 and 1, held
 * in nm. In mode 0 a motion sets the platform's timer interval from x·y and stores x + y in XYold.
 * A click into mode 1 saves n, m and mm in n1, m1 and mm1. In mode 1 each motion sets n to 2 or -2
 * by comparing x + y with XYold, so the pointer steps the animation a frame per tick. The next
 * click restores the saved command and flags, and real ticks through FakeWindow check where the
 * animation goes afterwards.
 */
#include "FakePlatform.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// Signed slot distance on the 24-slot loop, from -11 to +12. For example, from 23 to 1 gives ((1 -
// 23) % 24 + 24) % 24 = 2, and from 1 to 24 gives 23, which becomes -1.
int move(int from, int to)
{
    int delta = ((to - from) % 24 + 24) % 24;
    return delta > 12 ? delta - 24 : delta;
}

void moveTo(Dranel& w, float x, float y)
{
    const std::int16_t none = 0;
    w.Picture1_MouseMove(none, none, x, y);
}

// A started window stepped on to `slot` by the initial run.
void startAt(FakeWindow& w, int slot)
{
    // The initial run shows every slot from 1 to 24 in turn, so only those slots can end this
    // loop.
    w.window.Form_Activate();
    while (w.tick() != slot) { }
}

}

TEST(Click, FirstClickSavesTheCommandAndFlagsAndChangesNothingElse)
{
    FakeWindow w;
    w.window.playback = {3, 9, 1, 0, 0, 23, 24};
    w.window.XYold = 2.0f;
    // The click saves n 3, m 1 and mm 0 and sets nm to 1, touching neither playback nor XYold.
    w.window.Picture1_Click();
    EXPECT_EQ(1, w.window.nm);
    EXPECT_EQ(3, w.window.n1);
    EXPECT_EQ(1, w.window.m1);
    EXPECT_EQ(0, w.window.mm1);
    EXPECT_EQ((PlaybackState {3, 9, 1, 0, 0, 23, 24}), w.window.playback);
    EXPECT_EQ(2.0f, w.window.XYold);
    EXPECT_TRUE(w.platform.log.empty()) << "a click calls no platform operation";
}

// Whatever mouse mode 1 did, the click that leaves it puts back the saved
// command and flags, which then act from the frame that the stepping reached.
TEST(Click, LeavingRestoresTheSavedStateWhichGoesOnFromTheFrameReached)
{
    // The expected moves are those of TickTest's transition table for each restored code, counted
    // from the slot that the stepping reached.
    const struct {
        std::int16_t n, m, mm;
        std::optional<int> firstMove; // none: the word-mark
        int laterMove;
    } rows[] = {
        {1, 1, 0, -1, -1},
        {1, 0, 0, +1, +1},
        {1, 0, 1, +1, +1},
        {0, 0, 0, 0, 0},
        {-3, 0, 1, std::nullopt, 0},
        {3, 0, 0, +2, +1},
        {-1, 1, 0, -2, -1},
        {2, 0, 0, +1, 0},
        {-2, 0, 0, -1, 0},
    };
    for (const auto& row : rows) {
        FakeWindow w;
        w.window.Form_Activate();
        w.window.playback = {row.n, 10, row.m, row.mm, 0, 23, 24};
        w.window.Picture1_Click();
        // In mode 1 the sum 4 beats XYold 0 and sets 2, then 5 beats 4 and sets 2 again, so the
        // run stops after a step and then steps one slot.
        moveTo(w.window, 2.0f, 2.0f);
        w.tick();
        moveTo(w.window, 3.0f, 2.0f);
        const int reached = w.tick();
        w.window.Picture1_KeyPress(u'-'); // lost by the restore
        w.window.Picture1_Click();

        EXPECT_EQ(0, w.window.nm);
        EXPECT_EQ(row.n, w.window.playback.n);
        EXPECT_EQ(row.m, w.window.playback.m);
        EXPECT_EQ(row.mm, w.window.playback.mm);
        const int first = w.tick();
        const int second = w.tick();
        if (row.firstMove) {
            EXPECT_EQ(*row.firstMove, move(reached, first)) << "restored n=" << row.n;
            EXPECT_EQ(row.laterMove, move(first, second)) << "restored n=" << row.n;
        } else {
            EXPECT_EQ(0, first);
            EXPECT_EQ(0, second);
            EXPECT_EQ(reached - 1, w.window.playback.l) << "the word-mark freezes the frame reached";
        }
    }
}

TEST(Click, TwoClicksBetweenTicksUndoEachOtherAndLoseTheCommandBetween)
{
    FakeWindow w;
    startAt(w, 6);
    moveTo(w.window, 1.0f, 1.0f);
    ASSERT_EQ(1, w.platform.interval);
    w.window.Picture1_Click();
    // Between the clicks, '.' sets 2, and the motion (sum 1, below XYold 2) sets -2. The restoring
    // click replaces both with the saved initial run.
    w.window.Picture1_KeyPress(u'.');
    moveTo(w.window, 0.5f, 0.5f);
    w.window.Picture1_Click();
    EXPECT_EQ(0, w.window.nm);
    EXPECT_EQ((PlaybackState {1, 5, 0, 0, 0, 23, 24}), w.window.playback);
    EXPECT_EQ(1, w.platform.interval);
    EXPECT_EQ(7, w.tick());
    EXPECT_EQ(8, w.tick());
}

TEST(Click, PendingCommandActsAgainAfterTheRestore)
{
    FakeWindow w;
    startAt(w, 5);
    w.window.playback.n = 2;
    ASSERT_EQ(6, w.tick());
    // The click saves this pending 3 before any tick acts on it, so the second click restores the
    // same 3 and it acts again.
    w.window.Picture1_KeyPress(u'+');
    w.window.Picture1_Click();
    EXPECT_EQ(8, w.tick()) << "3 starts forward with two frames";
    EXPECT_EQ(9, w.tick());
    w.window.Picture1_Click();
    EXPECT_EQ(11, w.tick()) << "the saved 3 acts a second time";
    EXPECT_EQ(12, w.tick());
}

TEST(Click, DuringTheFillTheRestoreStopsTheAnimation)
{
    FakeWindow w;
    // Injected at the third RunPendingEvents, before the start values exist, so n1 saves 0 and the
    // later click stops the run.
    w.platform.eventsAtRun[3] = {Event::click()};
    w.window.Form_Activate();
    EXPECT_EQ(2, w.tick());
    EXPECT_EQ(3, w.tick());
    w.window.Picture1_Click();
    EXPECT_EQ(0, w.window.playback.n) << "the saved command was never set";
    EXPECT_EQ(3, w.tick());
    EXPECT_EQ(3, w.tick());
}

TEST(Click, RunStartedByAKeyStopsAtTheFirstStepWithoutMoving)
{
    FakeWindow w;
    startAt(w, 4);
    w.window.Picture1_KeyPress(u'-');
    ASSERT_EQ(2, w.tick());
    // After '-' moved back two slots, from 4 to 2, the flags are those of a backward run (n 1, m
    // 1), and this click saves them.
    w.window.Picture1_Click();
    ASSERT_EQ(1, w.tick()) << "still running backward in mouse mode 1 until a motion";
    // Sum 2 against the XYold of 0 gives 2, which stops a backward run without moving. The next
    // motion, sum 3, gives 2 again and steps the stopped animation forward.
    moveTo(w.window, 1.0f, 1.0f);
    EXPECT_EQ(1, w.tick());
    moveTo(w.window, 1.0f, 2.0f);
    EXPECT_EQ(2, w.tick());
    w.window.Picture1_Click();
    EXPECT_EQ(1, w.tick()) << "the backward run goes on from the frame reached";
    EXPECT_EQ(24, w.tick());
}

// From the initial run showing slot 4: a click, then motion codes
// 2, 2, 2, 2, -2, -2 before the ticks, a tick without motion, the restoring
// click, and the run goes on.
TEST(Click, StepsByPointerMotionThenResumesTheRun)
{
    FakeWindow w;
    startAt(w, 4);
    w.window.Picture1_Click();
    // Sums 6, 7, 8, 9, 8, 7: the first stops the initial run after one step, the next three step
    // forward, and the last two step back. The motionless tick repeats slot 6.
    const float xs[] = {1, 2, 3, 4, 3, 2};
    std::vector<int> shown;
    for (float x : xs) {
        moveTo(w.window, x, 5.0f);
        shown.push_back(w.tick());
    }
    shown.push_back(w.tick());
    w.window.Picture1_Click();
    for (int i = 0; i < 3; ++i)
        shown.push_back(w.tick());
    EXPECT_EQ((std::vector<int> {5, 6, 7, 8, 7, 6, 6, 7, 8, 9}), shown);
}

TEST(MouseMove, ModeZeroSetsTheIntervalRoundedHalfToEven)
{
    // The trailing comments are 1 + x·y / 500, rounded half to even: 750 × 1 gives 2.5, which
    // rounds to 2, and 1250 × 1 gives 3.5, which rounds to 4.
    const struct {
        float x, y;
        std::int32_t interval;
    } table[] = {
        {0.0f, 13.8f, 1},
        {11.95f, 0.0f, 1},
        {14.955f, 14.925004f, 1},
        {249.9f, 1.0f, 1},  // 1.4998
        {250.0f, 1.0f, 2},  // 1.5
        {750.0f, 1.0f, 2},  // 2.5
        {1250.0f, 1.0f, 4}, // 3.5
        {-250.0f, 1.0f, 0}, // 0.5
        {-1250.0f, 1.0f, -2},
        // The exact product is just below 250 although its single-precision
        // rounding is 250: the value must be formed in double precision.
        {23.9883614f, 10.4217205f, 1},
    };
    for (const auto& row : table) {
        FakeWindow w;
        w.window.playback.n = 1;
        moveTo(w.window, row.x, row.y);
        EXPECT_EQ(row.interval, w.platform.interval) << row.x << " x " << row.y;
        EXPECT_EQ(1, w.window.playback.n);
        EXPECT_EQ(row.x + row.y, w.window.XYold);
    }
}

TEST(MouseMove, ModeOneSetsStepCommandsFromTheChangeOfXPlusY)
{
    // A sum at or above XYold gives 2, and one below it gives -2; the -3 set first shows that any
    // earlier code is overwritten.
    const struct {
        float previousX, previousY, x, y;
        std::int16_t code;
    } table[] = {
        {1, 1, 2, 1, 2},       // right
        {1, 1, 1, 2, 2},       // down
        {2, 1, 1, 1, -2},      // left
        {1, 2, 1, 1, -2},      // up
        {1, 3, 3, 1, 2},       // the same sum
        {5, 5, 4, 5.5f, -2},   // slanting, smaller sum
    };
    for (const auto& row : table) {
        FakeWindow w;
        w.window.playback.n = -3;
        moveTo(w.window, row.previousX, row.previousY);
        const std::int32_t interval = *w.platform.interval;
        w.window.Picture1_Click();
        moveTo(w.window, row.x, row.y);
        EXPECT_EQ(row.code, w.window.playback.n) << row.x << ", " << row.y;
        EXPECT_EQ(row.x + row.y, w.window.XYold);
        EXPECT_EQ(interval, w.platform.interval) << "mode 1 never sets the interval";
    }
}

TEST(MouseMove, FirstMotionEverInModeOneComparesWithZero)
{
    FakeWindow w;
    // XYold is still 0, and a sum of 0 is not below it, so the code is 2.
    w.window.Picture1_Click();
    moveTo(w.window, 0.0f, 0.0f);
    EXPECT_EQ(2, w.window.playback.n);
    EXPECT_FALSE(w.platform.interval.has_value());
}

TEST(MouseMove, LastOfSeveralMotionsBetweenTicksCounts)
{
    FakeWindow w;
    startAt(w, 10);
    w.window.Picture1_Click();
    // Each motion overwrites n, so only the last one (8.9, below 9) reaches the tick, as -2.
    moveTo(w.window, 1.0f, 1.0f);
    moveTo(w.window, 8.0f, 1.0f);
    moveTo(w.window, 7.9f, 1.0f);
    EXPECT_EQ(9, w.tick()) << "-2 from the initial run moves one back";
}

TEST(MouseMove, OverflowIsRaisedAndLeavesCommandIntervalAndSumAlone)
{
    const float huge = std::numeric_limits<float>::max();
    for (std::int16_t nm : {0, 1}) {
        FakeWindow w;
        w.window.playback.n = 1;
        w.window.nm = nm;
        w.window.XYold = 4.0f;
        // Both modes raise the fault before writing the command code, the sum or the interval.
        EXPECT_THROW(moveTo(w.window, huge, huge), FloatingPointFault) << "mode " << nm;
        EXPECT_EQ(1, w.window.playback.n) << "mode " << nm;
        EXPECT_EQ(4.0f, w.window.XYold) << "mode " << nm;
        EXPECT_FALSE(w.platform.interval.has_value()) << "mode " << nm;
    }
}

TEST(MouseMove, RefusedIntervalIsRaisedBeforeTheSumIsStored)
{
    FakeWindow w;
    w.window.XYold = 4.0f;
    // The interval is set before XYold, so a refused interval leaves the old sum in place.
    w.platform.failInterval = true;
    EXPECT_THROW(moveTo(w.window, 1.0f, 1.0f), PlatformError);
    EXPECT_EQ(4.0f, w.window.XYold);
}
