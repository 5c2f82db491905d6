#pragma once

#include <QObject>
#include <QSize>

class QWidget;

// Keeps a fixed-size top-level window in its normal state. Some window
// systems let any window be maximized (a Wayland compositor, through the
// title bar the toolkit draws there) and then require it to take exactly the
// size they give; a window that kept its fixed size would be cut off by the
// compositor. So while such a change is asked for, the window may take any
// size; once the window system has applied it, the window asks to be normal
// again, and back in the normal state it takes its fixed size again.
class NormalState : public QObject {
public:
    explicit NormalState(QWidget& window);

    // Call once the window has its native window, after it was first shown.
    void watch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void allowAnySize();

    QWidget& window_;
    // The window's own limits while it may take any size; empty otherwise.
    QSize minimum_;
    QSize maximum_;
};
