#include "FrameTable.h"

#include <string>

void FrameTable::checkIndex(std::int32_t index)
{
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(slotCount))
        throw IndexOutOfRange("frame table index " + std::to_string(index) + " is outside 0 to 24");
}

const PictureRef& FrameTable::operator[](std::int32_t index) const
{
    checkIndex(index);
    return slots_[static_cast<std::size_t>(index)];
}

void FrameTable::store(std::int32_t index, const PictureRef& picture)
{
    checkIndex(index);
    // The caller keeps its own reference during the assignment, so storing a
    // slot's own picture again never releases it.
    slots_[static_cast<std::size_t>(index)] = picture;
}
