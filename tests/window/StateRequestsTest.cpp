#include "StateRequests.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr Qt::WindowStates normal = Qt::WindowNoState;
constexpr Qt::WindowStates maximized = Qt::WindowMaximized;
constexpr Qt::WindowStates fullScreen = Qt::WindowFullScreen;
constexpr Qt::WindowStates both = Qt::WindowMaximized | Qt::WindowFullScreen;

// One thing the window system does: give the window a state, or let the
// time for an answer pass; and what the window is to ask for then.
struct Step {
    enum { Gives, Silent } what;
    Qt::WindowStates states; // given, or the window's states while it waits
    std::optional<Qt::WindowStates> asks;
};

Step gives(Qt::WindowStates states, std::optional<Qt::WindowStates> asks = std::nullopt)
{
    return { Step::Gives, states, asks };
}

Step silent(Qt::WindowStates states, std::optional<Qt::WindowStates> asks = std::nullopt)
{
    return { Step::Silent, states, asks };
}

struct Story {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Story& story, std::ostream* out)
{
    *out << story.name;
}

const Story stories[] = {
    { "MaximizedAnsweredWithNormal", { gives(maximized, normal), gives(normal) } },
    { "FullScreenAnsweredWithNormal", { gives(fullScreen | Qt::WindowActive, Qt::WindowActive), gives(normal) } },
    // Left one state at a time: full screen first, whatever came first.
    { "BothLeftFullScreenFirst", { gives(both, maximized), gives(maximized, normal), gives(normal) } },
    // The same state given again in answer is insisted on: no loop.
    { "InsistingAccepted", { gives(maximized, normal), gives(maximized), gives(maximized), silent(maximized) } },
    { "InsistedStateHeldAcrossActivation",
        { gives(fullScreen, normal), gives(fullScreen), gives(fullScreen | Qt::WindowActive) } },
    // No answer at all is asked again, a bounded number of times.
    { "NoAnswerAskedAgainThenAccepted",
        { gives(fullScreen, normal), silent(fullScreen, normal), silent(fullScreen, normal), silent(fullScreen),
            silent(fullScreen) } },
    { "AnswerAfterAskingAgain", { gives(fullScreen, normal), silent(fullScreen, normal), gives(normal) } },
    // Once normal again, the same state later is a new request, not insisting.
    { "SameStateAgainAfterNormal", { gives(fullScreen, normal), gives(normal), gives(fullScreen, normal), gives(normal) } },
    { "InsistedStateForgottenOnceNormal",
        { gives(maximized, normal), gives(maximized), gives(normal), gives(maximized, normal) } },
    { "OtherStateIsANewRequest", { gives(maximized, normal), gives(fullScreen, normal), gives(fullScreen) } },
    { "NormalNeedsNothing", { gives(normal), gives(Qt::WindowActive), silent(normal) } },
};

class StateRequestsStory : public testing::TestWithParam<Story> { };

}

TEST_P(StateRequestsStory, AsksWhatTheWindowSystemsAnswersCallFor)
{
    StateRequests requests;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        std::optional<Qt::WindowStates> asked;
        if (step.what == Step::Silent || requests.given(step.states))
            asked = requests.toAsk(step.states);
        EXPECT_EQ(step.asks.has_value(), asked.has_value()) << "step " << index;
        if (step.asks && asked) {
            EXPECT_EQ(step.asks->toInt(), asked->toInt()) << "step " << index;
        }
        // The window asks where it is to; a request is no answer.
        if (asked)
            requests.asked();
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Stories, StateRequestsStory, testing::ValuesIn(stories),
    [](const testing::TestParamInfo<Story>& info) { return std::string(info.param.name); });
