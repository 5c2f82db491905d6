#pragma once

// Reports a failure on stderr, as one line, and ends the program with status
// 1: the one way the program fails, from a handler or at start-up.
[[noreturn]] void reportFailure(const char* what) noexcept;
