/*
 * Tests Dranel's key-press and double-click handlers on a FakeWindow, whose FakePlatform logs
 * every platform call. Each case fills the window with recognisable values, runs one handler, then
 * compares a Snapshot of every member a handler can touch and the whole log. So a handler that
 * writes anything beyond the command code, or makes any call beyond one character conversion per
 * comparison, fails. A key only sets playback.n; the shown slot changes at the next tick, which
 * the ordering test checks.
 */
#include "FakePlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Compared as a whole, so a stray write to any of these members shows up.
struct Snapshot {
    PlaybackState playback;
    std::int16_t m1, mm1, n1, nm;
    float XYold;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Dranel& w)
{
    return {w.playback, w.m1, w.mm1, w.n1, w.nm, w.XYold};
}

// A window with every member holding something recognisable.
void fillMembers(Dranel& w, std::int16_t n)
{
    // Fields in the order n, l, m, mm, hl, v1, v2: the given code, position 11, the m flag set,
    // and the 23 and 24 that the start values also store.
    w.playback = {n, 11, 1, 0, 0, 23, 24};
    w.m1 = 1;
    w.mm1 = 0;
    w.n1 = -1;
    w.nm = 1;
    w.XYold = 7.25f;
}

// Counts only conversions, so any other platform call is left for the log-size check to catch.
int conversions(const std::vector<std::string>& log)
{
    return static_cast<int>(std::count_if(
        log.begin(), log.end(), [](const std::string& entry) { return entry.starts_with("CharFromCode"); }));
}

}

TEST(KeyPress, EachCommandCharacterSetsItsCodeWhateverCameBefore)
{
    // The seven command characters; ',' shares code 3 with '+', and '.' shares code 2 with '*'.
    // Each is tried after every code from -3 to 3 that an earlier command could have left.
    const struct {
        char16_t key;
        std::int16_t code;
    } table[] = {{u'-', -1}, {u'+', 3}, {u',', 3}, {u'/', -2}, {u'!', -3}, {u'*', 2}, {u'.', 2}};

    for (const auto& row : table) {
        for (std::int16_t before : {-3, -2, -1, 0, 1, 2, 3}) {
            FakeWindow w;
            fillMembers(w.window, before);
            Snapshot expected = snapshot(w.window);
            expected.playback.n = row.code;

            w.window.Picture1_KeyPress(static_cast<std::int16_t>(row.key));

            EXPECT_EQ(expected, snapshot(w.window)) << "key " << static_cast<char>(row.key) << " after n=" << before;
            // A matching key still costs seven conversions, so the comparisons are not cut short
            // at the first match.
            EXPECT_EQ(7, conversions(w.platform.log)) << "one conversion per comparison";
            EXPECT_EQ(7u, w.platform.log.size()) << "nothing but the conversions";
        }
    }
}

TEST(KeyPress, OtherCharactersChangeNothing)
{
    // Besides controls, digits and letters, codes above 0xFF: 0x012D has '-' as its low byte and
    // 0x2D00 has it as its high byte, and -1 is 0xFFFF. So matching must use the whole 16-bit
    // unit.
    const std::int16_t others[] = {13, 8, 32, 9, 0, 127, '0', '9', 'a', 'Z', '=', '_', '#', 0xE9,
        static_cast<std::int16_t>(0x20AC), static_cast<std::int16_t>(0xD800), static_cast<std::int16_t>(0xFF0E),
        -1, 0x2D00, 0x012D};
    for (std::int16_t code : others) {
        FakeWindow w;
        fillMembers(w.window, 1);
        const Snapshot before = snapshot(w.window);
        w.window.Picture1_KeyPress(code);
        EXPECT_EQ(before, snapshot(w.window)) << "code " << code;
        const std::string widened = "CharFromCode " + std::to_string(code);
        EXPECT_EQ(7, std::count(w.platform.log.begin(), w.platform.log.end(), widened)) << "code " << code;
    }
}

TEST(KeyPress, RefusedCodeIsRaisedBeforeAnythingIsStored)
{
    FakeWindow w;
    fillMembers(w.window, 0);
    const Snapshot before = snapshot(w.window);
    // The fake refuses 46, which is '.'. The very first conversion throws, so the log holds one
    // entry and no member has been written.
    w.platform.refusedCodes = {46};
    EXPECT_THROW(w.window.Picture1_KeyPress(46), PlatformError);
    EXPECT_EQ(before, snapshot(w.window));
    EXPECT_EQ(std::vector<std::string> {"CharFromCode 46"}, w.platform.log);
}

TEST(KeyPress, OnlyTheLastCommandBeforeATickActs)
{
    FakeWindow w;
    w.window.Form_Activate();
    ASSERT_EQ(2, w.tick());
    // Presses between ticks overwrite playback.n, so the tick sees only '.': code 2 steps once,
    // from slot 2 to 3, and slot 0 for '!' never appears.
    w.window.Picture1_KeyPress(u'!');
    w.window.Picture1_KeyPress(u'.');
    EXPECT_EQ(3, w.tick()) << "'.' alone: one step from the initial run, no word-mark";
    w.window.Picture1_KeyPress(u'.');
    w.window.Picture1_KeyPress(u'.');
    EXPECT_EQ(4, w.tick()) << "the same key twice acts once";
    EXPECT_EQ(4, w.tick());
    w.window.Picture1_KeyPress(u'.');
    // '/' sets -2, which steps the stopped animation one slot back, from 4 to 3.
    w.window.Picture1_KeyPress(u'/');
    EXPECT_EQ(3, w.tick()) << "'.' then '/' acts as '/' alone";
}

// Esc and a double-click run the end sequence: PreEndCall, then EndProgram,
// and nothing else; a failing PreEndCall is raised and the program goes on.
TEST(EndSequence, BothPathsCallPreEndCallThenEndProgram)
{
    const struct {
        const char* name;
        void (*run)(Dranel&);
    } paths[] = {
        {"Esc", [](Dranel& w) { w.Picture1_KeyPress(27); }},
        {"double-click", [](Dranel& w) { w.Picture1_DblClick(); }},
    };
    for (const auto& path : paths) {
        for (std::int16_t nm : {0, 1}) {
            FakeWindow w;
            fillMembers(w.window, -3);
            w.window.nm = nm;
            const Snapshot before = snapshot(w.window);
            EXPECT_THROW(path.run(w.window), ProgramEnded) << path.name;
            // No CharFromCode entry appears, so Esc is recognised before any conversion.
            EXPECT_EQ((std::vector<std::string> {"PreEndCall", "EndProgram"}), w.platform.log) << path.name;
            EXPECT_EQ(before, snapshot(w.window)) << path.name;
        }

        FakeWindow failing;
        fillMembers(failing.window, 1);
        const Snapshot before = snapshot(failing.window);
        failing.platform.failPreEndCall = true;
        EXPECT_THROW(path.run(failing.window), PlatformError) << path.name;
        EXPECT_EQ(std::vector<std::string> {"PreEndCall"}, failing.platform.log) << path.name;
        EXPECT_EQ(before, snapshot(failing.window)) << path.name;
    }
}

TEST(KeyPress, EverySixteenBitCodeActsOnlyAsItsCommandOrEsc)
{
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        // Units above 0x7FFF wrap to negative 16-bit values, the form in which the handler
        // receives them.
        const auto code = static_cast<std::int16_t>(unit);
        FakeWindow w;
        fillMembers(w.window, 0);
        std::int16_t expectedN = 0;
        switch (unit) {
        case '-': expectedN = -1; break;
        case '+': case ',': expectedN = 3; break;
        case '/': expectedN = -2; break;
        case '!': expectedN = -3; break;
        case '*': case '.': expectedN = 2; break;
        default: break;
        }
        if (unit == 27) {
            EXPECT_THROW(w.window.Picture1_KeyPress(code), ProgramEnded);
            continue;
        }
        w.window.Picture1_KeyPress(code);
        ASSERT_EQ(expectedN, w.window.playback.n) << "unit " << unit;
        // Every unit except 27 costs exactly seven conversions, so no other unit takes a different
        // path.
        ASSERT_EQ(7u, w.platform.log.size()) << "unit " << unit;
    }
}
