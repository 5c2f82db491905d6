/*
 * Exposes the picture store between two linked-in symbols as a byte span, and can advise the
 * kernel to drop the whole pages inside it.
 */
#include "PictureStore.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" {
extern const std::uint8_t pictureStoreBegin[];
extern const std::uint8_t pictureStoreEnd[];
}

std::span<const std::uint8_t> embeddedStore()
{
    return {pictureStoreBegin, pictureStoreEnd};
}

void releaseEmbeddedStorePages()
{
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(pictureStoreBegin);
    const auto end = reinterpret_cast<std::uintptr_t>(pictureStoreEnd);
    // Only whole pages that hold nothing but the store.
    const std::uintptr_t first = (begin + pageSize - 1) / pageSize * pageSize;
    // With 4096-byte pages, a begin of 4100 and an end of 12300 give first 8192 and last 12288, so
    // one page is advised.
    const std::uintptr_t last = end / pageSize * pageSize;
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
