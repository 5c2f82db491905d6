#include "Dranel.h"

#include <cmath>
#include <limits>

namespace {

// Overflow and invalid operations leave a non-finite result behind, and the
// divisor is a non-zero constant, so the result tells every fault.
double checked(double value)
{
    if (!std::isfinite(value))
        throw FloatingPointFault("floating-point fault in the pointer arithmetic");
    return value;
}

float pointerSum(float X, float Y)
{
    const float sum = X + Y;
    checked(sum);
    return sum;
}

// To the nearest whole number, halves to even: the default rounding mode.
std::int32_t toWholeMilliseconds(double value)
{
    const double whole = std::nearbyint(value);
    if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max())
        throw FloatingPointFault("overflow converting the timer interval to a whole number");
    return static_cast<std::int32_t>(whole);
}

}

void Dranel::Form_Activate()
{
    ::Form_Activate(playback, frames, platform_);
}

void Dranel::Timer1_Timer()
{
    ::Timer1_Timer(playback, frames, platform_);
}

void Dranel::Picture1_Click()
{
    auto& [n, l, m, mm, hl, v1, v2] = playback;
    if (nm == 0) {
        n1 = n;
        mm1 = mm;
        m1 = m;
    }
    nm = static_cast<std::int16_t>((nm + 1) % 2);
    if (nm == 0) {
        n = n1;
        mm = mm1;
        m = m1;
    }
}

void Dranel::Picture1_DblClick()
{
    endSequence();
}

void Dranel::Picture1_KeyPress(const std::int16_t& KeyAscii)
{
    auto& n = playback.n;
    if (KeyAscii == 27)
        endSequence();

    // Each comparison converts the code afresh, and every test runs.
    if (platform_.CharFromCode(KeyAscii) == u"-")
        n = -1;
    {
        const bool plus = platform_.CharFromCode(KeyAscii) == u"+";
        const bool comma = platform_.CharFromCode(KeyAscii) == u",";
        if (plus || comma)
            n = 3;
    }
    if (platform_.CharFromCode(KeyAscii) == u"/")
        n = -2;
    if (platform_.CharFromCode(KeyAscii) == u"!")
        n = -3;
    {
        const bool star = platform_.CharFromCode(KeyAscii) == u"*";
        const bool dot = platform_.CharFromCode(KeyAscii) == u".";
        if (star || dot)
            n = 2;
    }
}

void Dranel::Picture1_MouseMove(const std::int16_t&, const std::int16_t&, const float& X, const float& Y)
{
    if (nm == 0) {
        // The product of two floats is exact in double precision.
        const double value = checked(static_cast<double>(X) * static_cast<double>(Y) / 500.0 + 1.0);
        platform_.Interval(toWholeMilliseconds(value));
    } else {
        playback.n = pointerSum(X, Y) < XYold ? -2 : 2;
    }
    XYold = pointerSum(X, Y);
}

void Dranel::endSequence()
{
    platform_.PreEndCall();
    platform_.EndProgram();
}
