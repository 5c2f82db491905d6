#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// An opaque picture object; the platform decides what it holds. Pictures are
// shared by counted reference: the frame table refers to the holders' very
// objects and never copies them.
class PictureObject {
public:
    virtual ~PictureObject() = default;
};

using PictureRef = std::shared_ptr<const PictureObject>;

// A failed platform operation, raised to the platform's event dispatch.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A frame-table index outside 0 to 24.
class IndexOutOfRange : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Invalid operation, division by zero or overflow in the pointer arithmetic.
class FloatingPointFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The operations the handlers use. Every operation either succeeds or throws;
// no handler catches anything, so a throw ends the handler where it stands.
class Platform {
public:
    virtual ~Platform() = default;

    // Shows `picture` in Picture1 from now on; an empty reference shows none.
    virtual void Picture(const PictureRef& picture) = 0;

    // Looks up holder Image1(index) and reads the picture it carries.
    virtual PictureRef Image1Picture(std::int16_t index) = 0;

    // Sets Timer1's interval in milliseconds; the timer keeps ticking.
    virtual void Interval(std::int32_t milliseconds) = 0;

    // The one-character text of a character code.
    virtual std::u16string CharFromCode(std::int32_t code) = 0;

    // Lets the event loop deliver the pending events, each handler to its end.
    virtual void RunPendingEvents() = 0;

    // Ends the process at once; no further event is delivered.
    [[noreturn]] virtual void EndProgram() = 0;

    // The window's own operation that the end sequence calls before ending.
    virtual void PreEndCall() = 0;
};
