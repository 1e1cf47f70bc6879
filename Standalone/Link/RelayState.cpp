/*
 * Turns relay messages into transport states and status labels. afterMessage parses the raw bytes
 * and passes only the message kind on to afterCommand. usableSampleRate and describe work on their
 * own, without a parsed message.
 */
#include "Link/RelayState.h"

std::optional<RelayState::Transport> RelayState::afterMessage (const void* data, size_t numBytes)
{
    return afterCommand (RelayMessageCodec::parse (data, numBytes).kind);
}

std::optional<RelayState::Transport> RelayState::afterCommand (RelayMessageCodec::Kind kind) noexcept
{
    using Kind = RelayMessageCodec::Kind;

    switch (kind)
    {
        case Kind::play:
            return Transport::playing;
        case Kind::startListen:
            return Transport::listening;
        case Kind::stop:
        case Kind::stopListen:
            return Transport::idle;
        // Connection and recording messages leave the transport as it was, so these kinds fall
        // through to the empty result.
        case Kind::relayConnected:
        case Kind::relayDisconnected:
        case Kind::recordStart:
        case Kind::recordEnd:
        case Kind::other:
            break;
    }

    return {};
}

double RelayState::usableSampleRate (double announced, double fallback) noexcept
{
    // Both bounds are inclusive: 44100 is kept, while 0, a negative rate or 1000000 give the
    // fallback. NaN fails both comparisons and also gives the fallback.
    return (announced >= 8000.0 && announced <= 768000.0) ? announced : fallback;
}

juce::String RelayState::describe (Transport transport, bool recording)
{
    // Recording outranks the transport, so describe (playing, true) gives "Recording".
    if (recording)
        return "Recording";

    switch (transport)
    {
        case Transport::listening:
            return "Listening";
        case Transport::playing:
            return "Playing";
        case Transport::idle:
            break;
    }

    return "Idle";
}
