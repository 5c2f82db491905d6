#include "Playback.h"

namespace {

std::int16_t remainder(int dividend, std::int16_t divisor)
{
    return static_cast<std::int16_t>(dividend % divisor);
}

}

void Timer1_Timer(PlaybackState& state, const FrameTable& frames, Platform& platform)
{
    auto& [n, l, m, mm, hl, v1, v2] = state;

    if (n == -3) {
        platform.Picture(frames[0]);
        return;
    }

    // Until the first activation has stored the frame count, a start, step or
    // stop command would take a remainder by zero: nothing moves yet, and the
    // activation's start values replace the command when it ends.
    if (v2 != 0) {
        if (n == -1) {
            l = remainder(l + v1, v2);
            mm = 0;
            m = 1;
            n = 1;
        }
        if (n == 3) {
            l = remainder(l + 1, v2);
            m = 0;
            mm = 1;
            n = 1;
        }
        if (n == -2) {
            l = remainder(((l + v1) + m) + mm, v2);
            mm = 0;
            m = 0;
            n = 0;
        }
        if (n == 2) {
            l = remainder(((l + 1) - m) - mm, v2);
            mm = 0;
            m = 0;
            n = 0;
        }
        if (n != 0 && m == 0)
            l = remainder(l + n, v2);
        if (m == 1)
            l = remainder(l + v1, v2);
    }

    const std::int32_t slot = (1 + l) + (hl * v2);
    platform.Picture(frames[slot]);
}
