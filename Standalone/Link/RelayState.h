#pragma once

#include "Shared/RelayMessageCodec.h"

#include <juce_core/juce_core.h>

#include <optional>

/**
    What the relay is doing, as far as its transport commands tell: nothing, streaming the
    track's live audio while the host is stopped, or playing with the host.
*/
struct RelayState
{
    enum class Transport
    {
        idle,
        listening,
        playing
    };

    /** The state a transport command ("play~<ms>" and so on) leads to; nothing for any other
        message. */
    static std::optional<Transport> afterMessage (const void* data, size_t numBytes);

    /** The state a message of this kind leads to; nothing for any but a transport command. */
    static std::optional<Transport> afterCommand (RelayMessageCodec::Kind kind) noexcept;

    /** The rate to record at: the announced one when it is plausible, else the fallback. */
    static double usableSampleRate (double announced, double fallback) noexcept;

    /** "Idle", "Listening", "Playing", or "Recording" when the relay records. */
    static juce::String describe (Transport transport, bool recording);
};
