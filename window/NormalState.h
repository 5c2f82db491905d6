#pragma once

#include "StateRequests.h"

#include <QObject>
#include <QSize>
#include <QTimer>

#include <memory>

class ConfigureNotice;
class DeletedStateNotice;
class QWidget;
class QWindow;

// Keeps a fixed-size top-level window in its normal state and at its fixed
// size, whatever the window system or another client does to it, without
// ever fighting a window system that insists:
// - A maximized or full-screen state, asked for by anyone, is answered with
//   a request to leave it (StateRequests decides which, and how often).
//   A Wayland compositor is answered as soon as it configures the state,
//   before the toolkit acknowledges it: a request that comes after the
//   acknowledgement but before the window has drawn itself in that state is
//   judged against the state last drawn, and may be dropped or put the
//   window in a state no window can take.
// - In the normal state a size other than the fixed one (a client resizing
//   the window where no window manager enforces the size hints, a tile left
//   behind) is answered with one request for the fixed size; the same size
//   given again is accepted.
// - A Wayland compositor requires a maximized window to take exactly the size
//   it gives (a full-screen one may stay smaller), while the toolkit holds the
//   window to its size limits. So the limits are lifted before such a size is
//   applied, and only for it; they are set again once the compositor has
//   applied another state, as shrinking the window earlier would draw it at
//   a size the maximized state does not allow.
class NormalState : public QObject {
public:
    explicit NormalState(QWidget& window);
    NormalState(const NormalState&) = delete;
    NormalState& operator=(const NormalState&) = delete;
    ~NormalState() override;

    // Call once the window has its native window, after it was first shown.
    void watch();

    // A Wayland compositor is about to give the window `size` (its frame) in
    // `states`; the toolkit has not applied it yet.
    void aboutToConfigure(QSize size, Qt::WindowStates states);

    // How long the window waits for an answer to its request.
    static constexpr int answerWaitMs = 250;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void given(Qt::WindowStates states);
    void ask();
    void stateApplied(QWindow& native);
    void drawAgain();
    void resized(QSize size);
    void allowAnySize();
    void keepFixedSize();

    QWidget& window_;
    std::unique_ptr<ConfigureNotice> configureNotice_;
    std::unique_ptr<DeletedStateNotice> deletedStateNotice_;
    // The client area's size in the normal state, taken from the window's own limits.
    QSize fixedSize_;
    StateRequests requests_;
    // The states the window system gave last: on Wayland those of the last
    // configure, elsewhere those last applied.
    Qt::WindowStates given_;
    QTimer answerWait_;
    // Whether the last configure gave a state a window can take; drawing
    // waits for one.
    bool lastTakeable_ = true;
    // The size in the normal state that the window asked to leave.
    QSize refusedSize_;
};
