#include "FileHandles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>

std::string fileHandleShortfall()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {};
    // No higher than select() can watch, for any library that still uses it.
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, FD_SETSIZE);
    if (limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // New handles take the lowest free numbers below the limit: counted until
    // enough are found, which with any usual limit is at once.
    int free = 0;
    for (rlim_t fd = 0; fd < limit.rlim_cur && free < fileHandlesNeeded; ++fd) {
        if (fcntl(static_cast<int>(fd), F_GETFD) == -1 && errno == EBADF)
            ++free;
    }
    if (free >= fileHandlesNeeded)
        return {};
    return "too few file handles: the limit of " + std::to_string(limit.rlim_cur) + " open files leaves "
        + std::to_string(free) + " free, and the viewer needs " + std::to_string(fileHandlesNeeded);
}
