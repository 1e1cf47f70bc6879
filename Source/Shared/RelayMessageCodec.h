#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/**
    Every message the plug-in and the standalone application exchange over the pipe, as a
    value: the one place that writes their text and the one that reads it, on both sides.
    The words themselves are RelayProtocol's.

    Writing never allocates, so the audio thread formats its transport commands with it;
    reading never fails: bytes that are not a message of the relay give Kind::other.
*/
class RelayMessageCodec
{
public:
    enum class Kind
    {
        play,              // "play~<ms>", plug-in to standalone
        stop,              // "stop~<ms>"
        startListen,       // "start_listen~<ms>"
        stopListen,        // "stop_listen~<ms>"
        relayConnected,    // "relay_connected~1~<sampleRate>~<blockSize>"
        relayDisconnected, // "relay_connected~0"
        recordStart,       // "record_start", standalone to plug-in (read ignoring case)
        recordEnd,         // "record_end"
        other
    };

    struct Message
    {
        Kind kind = Kind::other;
        double timeMs = 0.0;     // a transport command's time; 0 when its text had none readable
        double sampleRate = 0.0; // as announced; 0 before the host has prepared the plug-in
        std::int64_t blockSize = 0;

        bool operator== (const Message&) const = default;
    };

    static Message command (Kind transportKind, double timeMs) noexcept { return { transportKind, timeMs, 0.0, 0 }; }
    static Message linkUp (double sampleRate, std::int64_t blockSize) noexcept { return { Kind::relayConnected, 0.0, sampleRate, blockSize }; }
    static Message linkDown() noexcept { return { Kind::relayDisconnected }; }

    static bool isTransportCommand (Kind kind) noexcept { return kind <= Kind::stopListen; }

    /** Room for any message's text, a time of any size in fixed notation included. */
    using Text = std::array<char, 400>;

    /** Writes the message's text into text and returns its length (0 for Kind::other).
        Times have six decimals, as printf's "%f" writes them, rates and block sizes as few
        digits as they need; the decimal point is always a point, whatever the locale. */
    static std::size_t encode (const Message& message, Text& text) noexcept;

    /** The message's text. */
    static std::string toString (const Message& message);

    /** What bytes received from the pipe mean; never fails. Not for the audio thread: the
        recording notices are compared with JUCE's Unicode-aware comparison. */
    static Message parse (const void* data, std::size_t numBytes);

    /** The first word of a message of the kind ("play", "relay_connected", ...). */
    static const char* getWord (Kind kind) noexcept;

private:
    RelayMessageCodec() = delete;
};
