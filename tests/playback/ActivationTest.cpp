/*
 * Tests Form_Activate, which fills Dranel's 25-slot frame table from the platform's holders and
 * only then stores the playback start values. Each pass looks up a holder, stores its picture and
 * runs pending events, so eventsAtRun can inject ticks, keys, clicks, a nested activation or an
 * end request into a half-filled table. The tests check what those events see, that the later
 * start values override commands given during the fill, and that a second activation swaps
 * references while keeping the frame position.
 */
#include "FakePlatform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

int runPendingEventsIn(const std::vector<std::string>& log)
{
    return static_cast<int>(std::count(log.begin(), log.end(), "RunPendingEvents"));
}

void expectStartValues(const PlaybackState& s)
{
    EXPECT_EQ(1, s.n);
    EXPECT_EQ(0, s.hl);
    EXPECT_EQ(23, s.v1);
    EXPECT_EQ(24, s.v2);
}

}

TEST(Activation, FillsEverySlotWithTheHoldersVeryPicture)
{
    FakeWindow w;
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(nullptr, w.window.frames[i]) << "slot " << i << " before the first run";

    w.window.Form_Activate();

    for (int i = 0; i < 25; ++i) {
        const auto& holder = w.platform.holders[static_cast<std::size_t>(i)];
        EXPECT_EQ(holder.get(), w.window.frames[i].get()) << "slot " << i;
        // A use count of two means the slot shares the holder's own object.
        EXPECT_EQ(2, holder.use_count()) << "slot " << i << ": the holder and the slot";
    }
    expectStartValues(w.window.playback);
}

TEST(Activation, EachPassLooksUpStoresThenRunsEventsAndStartValuesComeLast)
{
    FakeWindow w;
    // A tick inside the 25th call still finds the command code unset.
    w.platform.eventsAtRun[25] = {Event::tick()};
    w.window.Form_Activate();

    std::vector<std::string> expected;
    for (int i = 0; i < 25; ++i) {
        expected.push_back("Image1 " + std::to_string(i));
        expected.push_back("RunPendingEvents");
        // The one Picture entry comes from the tick injected at the 25th run, which shows slot 1
        // while n is still unset. So the start values are stored only after all passes.
        if (i == 24)
            expected.push_back("Picture 1");
    }
    EXPECT_EQ(expected, w.platform.log);
    expectStartValues(w.window.playback);
    EXPECT_EQ(2, w.tick()) << "the first tick after the fill";
}

TEST(Activation, FirstTicksAfterStartLoopOverSlotsOneToTwentyFour)
{
    FakeWindow w;
    w.window.Form_Activate();
    std::vector<int> shown;
    // Two turns of the loop: slots 2 to 24, then 1 and 2 again, and never slot 0, which only the
    // word-mark shows.
    for (int i = 0; i < 48; ++i)
        shown.push_back(w.tick());
    EXPECT_EQ(2, shown[0]);
    EXPECT_EQ(24, shown[22]);
    EXPECT_EQ(1, shown[23]);
    EXPECT_EQ(2, shown[24]);
    EXPECT_EQ(shown.end(), std::find(shown.begin(), shown.end(), 0));
}

TEST(Activation, TicksDuringTheFirstFillShowSlotOneAndChangeNothing)
{
    FakeWindow w;
    // Run 1 follows the pass that stored slot 0, so its tick finds slot 1 empty; run 2 follows the
    // pass that filled slot 1.
    w.platform.eventsAtRun[1] = {Event::tick()};
    w.platform.eventsAtRun[2] = {Event::tick()};
    w.window.Form_Activate();

    const std::vector<std::string> ticks {"Picture -1", "Picture 1"};
    std::vector<std::string> pictures;
    std::copy_if(w.platform.log.begin(), w.platform.log.end(), std::back_inserter(pictures),
        [](const std::string& entry) { return entry.starts_with("Picture"); });
    EXPECT_EQ(ticks, pictures) << "the first pass's tick finds slot 1 still empty";
    EXPECT_EQ(0, w.window.playback.l);
    EXPECT_EQ(2, w.tick());
}

TEST(Activation, WordMarkKeyDuringTheFillShowsSlotZeroAtTheNextTick)
{
    FakeWindow w;
    // The '!' makes the mid-fill tick show slot 0. The start values stored afterwards put 1 back
    // into n.
    w.platform.eventsAtRun[3] = {Event::key(u'!'), Event::tick()};
    w.window.Form_Activate();
    EXPECT_NE(w.platform.log.end(), std::find(w.platform.log.begin(), w.platform.log.end(), "Picture 0"));
    EXPECT_EQ(2, w.tick()) << "the start values replace the word-mark";
}

TEST(Activation, CommandDuringTheFillWithNoTickAfterItIsReplacedByRun)
{
    for (char16_t key : {u'.', u'-', u'/', u'!', u','}) {
        FakeWindow w;
        // Nothing acts on the key's code before the start values overwrite it with 1.
        w.platform.eventsAtRun[10] = {Event::key(key)};
        w.window.Form_Activate();
        EXPECT_EQ(1, w.window.playback.n) << "key " << static_cast<char>(key);
        EXPECT_EQ(2, w.tick()) << "key " << static_cast<char>(key);
    }
}

// A start, step or stop command found by a tick before the fill ends does
// not move the animation (and cannot divide by zero).
TEST(Activation, CommandFoundByATickDuringTheFirstFillMovesNothing)
{
    for (char16_t key : {u'-', u'+', u',', u'/', u'*', u'.'}) {
        FakeWindow w;
        w.platform.eventsAtRun[5] = {Event::key(key), Event::tick(), Event::tick()};
        w.window.Form_Activate();
        const std::vector<std::string>& log = w.platform.log;
        EXPECT_EQ(2, std::count(log.begin(), log.end(), "Picture 1")) << "key " << static_cast<char>(key);
        EXPECT_EQ(0, w.window.playback.l) << "key " << static_cast<char>(key);
        EXPECT_EQ(2, w.tick()) << "key " << static_cast<char>(key);
    }
    FakeWindow w;
    // The click and motion set code 2 (sum 7 against XYold 0), which moves nothing during the fill
    // either.
    w.platform.eventsAtRun[5] = {Event::click(), Event::move(3, 4), Event::tick()};
    w.window.Form_Activate();
    EXPECT_EQ(0, w.window.playback.l);
    EXPECT_EQ(2, w.tick());
}

TEST(Activation, SecondRunKeepsOneReferencePerSlotAndTheFramePosition)
{
    FakeWindow w;
    w.window.Form_Activate();
    // Each slot's old reference is released when it is replaced, and pending events run once per
    // pass again.
    w.window.Form_Activate();
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(2, w.platform.holders[static_cast<std::size_t>(i)].use_count()) << "slot " << i;
    EXPECT_EQ(50, runPendingEventsIn(w.platform.log));
}

TEST(Activation, SecondRunRestartsAStoppedAnimationForwardFromWhereItStood)
{
    FakeWindow w;
    w.window.Form_Activate();
    for (int i = 0; i < 6; ++i)
        w.tick();
    // Six ticks showed slots 2 to 7; code 2 steps to 8 and stops, leaving l at 7.
    w.window.playback.n = 2; // stop, from the initial run: one more frame
    ASSERT_EQ(8, w.tick());
    ASSERT_EQ(8, w.tick());
    w.window.nm = 1;
    w.window.n1 = 5;
    w.window.m1 = 6;
    w.window.mm1 = 7;
    w.window.XYold = 3.5f;

    w.window.Form_Activate();

    // Activation keeps l, clears m and mm, and leaves the mouse members alone; n is 1 again, so
    // the run resumes from slot 8.
    EXPECT_EQ(7, w.window.playback.l);
    EXPECT_EQ(0, w.window.playback.m);
    EXPECT_EQ(0, w.window.playback.mm);
    EXPECT_EQ(1, w.window.nm);
    EXPECT_EQ(5, w.window.n1);
    EXPECT_EQ(6, w.window.m1);
    EXPECT_EQ(7, w.window.mm1);
    EXPECT_EQ(3.5f, w.window.XYold);
    EXPECT_EQ(9, w.tick());
    EXPECT_EQ(10, w.tick());
}

TEST(Activation, SecondRunKeepsABackwardRunGoingBackward)
{
    FakeWindow w;
    w.window.Form_Activate();
    w.window.playback.n = -1;
    // -1 moves back two slots, from 1 to 23. The word-mark then freezes l at 22, and m stays 1, so
    // after reactivation n 1 still runs backward.
    ASSERT_EQ(23, w.tick());
    w.window.playback.n = -3;
    ASSERT_EQ(0, w.tick());
    w.window.Form_Activate();
    EXPECT_EQ(22, w.tick()) << "one frame back from the last frame before the word-mark";
}

TEST(Activation, NestedActivationFillsTheTableAndStoresTheStartValues)
{
    FakeWindow w;
    // The nested activation fills all 25 slots inside the third outer pass, and the outer fill
    // then goes on: 3 + 25 + 22 = 50 event runs.
    w.platform.eventsAtRun[3] = {Event::activate()};
    w.window.Form_Activate();
    EXPECT_EQ(50, runPendingEventsIn(w.platform.log));
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(2, w.platform.holders[static_cast<std::size_t>(i)].use_count()) << "slot " << i;
    expectStartValues(w.window.playback);
}

TEST(Activation, FailureIsRaisedKeepsEarlierSlotsAndStoresNoStartValue)
{
    struct Case {
        const char* what;
        bool lookup;
    };
    for (const Case c : {Case {"holder lookup", true}, Case {"picture read", false}}) {
        FakeWindow w;
        (c.lookup ? w.platform.failLookupOf : w.platform.failPictureOf) = 5;
        EXPECT_THROW(w.window.Form_Activate(), PlatformError) << c.what;
        for (int i = 0; i < 5; ++i)
            EXPECT_NE(nullptr, w.window.frames[i]) << c.what << ", slot " << i;
        for (int i = 5; i < 25; ++i)
            EXPECT_EQ(nullptr, w.window.frames[i]) << c.what << ", slot " << i;
        // Slots 0 to 4 keep their pictures, and the failing pass releases whatever it took, so
        // later holders stay at one reference.
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(i < 5 ? 2 : 1, w.platform.holders[static_cast<std::size_t>(i)].use_count())
                << c.what << ": the failed pass let its references go, slot " << i;
        EXPECT_EQ(PlaybackState {}, w.window.playback) << c.what;
        EXPECT_EQ(5, runPendingEventsIn(w.platform.log)) << c.what;
    }
}

TEST(Activation, EscOrDoubleClickDuringTheFillEndsTheProgramThere)
{
    for (const Event& event : {Event::key(27), Event::dblClick()}) {
        FakeWindow w;
        // Run 4 follows the pass that stored slot 3, so the end comes before slot 4, the injected
        // tick and the start values.
        w.platform.eventsAtRun[4] = {event, Event::tick()};
        EXPECT_THROW(w.window.Form_Activate(), ProgramEnded);
        EXPECT_EQ("EndProgram", w.platform.log.back());
        EXPECT_EQ("PreEndCall", w.platform.log[w.platform.log.size() - 2]);
        EXPECT_EQ(nullptr, w.window.frames[4]);
        EXPECT_EQ(0, w.window.playback.n);
    }
}
