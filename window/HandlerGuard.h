#pragma once

#include <exception>

// Reports a failure raised by a handler on stderr, as one line, and ends the
// program with status 1.
[[noreturn]] void reportHandlerFailure(const char* what) noexcept;

// Runs one handler for a Qt event. Every event reaches a handler through
// here, so no exception ever unwinds through Qt's own code.
template <typename Handler>
void guarded(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        reportHandlerFailure(error.what());
    } catch (...) {
        reportHandlerFailure("unknown exception");
    }
}
