#pragma once

#include "Processes.h"

#include <QImage>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

// An X window id; Xlib's own header is kept out, its macros clash with C++ names.
using WindowId = unsigned long;

// An Xvfb server of its own, with no window manager, and a connection to it
// that types, moves and clicks through XTest and reads windows' pixels.
class XSession {
public:
    // Starts the server on a free display number, its screen `depth` bits a
    // pixel. Throws std::runtime_error if no server can be started.
    explicit XSession(int depth = 24);
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    const std::string& displayName() const { return displayName_; }

    // The mapped window whose name is `title`, at the top level or in a
    // window manager's frame, or 0 after `timeout`.
    WindowId findWindow(const std::string& title, std::chrono::milliseconds timeout);

    // The first mapped top-level window, whatever its name, or 0 after `timeout`.
    WindowId findAnyWindow(std::chrono::milliseconds timeout);

    // The window's pixels in 32-bit RGB, as a QImage.
    QImage grab(WindowId window, int width, int height);
    QSize size(WindowId window);
    // Where the window is on the screen, and its size.
    QRect geometry(WindowId window);
    // What a client or a window manager does to an unmanaged window: asks the
    // server to give it this size.
    void resize(WindowId window, int width, int height);
    // Minimum and maximum size the window asks the window manager for.
    std::pair<QSize, QSize> sizeHints(WindowId window);

    void typeKey(const char* keysymName);
    // Holds down each key in turn, then lets them go in reverse order, as a
    // compositor's key binding like Super+Shift+M is typed.
    void typeChord(const std::vector<const char*>& keysymNames);
    void movePointer(int x, int y);
    // Where the pointer is on the screen.
    QPoint pointer();
    void pressButton(bool down);
    void click();
    // What another program (a pager, wmctrl) does to ask the window manager
    // for a state of the window, `stateName` being its atom, such as
    // "_NET_WM_STATE_FULLSCREEN".
    void askForState(WindowId window, const char* stateName);
    // What a window manager's close button does: ask the window to close.
    void sendDeleteWindow(WindowId window);

private:
    WindowId findWindowWhere(const std::function<bool(WindowId)>& wanted, std::chrono::milliseconds timeout);

    std::unique_ptr<ChildProcess> server_;
    std::string displayName_;
    _XDisplay* display_ = nullptr;
};
