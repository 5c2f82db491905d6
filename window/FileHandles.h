#pragma once

#include <string>

// The file handles the program may need open at once beyond those it
// inherits: at most 7 were seen on X11 and 11 on Wayland (its connection, the
// toolkit's event handles, the keyboard map and buffers the compositor
// passes, a plugin being opened), twice that for other systems' libraries.
constexpr int fileHandlesNeeded = 22;

// Raises the soft limit on open files up to the hard one, and says why the
// program cannot start if it still has fewer than fileHandlesNeeded free, or
// empty if it can. Without them the toolkit hangs waiting for its display or
// aborts, after messages that blame something else.
std::string fileHandleShortfall();
