#pragma once

#include <QObject>
#include <QSize>

#include <memory>

class ConfigureNotice;
class QWidget;
class QWindow;

// Keeps a fixed-size top-level window in its normal state and at its fixed
// size, whatever the window system or another client does to it, without
// ever fighting a window system that insists:
// - A maximized or full-screen state, asked for by anyone, is answered with
//   one request for the normal state. If the window system answers that
//   request with the same state again, the window accepts it and its size.
// - In the normal state a size other than the fixed one (a client resizing
//   the window where no window manager enforces the size hints, a tile left
//   behind) is answered with one request for the fixed size; the same size
//   given again is accepted.
// - A Wayland compositor requires a maximized window to take exactly the size
//   it gives (a full-screen one may stay smaller), while the toolkit holds the
//   window to its size limits. So the limits are lifted before such a size is
//   applied, and only then: compositors that honour them never see them go.
class NormalState : public QObject {
public:
    explicit NormalState(QWidget& window);
    NormalState(const NormalState&) = delete;
    NormalState& operator=(const NormalState&) = delete;
    ~NormalState() override;

    // Call once the window has its native window, after it was first shown.
    void watch();

    // The window system is about to give the window `size` (its frame), in
    // the maximized state or another.
    void aboutToConfigure(QSize size, bool maximized);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateApplied(QWindow& native);
    void resized(QSize size);
    void allowAnySize();
    void keepFixedSize();

    QWidget& window_;
    std::unique_ptr<ConfigureNotice> notice_;
    // The client area's size in the normal state, taken from the window's own limits.
    QSize fixedSize_;
    // The maximized or full-screen state the window asked to leave, until the
    // window system answers; the one it insisted on after that.
    Qt::WindowStates asked_;
    Qt::WindowStates accepted_;
    // The size in the normal state that the window asked to leave.
    QSize refusedSize_;
};
