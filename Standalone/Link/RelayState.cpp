#include "Link/RelayState.h"

#include "Shared/RelayProtocol.h"

#include <string_view>

std::optional<RelayState::Transport> RelayState::afterMessage (const void* data, size_t numBytes)
{
    if (data == nullptr)
        return {};

    const std::string_view text (static_cast<const char*> (data), numBytes);
    const auto command = text.substr (0, text.find (RelayProtocol::separator));

    // Only a command with its time stamp counts; a bare word is not one the relay sends.
    if (command.size() == text.size())
        return {};

    if (command == RelayProtocol::play)
        return Transport::playing;

    if (command == RelayProtocol::startListen)
        return Transport::listening;

    if (command == RelayProtocol::stop || command == RelayProtocol::stopListen)
        return Transport::idle;

    return {};
}

juce::String RelayState::describe (Transport transport, bool recording)
{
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
