#pragma once

#include <Qt>

#include <optional>

// The states in which the window system, not the window, chooses its size.
inline constexpr Qt::WindowStates sizedByTheWindowSystem = Qt::WindowMaximized | Qt::WindowFullScreen;

// Decides when a fixed-size window asks the window system to leave a
// maximized or full-screen state, judged by the window system's answers
// rather than by how many reports arrive:
// - A maximized or full-screen state is left one step at a time, full screen
//   first: a compositor that is asked to leave its maximized state while it
//   holds the window full-screen may configure a size no window can take.
// - A state given again in answer to the request is insisted on: the window
//   accepts it until the window system applies another.
// - No answer at all is asked again, at most `asksWithoutAnswer` times; then
//   the window accepts the state.
class StateRequests {
public:
    static constexpr int asksWithoutAnswer = 3;

    // The window system gave the window `states`, in answer to a request or not.
    // Whether the window is to ask for another state.
    bool given(Qt::WindowStates states);
    // The states to ask for now that the window is in `states`, or nothing:
    // there is nothing to leave, or the window asked often enough without an
    // answer and accepts the state.
    std::optional<Qt::WindowStates> toAsk(Qt::WindowStates states);
    // The request went to the window system.
    void asked();

private:
    // The maximized or full-screen state being left, and the one accepted.
    Qt::WindowStates leaving_;
    Qt::WindowStates accepted_;
    // Requests sent since the window system last applied a state.
    int unansweredAsks_ = 0;
    // Whether a request went out since `leaving_` was applied.
    bool asked_ = false;
};
