#pragma once

#include "Platform.h"

#include <array>
#include <cstdint>

// The 25 picture references the tick can show: slot 0 the word-mark,
// slots 1 to 24 the animation frames. All empty until the first activation.
class FrameTable {
public:
    static constexpr int slotCount = 25;

    // Throws IndexOutOfRange unless 0 <= index < 25; negative indexes fail
    // because the test is made without sign.
    static void checkIndex(std::int32_t index);

    const PictureRef& operator[](std::int32_t index) const;
    void store(std::int32_t index, const PictureRef& picture);

private:
    std::array<PictureRef, slotCount> slots_;
};
