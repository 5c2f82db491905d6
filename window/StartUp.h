#pragma once

#include <string>

class QScreen;

// The least screen depth the viewer is known to draw on. At 8 bits a pixel
// Qt has no paint engine for the window: it would stay black.
constexpr int leastScreenDepth = 15;

// The toolkit's start-up, made to fail with one line. From construction to
// finish() the toolkit's messages, and those of the Wayland client library,
// are held back; if no platform can be opened (Qt would abort with several
// lines), the program prints what its messages said went wrong: which
// display it tried, or which platform plugin is missing, and ends with status
// 1. So does a message that Qt is set to make fatal, in its own words, and,
// until this object goes, a thread of the toolkit that cannot start.
// Construct it before the application object. One at a time: Qt has one
// message handler.
class StartUp {
public:
    StartUp();
    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;
    ~StartUp();

    // Why the viewer cannot draw on `screen` (the primary screen, null if
    // the platform has none), or empty if it can. Ends the
    // holding back: on success the held messages go on as Qt would have
    // printed them; on failure they are dropped, the one line says it all.
    std::string finish(const QScreen* screen);
};
