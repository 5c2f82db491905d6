/*
 * Decides whether to ask the window system to leave states it sized the window into: given()
 * records each report, asked() counts requests sent, toAsk() yields the states to request, and a
 * state repeated after a request, or left unanswered asksWithoutAnswer times, is accepted.
 */
#include "StateRequests.h"

bool StateRequests::given(Qt::WindowStates states)
{
    const Qt::WindowStates sized = states & sizedByTheWindowSystem;
    unansweredAsks_ = 0;
    if (!sized) {
        leaving_ = accepted_ = {};
        asked_ = false;
        return false;
    }
    if (sized == accepted_)
        return false;
    if (asked_ && sized == leaving_) {
        // The answer to the request: the window system insists.
        accepted_ = sized;
        leaving_ = {};
        asked_ = false;
        return false;
    }
    // A different sized state starts a fresh round of asking.
    if (sized != leaving_)
        asked_ = false;
    leaving_ = sized;
    accepted_ = {};
    return true;
}

void StateRequests::asked()
{
    asked_ = true;
    ++unansweredAsks_;
}

std::optional<Qt::WindowStates> StateRequests::toAsk(Qt::WindowStates states)
{
    if (!leaving_ || !(states & leaving_))
        return std::nullopt;
    if (unansweredAsks_ >= asksWithoutAnswer) {
        accepted_ = leaving_;
        leaving_ = {};
        asked_ = false;
        return std::nullopt;
    }
    // Full screen is dropped first when present, otherwise maximized, one state per request.
    return states & ~(states.testFlag(Qt::WindowFullScreen) ? Qt::WindowFullScreen : Qt::WindowMaximized);
}
