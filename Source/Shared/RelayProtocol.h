#pragma once

#include <cstddef>
#include <cstdint>

/**
    The words the plug-in and the standalone application exchange over the pipe: its name,
    the framing and the text of every message. A message is its fields joined by separator,
    for example "play~1234.500000" or "relay_connected~1~48000~256".

    Both programs build against this header, so a word cannot change on one side only; a
    change here changes the bytes on the wire. It depends on nothing but the standard library.
*/
namespace RelayProtocol
{
/** The pipe served by the standalone application; on Linux the FIFOs RelayConnection_in and _out in the user's runtime folder (PipeEndpoints). */
inline constexpr const char* pipeName = "RelayConnection";

/** JUCE's framing: this number and the payload size, both little-endian uint32, before each payload. */
inline constexpr std::uint32_t magicHeader = 0xf2b49e2c;
inline constexpr std::size_t frameHeaderSize = 8;

/** Between the fields of a message. */
inline constexpr char separator = '~';

// Transport commands, plug-in to standalone: the word, separator, the time in milliseconds.
inline constexpr const char* play = "play";
inline constexpr const char* stop = "stop";
inline constexpr const char* startListen = "start_listen";
inline constexpr const char* stopListen = "stop_listen";

// Link announcements, plug-in to standalone: relayConnected~linkUp~<rate>~<block> when the
// link comes up or the format changes, relayConnected~linkDown when the relay goes away.
inline constexpr const char* relayConnected = "relay_connected";
inline constexpr const char* linkUp = "1";
inline constexpr const char* linkDown = "0";

// Recording notices, standalone to plug-in; the plug-in compares them ignoring case.
inline constexpr const char* recordStart = "record_start";
inline constexpr const char* recordEnd = "record_end";
} // namespace RelayProtocol
