/*
 * Writes one prefixed line to stderr, flushes all streams, then exits with status 1 without
 * running exit handlers.
 */
#include "Failure.h"

#include <cstdio>
#include <cstdlib>

void reportFailure(const char* what) noexcept
{
    std::fputs("joint-viewer: error: ", stderr);
    for (const char* c = what; *c != '\0'; ++c)
        std::fputc(*c == '\n' || *c == '\r' ? ' ' : *c, stderr);
    std::fputc('\n', stderr);
    std::fflush(nullptr);
    std::_Exit(1);
}
