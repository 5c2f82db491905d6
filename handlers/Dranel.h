#pragma once

#include "FrameTable.h"
#include "Platform.h"
#include "Playback.h"

#include <cstdint>

// The viewer window's members and its six handlers, free of any toolkit: the
// platform delivers events by calling the handlers, and the handlers reach
// the platform only through `Platform`.
class Dranel {
public:
    explicit Dranel(Platform& platform)
        : platform_(platform)
    {
    }

    void Form_Activate();
    void Timer1_Timer();
    void Picture1_Click();
    void Picture1_DblClick();
    void Picture1_KeyPress(const std::int16_t& KeyAscii);
    void Picture1_MouseMove(const std::int16_t& Button, const std::int16_t& Shift, const float& X, const float& Y);

    PlaybackState playback; // n, l, m, mm, hl, v1, v2
    std::int16_t m1 = 0;
    std::int16_t mm1 = 0;
    std::int16_t n1 = 0;
    std::int16_t nm = 0; // mouse mode: 0 sets the timer interval, 1 steps frames
    float XYold = 0.0f;  // X + Y at the previous pointer-motion event
    FrameTable frames;

private:
    void endSequence();

    Platform& platform_;
};
