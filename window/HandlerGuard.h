#pragma once

#include "Failure.h"

#include <exception>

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
