#pragma once

#include <string>

class QScreen;

// The least screen depth the viewer is known to draw on. At 8 bits a pixel
// Qt has no paint engine for the window: it would stay black.
constexpr int leastScreenDepth = 15;

// The toolkit's start-up, made to fail with one line. From construction to
// finish() the toolkit's messages are held back; if it cannot open a display
// (Qt would abort with several lines), the program prints which display it
// tried and ends with status 1. Construct it before the application object,
// with the same arguments: that object takes its own options out of them.
// One at a time: Qt has one message handler.
class StartUp {
public:
    StartUp(int argc, char* argv[]);
    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;
    ~StartUp();

    // Why the viewer cannot draw on `screen`, or empty if it can. Ends the
    // holding back: on success the held messages go on as Qt would have
    // printed them; on failure they are dropped, the one line says it all.
    std::string finish(const QScreen* screen);
};
