#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The shortest interval Timer1 ticks at: one refresh period of the screen,
// rounded to the nearest millisecond, which keeps the ticks within 3 % of the
// refresh rate at the usual rates of 50 to 75 Hz. A screen that reports no
// usable rate counts as 60 Hz.
inline int refreshPeriodMs(double refreshRateHz)
{
    if (!(refreshRateHz >= 1.0))
        refreshRateHz = 60.0;
    return std::max(1, static_cast<int>(std::lround(1000.0 / refreshRateHz)));
}

// A requested interval at or below the floor, 0 and negative ones included,
// ticks once per refresh period: a faster tick would show pictures nobody sees.
inline int effectiveInterval(std::int32_t requestedMs, int floorMs)
{
    return std::max(requestedMs, static_cast<std::int32_t>(floorMs));
}
