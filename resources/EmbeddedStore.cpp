#include "PictureStore.h"

extern "C" {
extern const std::uint8_t pictureStoreBegin[];
extern const std::uint8_t pictureStoreEnd[];
}

std::span<const std::uint8_t> embeddedStore()
{
    return {pictureStoreBegin, pictureStoreEnd};
}
