#pragma once

#include <exception>

// Reports a failure on stderr, as one line, and ends the program with status
// 1: the one way the program fails, from a handler or at start-up.
[[noreturn]] void reportFailure(const char* what) noexcept;

// Runs one handler for a Qt event. Every event reaches a handler through
// here, so no exception ever unwinds through Qt's own code.
template <typename Handler>
void guarded(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        reportFailure(error.what());
    } catch (...) {
        reportFailure("unknown exception");
    }
}
