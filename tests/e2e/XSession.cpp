/*
 * Starts an Xvfb server at a chosen colour depth, learns its display number through a pipe,
 * connects to it with Xlib and then acts as the test's user and observer on that display. Window
 * lookups walk the window tree and poll until a predicate matches or time runs out, and readers
 * turn X replies into Qt types. Input goes through the XTest extension, and window-manager
 * requests go out as client messages. Each method that sends input or a request calls XSync before
 * returning, so the server has handled it by the time the test looks again. Every method uses the
 * connection the constructor opens and the destructor closes.
 */
#include "XSession.h"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// The display number Xvfb writes once it accepts connections.
std::string readDisplayNumber(int fd, std::chrono::milliseconds timeout)
{
    // Reads until a newline arrives, since the number can come in several pieces; for "1\n" it
    // returns "1" once the newline is stripped.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (number.empty() || number.back() != '\n') {
        // The time still left is worked out again on each pass, so several short reads together
        // never wait longer than `timeout`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { fd, POLLIN, 0 };
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("Xvfb did not report its display within " + std::to_string(timeout.count()) + " ms");
        char buffer[16];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A read of zero means every write end of the pipe is closed, which after the parent's own
        // close means Xvfb has exited.
        if (got <= 0)
            throw std::runtime_error("Xvfb ended before reporting its display (is the xvfb package installed?)");
        number.append(buffer, static_cast<std::size_t>(got));
    }
    number.pop_back();
    return number;
}

// The window's name as a window manager shows it: the UTF-8 one where the
// client gives one (some give no other), else the plain one.
std::string windowName(Display* display, Window window)
{
    std::string name;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* value = nullptr;
    // Only an 8-bit reply is taken as text; any other type or format leaves `name` empty so the
    // plain name is tried.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
            XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &left, &value)
            == Success
        && value != nullptr && format == 8)
        name.assign(reinterpret_cast<const char*>(value), items);
    if (value != nullptr)
        XFree(value);
    char* plain = nullptr;
    // An empty UTF-8 name also falls back to WM_NAME.
    if (name.empty() && XFetchName(display, window, &plain) && plain != nullptr) {
        name = plain;
        XFree(plain);
    }
    return name;
}

// The key that types `keysymName`; throws if none does.
KeyCode keyTyping(Display* display, const char* keysymName)
{
    const KeySym symbol = XStringToKeysym(keysymName);
    // A code of 0 covers both an unknown keysym name and a keysym no key on the current keymap
    // produces.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0)
        throw std::runtime_error(std::string("no key types ") + keysymName);
    return code;
}

}

XSession::XSession(int depth)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("cannot make a pipe for Xvfb");
    try {
        // Xvfb is told to write its display number to the pipe's write end, which is also handed
        // to ChildProcess with the arguments.
        server_ = std::make_unique<ChildProcess>("Xvfb",
            std::vector<std::string> { "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                "1280x1024x" + std::to_string(depth), "-nolisten", "tcp" },
            std::vector<std::string> {}, pipeFds[1]);
        // The parent closes its own write end so that, if Xvfb dies, the read in readDisplayNumber
        // sees end of file instead of waiting for the timeout.
        close(pipeFds[1]);
        displayName_ = ":" + readDisplayNumber(pipeFds[0], std::chrono::seconds(10));
        close(pipeFds[0]);
    } catch (...) {
        close(pipeFds[0]);
        throw;
    }
    display_ = XOpenDisplay(displayName_.c_str());
    if (display_ == nullptr)
        throw std::runtime_error("cannot connect to Xvfb on " + displayName_);
    // A window that has gone with its client makes the requests on it fail
    // and return nothing, which the tests report; Xlib's own handler would
    // end the whole test process instead.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int event, error, major, minor;
    // The input methods below all rely on XTest, so a server without it is refused here rather
    // than at the first keystroke.
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        throw std::runtime_error("Xvfb on " + displayName_ + " has no XTest extension");
}

XSession::~XSession()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

WindowId XSession::findWindow(const std::string& title, std::chrono::milliseconds timeout)
{
    // `title` is captured by reference, which holds because findWindowWhere uses the predicate
    // only before it returns.
    return findWindowWhere([this, &title](WindowId window) { return windowName(display_, window) == title; }, timeout);
}

WindowId XSession::findAnyWindow(std::chrono::milliseconds timeout)
{
    // Matches the first viewable window found, which is a direct child of the root whenever one is
    // viewable.
    return findWindowWhere([](WindowId) { return true; }, timeout);
}

namespace {

// The first viewable window under `parent`, at any depth (a window manager
// puts each client's window into a frame of its own), that is `wanted`.
Window findUnder(Display* display, Window parent, const std::function<bool(WindowId)>& wanted)
{
    Window root = 0, itsParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed query, as for a window already destroyed, counts as no match.
    if (!XQueryTree(display, parent, &root, &itsParent, &children, &count))
        return 0;
    Window found = 0;
    // Depth-first: a child is tested before its own subtree, and an unmapped or unviewable child
    // is skipped together with all its descendants.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        found = wanted(children[i]) ? children[i] : findUnder(display, children[i], wanted);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

}

WindowId XSession::findWindowWhere(const std::function<bool(WindowId)>& wanted, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A do-while so that even a zero timeout makes one full search; between searches it sleeps 20
    // ms, and 0 means nothing matched in time.
    do {
        if (const Window found = findUnder(display_, DefaultRootWindow(display_), wanted))
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

QImage XSession::grab(WindowId window, int width, int height)
{
    // A failed image request, such as for a vanished window, gives a null QImage.
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    QImage result(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Each channel is masked and shifted into 0..255; with a red mask of 0xff0000 a pixel
            // 0x123456 gives red 0x12, green 0x34 and blue 0x56.
            line[x] = qRgb(static_cast<int>((pixel & image->red_mask) >> 16), static_cast<int>((pixel & image->green_mask) >> 8),
                static_cast<int>(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return result;
}

QSize XSession::size(WindowId window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes))
        return {};
    return QSize(attributes.width, attributes.height);
}

QRect XSession::geometry(WindowId window)
{
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0, y = 0;
    // The window's origin is translated into root coordinates, so with a window-manager frame the
    // position is that of the client area on screen.
    if (!XGetWindowAttributes(display_, window, &attributes)
        || !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
        return {};
    return QRect(x, y, attributes.width, attributes.height);
}

void XSession::resize(WindowId window, int width, int height)
{
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Without the sync the resize could still sit in Xlib's output buffer when the test reads the
    // size back.
    XSync(display_, False);
}

std::pair<QSize, QSize> XSession::sizeHints(WindowId window)
{
    // Zeroed first so that, when the window has no WM_NORMAL_HINTS, `flags` is 0 and both sizes
    // come back as empty QSize values.
    XSizeHints hints {};
    long supplied = 0;
    XGetWMNormalHints(display_, window, &hints, &supplied);
    QSize minimum, maximum;
    // A bound the client did not set stays an empty QSize, which callers can tell apart from a
    // real size.
    if (hints.flags & PMinSize)
        minimum = QSize(hints.min_width, hints.min_height);
    if (hints.flags & PMaxSize)
        maximum = QSize(hints.max_width, hints.max_height);
    return { minimum, maximum };
}

void XSession::typeKey(const char* keysymName)
{
    const KeySym symbol = XStringToKeysym(keysymName);
    const KeyCode code = keyTyping(display_, keysymName);
    // Characters on a key's second level, like "!", need Shift held.
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != symbol;
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XSync(display_, False);
}

void XSession::typeChord(const std::vector<const char*>& keysymNames)
{
    // All names are resolved before any key goes down, so an unknown name throws without leaving
    // keys held.
    std::vector<KeyCode> codes;
    for (const char* name : keysymNames)
        codes.push_back(keyTyping(display_, name));
    for (const KeyCode code : codes)
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    // Keys are released in reverse order, e.g. Control, Shift, T down then T, Shift, Control up.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display_, *code, False, CurrentTime);
    XSync(display_, False);
}

void XSession::movePointer(int x, int y)
{
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

QPoint XSession::pointer()
{
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    // Only the root-relative position is returned; the other outputs are ignored.
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons);
    return QPoint(rootX, rootY);
}

void XSession::pressButton(bool down)
{
    // Button 1 is the primary button.
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
}

void XSession::click()
{
    pressButton(true);
    // Pressing and releasing without moving gives a click wherever the pointer already is.
    pressButton(false);
}

void XSession::askForState(WindowId window, const char* stateName)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display_, stateName, False));
    event.xclient.data.l[3] = 2; // from a pager or another program, as wmctrl sends it
    // Sent to the root with the substructure masks so the window manager, not the client, receives
    // the request; `l[2]` stays 0 because only one state is asked for.
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
}

void XSession::sendDeleteWindow(WindowId window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Sent straight to the window with no event mask, so it reaches the client that created the
    // window, which decides itself whether to close.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}
