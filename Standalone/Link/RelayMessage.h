#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    The meaning of one text message a relay sends over the pipe.

    Only the announcements change the standalone program's state; transport commands
    ("play~<ms>", "stop~<ms>", "start_listen~<ms>", "stop_listen~<ms>") and anything
    unrecognised are reported as they are.
*/
struct RelayMessage
{
    enum class Kind
    {
        relayConnected,    // "relay_connected~1~<sampleRate>~<blockSize>"
        relayDisconnected, // "relay_connected~0"
        other
    };

    Kind kind = Kind::other;
    double sampleRate = 0.0; // as announced; 0 before the host has prepared the plug-in
    juce::int64 blockSize = 0;

    /** Never fails: bytes that are not a well-formed announcement give Kind::other. */
    static RelayMessage parse (const void* data, size_t numBytes);

    /** The rate to record at: the announced one when it is plausible, else the default. */
    static double usableSampleRate (double announced, double fallback) noexcept;
};
