#pragma once

#include <cstdint>

/** What the block callback does with the track's audio. Values other than these behave like Idle. */
enum AudioState : std::int32_t
{
    Idle = 1,     // audio passes through; the region's audio-active flag is cleared
    Relaying = 2, // audio is copied to the region and the output is silenced
    Recording = 3 // as Relaying; entered only when the standalone application asks to record
};
