/*
 * Tests Timer1_Timer, the tick, directly on a PlaybackState and a full FrameTable, with no window.
 * A tick consumes the command code n, updates the run flags m and mm and the position l, and
 * assigns the picture of slot l + 1, or of slot 0 for the word-mark -3. A transition table gives,
 * for each code and each of four run states, the first and second moves and the flags reached. It
 * is checked at positions on both sides of the loop's wrap, together with the order of errors and
 * invariants under random codes.
 */
#include "FakePlatform.h"
#include "Playback.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>

namespace {

struct Flags {
    std::int16_t n, m, mm;
    bool operator==(const Flags&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Flags& f)
{
    return out << "n=" << f.n << " m=" << f.m << " mm=" << f.mm;
}

// A tick on a full frame table, without any window.
class Ticker {
public:
    Ticker()
    {
        // Fills every slot directly, so ticks run on a full table without Form_Activate.
        for (int i = 0; i < FrameTable::slotCount; ++i)
            frames.store(i, platform.holders[static_cast<std::size_t>(i)]);
    }

    void start(Flags flags, std::int16_t l)
    {
        // Fields in the order n, l, m, mm, hl, v1, v2, with the activation's start values 23 and
        // 24, so slot l + 1 counts as shown before the first tick.
        state = {flags.n, l, flags.m, flags.mm, 0, 23, 24};
    }

    int tick()
    {
        Timer1_Timer(state, frames, platform);
        return platform.shownHolder();
    }

    Flags flags() const { return {state.n, state.m, state.mm}; }

    FakePlatform platform;
    FrameTable frames;
    PlaybackState state;
};

// Slots moved from `from` to `to` on the 24-slot loop, as -11 to +12.
int move(int from, int to)
{
    int delta = ((to - from) % 24 + 24) % 24;
    return delta > 12 ? delta - 24 : delta;
}

struct Column {
    const char* name;
    Flags flags;
};

// Flags of the four states: the initial run has n 1 only, a forward run adds mm, a backward run
// adds m, and stopped is all zero.
constexpr std::array<Column, 4> columns {{
    {"initial run", {1, 0, 0}},
    {"forward run", {1, 0, 1}},
    {"backward run", {1, 1, 0}},
    {"stopped", {0, 0, 0}},
}};

struct Cell {
    int firstMove;
    int laterMove;
    Flags reached;
};

struct Row {
    std::optional<std::int16_t> code; // none: no new code since the last tick
    std::array<Cell, 4> cells;
};

constexpr Flags initialRun {1, 0, 0};
constexpr Flags forwardRun {1, 0, 1};
constexpr Flags backwardRun {1, 1, 0};
constexpr Flags stopped {0, 0, 0};

// For example, code 3 moves two slots from any state, then one per tick as a forward run, while 2
// moves one slot from the initial run or stopped, and none from a forward or backward run.
const std::array<Row, 6> transitions {{
    {std::nullopt, {{{+1, +1, initialRun}, {+1, +1, forwardRun}, {-1, -1, backwardRun}, {0, 0, stopped}}}},
    {3, {{{+2, +1, forwardRun}, {+2, +1, forwardRun}, {+2, +1, forwardRun}, {+2, +1, forwardRun}}}},
    {-1, {{{-2, -1, backwardRun}, {-2, -1, backwardRun}, {-2, -1, backwardRun}, {-2, -1, backwardRun}}}},
    {2, {{{+1, 0, stopped}, {0, 0, stopped}, {0, 0, stopped}, {+1, 0, stopped}}}},
    {-2, {{{-1, 0, stopped}, {0, 0, stopped}, {0, 0, stopped}, {-1, 0, stopped}}}},
    {1, {{{+1, +1, initialRun}, {+1, +1, forwardRun}, {-1, -1, backwardRun}, {+1, +1, initialRun}}}},
}};

std::string describe(const Row& row, const Column& column, int l)
{
    return std::string("code ") + (row.code ? std::to_string(*row.code) : "none") + " in " + column.name + " at l=" +
        std::to_string(l);
}

// Checks one cell: the first tick's move, the next tick's move, the state reached.
void expectCell(Ticker& t, const Row& row, const Cell& cell, int shownBefore, const std::string& what)
{
    if (row.code)
        t.state.n = *row.code;
    const int first = t.tick();
    const int second = t.tick();
    EXPECT_EQ(cell.firstMove, move(shownBefore, first)) << what;
    EXPECT_EQ(cell.laterMove, move(first, second)) << what;
    EXPECT_EQ(cell.reached, t.flags()) << what;
    // At least 1: movement never lands on slot 0, which only the word-mark shows.
    EXPECT_GE(first, 1) << what;
    EXPECT_GE(second, 1) << what;
}

}

TEST(Tick, TransitionTableFromEveryStateAtEveryPosition)
{
    for (const Row& row : transitions) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // 0 and 23 are the loop's ends, so forward moves from slot 24 and backward moves from
            // slot 1 wrap around.
            for (std::int16_t l : {0, 5, 22, 23}) {
                Ticker t;
                t.start(columns[c].flags, l);
                expectCell(t, row, row.cells[c], l + 1, describe(row, columns[c], l));
            }
        }
    }
}

TEST(Tick, WordMarkShowsSlotZeroAndHoldsEverything)
{
    for (const Column& column : columns) {
        Ticker t;
        t.start(column.flags, 9);
        t.state.n = -3;
        EXPECT_EQ(0, t.tick()) << column.name;
        EXPECT_EQ(0, t.tick()) << column.name;
        // The word-mark keeps l and the flags and leaves n at -3, so slot 0 repeats until a new
        // code arrives.
        EXPECT_EQ((Flags {-3, column.flags.m, column.flags.mm}), t.flags()) << column.name;
        EXPECT_EQ(9, t.state.l) << column.name;
    }
}

TEST(Tick, CodeAfterWordMarkActsAsInTheInterruptedState)
{
    for (const Row& row : transitions) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::int16_t l = 7;
            Ticker t;
            t.start(columns[c].flags, l);
            t.state.n = -3;
            ASSERT_EQ(0, t.tick());
            ASSERT_EQ(0, t.tick());
            const std::string what = describe(row, columns[c], l) + " after the word-mark";
            if (!row.code) {
                EXPECT_EQ(0, t.tick()) << what;
                continue;
            }
            // Moves are counted from slot l + 1, as if the word-mark had never come.
            expectCell(t, row, row.cells[c], l + 1, what);
        }
    }
}

TEST(Tick, WordMarkThenStartBackwardFromSlotFour)
{
    Ticker t;
    t.start(initialRun, 3); // slot 4 shown
    t.state.n = -3;
    EXPECT_EQ(0, t.tick());
    EXPECT_EQ(0, t.tick());
    // From the frozen l 3, -1 moves back two slots, from 4 to 2, then one per tick through 1 and
    // round to 24.
    t.state.n = -1;
    EXPECT_EQ(2, t.tick());
    EXPECT_EQ(1, t.tick());
    EXPECT_EQ(24, t.tick());
    EXPECT_EQ(23, t.tick());
}

TEST(Tick, WrapsAroundAtBothEnds)
{
    struct Case {
        Flags state;
        std::int16_t l;
        std::int16_t code;
        int slot;
    };
    const Case cases[] = {
        {forwardRun, 23, 3, 2},  // slot 24 shown, start forward
        {backwardRun, 0, -1, 23}, // slot 1 shown, start backward
        {stopped, 23, 2, 1},
        {stopped, 0, -2, 24},
    };
    for (const Case& c : cases) {
        Ticker t;
        t.start(c.state, c.l);
        t.state.n = c.code;
        EXPECT_EQ(c.slot, t.tick()) << "code " << c.code << " at l=" << c.l;
    }
}

TEST(Tick, StoppedAssignsTheSameSlotOnEveryTick)
{
    Ticker t;
    t.start(stopped, 12);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(13, t.tick());
    EXPECT_EQ(5, t.platform.pictureCalls());
}

// Random codes between ticks never break the invariants, and movement never
// reaches the word-mark's slot.
TEST(Tick, InvariantsHoldUnderRandomCommands)
{
    // 0 is left to the tick itself: set from outside during a run it would
    // leave the flags of the run behind.
    const std::int16_t codes[] = {1, 3, -1, 2, -2, -3};
    std::mt19937 random(20261212);
    Ticker t;
    t.start(initialRun, 0);
    for (int i = 0; i < 5000; ++i) {
        if (random() % 3 == 0)
            t.state.n = codes[random() % std::size(codes)];
        // Taken before the tick, since only a word-mark tick shows slot 0 instead of l + 1.
        const bool wordMark = t.state.n == -3;
        const int slot = t.tick();
        const auto& s = t.state;
        // Codes 3, -1, 2 and -2 are consumed into a run state, so after a tick n is only -3, 0 or
        // 1.
        ASSERT_TRUE(s.n == -3 || s.n == 0 || s.n == 1) << "tick " << i;
        ASSERT_TRUE(s.l >= 0 && s.l <= 23) << "tick " << i;
        ASSERT_TRUE((s.m == 0 || s.m == 1) && (s.mm == 0 || s.mm == 1) && !(s.m == 1 && s.mm == 1)) << "tick " << i;
        if (s.n == 0) {
            ASSERT_TRUE(s.m == 0 && s.mm == 0) << "tick " << i;
        }
        ASSERT_EQ(wordMark ? 0 : s.l + 1, slot) << "tick " << i;
    }
}

TEST(Tick, OutOfRangeSlotIsRaisedBeforeTheAssignmentAndKeepsTheMove)
{
    Ticker t;
    t.start(initialRun, 0);
    // With hl 1 the index becomes 26, outside 0 to 24. The tick has already moved l to 1 when the
    // check raises, and no picture is assigned.
    t.state.hl = 1; // slot 2 + 24
    EXPECT_THROW(t.tick(), IndexOutOfRange);
    EXPECT_EQ(0, t.platform.pictureCalls());
    EXPECT_EQ(1, t.state.l);
}

TEST(Tick, FailedAssignmentIsRaisedAndKeepsTheMove)
{
    Ticker t;
    t.start(stopped, 4);
    // From stopped at l 4, code 3 starts a forward run two slots on, to l 6, and both are kept
    // although the assignment fails.
    t.state.n = 3;
    t.platform.failPicture = true;
    EXPECT_THROW(t.tick(), PlatformError);
    EXPECT_EQ(forwardRun, t.flags());
    EXPECT_EQ(6, t.state.l);
}

// Before the first activation has stored the frame count a command cannot be
// applied (it would divide by zero): the tick moves nothing, keeps the code,
// and shows slot 1 as any tick before the start values does.
TEST(Tick, CommandBeforeTheFrameCountIsSetMovesNothing)
{
    for (std::int16_t code : {3, -1, 2, -2, 1}) {
        Ticker t;
        t.state = {};
        t.state.n = code;
        EXPECT_EQ(1, t.tick()) << "code " << code;
        EXPECT_EQ((PlaybackState {code, 0, 0, 0, 0, 0, 0}), t.state) << "code " << code;
    }
    Ticker t;
    t.state = {};
    // The word-mark needs no frame count, so it still shows slot 0.
    t.state.n = -3;
    EXPECT_EQ(0, t.tick());
}

TEST(FrameTable, SlotIndexTest)
{
    // 0 and 24 are the ends of the 25 slots; the rejected values probe both sides and the 16- and
    // 32-bit limits.
    for (std::int32_t index : {0, 24})
        EXPECT_NO_THROW(FrameTable::checkIndex(index)) << index;
    for (std::int32_t index : {25, -1, 32767, -32768, INT32_MIN, INT32_MAX})
        EXPECT_THROW(FrameTable::checkIndex(index), IndexOutOfRange) << index;
}
