#pragma once

#include "FrameTable.h"
#include "Platform.h"

#include <cstdint>

// The members the tick works on. A member that was never set is 0, and 0 is
// also how the tick recognises that the first activation has not ended yet
// (the frame count `v2` is 24 once set).
struct PlaybackState {
    std::int16_t n = 0;  // command code
    std::int16_t l = 0;  // frame position: slot l + 1 is shown
    std::int16_t m = 0;  // 1 while running backward
    std::int16_t mm = 0; // 1 while running forward after a start-forward command
    std::int16_t hl = 0; // frame-set offset multiplier
    std::int16_t v1 = 0; // backward step
    std::int16_t v2 = 0; // frame count, the divisor of every remainder

    bool operator==(const PlaybackState&) const = default;
};

// One timer tick: applies the pending command code, moves the frame position
// and shows one slot of the frame table.
void Timer1_Timer(PlaybackState& state, const FrameTable& frames, Platform& platform);

// Fills the frame table from the 25 picture holders, letting pending events
// run after each slot, then stores the start values.
void Form_Activate(PlaybackState& state, FrameTable& frames, Platform& platform);
