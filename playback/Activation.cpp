#include "Playback.h"

void Form_Activate(PlaybackState& state, FrameTable& frames, Platform& platform)
{
    for (std::int16_t i = 0; i <= 24; ++i) {
        {
            const PictureRef picture = platform.Image1Picture(i);
            FrameTable::checkIndex(i);
            frames.store(i, picture);
        }
        // The pass's own reference is gone before other handlers run.
        platform.RunPendingEvents();
    }

    state.n = 1;
    state.hl = 0;
    state.v1 = 23;
    state.v2 = 24;
}
