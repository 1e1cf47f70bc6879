#include "CommandSender.h"

#include "Shared/RelayProtocol.h"

#include <string>

CommandSender::CommandSender (SendFunction sendFunction, LogFunction logFunction)
    : send (std::move (sendFunction))
    , log (std::move (logFunction))
{
    thread = std::thread ([this]
                          { run(); });
}

CommandSender::~CommandSender()
{
    shouldStop = true;
    pending.release();
    thread.join();
}

const char* CommandSender::getName (Command command) noexcept
{
    switch (command)
    {
        case Command::play:
            return RelayProtocol::play;
        case Command::stop:
            return RelayProtocol::stop;
        case Command::startListen:
            return RelayProtocol::startListen;
        case Command::stopListen:
            return RelayProtocol::stopListen;
    }

    return "";
}

juce::String CommandSender::formatMessage (Command command, double timeMs)
{
    // std::to_string prints a double in plain decimal notation with six digits after the point.
    return juce::String (getName (command)) + RelayProtocol::separator + juce::String (std::to_string (timeMs));
}

bool CommandSender::post (Command command, double timeMs) noexcept
{
    {
        // The entry becomes visible to the reader when the scope closes, so the sender is
        // woken only after that.
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 == 0)
        {
            droppedCount.fetch_add (1, std::memory_order_relaxed);
            return false;
        }

        entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { command, timeMs };
    }

    pending.release();
    return true;
}

void CommandSender::flush()
{
    sendPending();
}

void CommandSender::run()
{
    while (! shouldStop)
    {
        pending.acquire();
        sendPending();
    }

    sendPending();
}

void CommandSender::sendPending()
{
    // The queue has room for one reader: flush() on the message thread and the sender's own
    // thread take turns. The audio thread, the only writer, never waits for this.
    const std::lock_guard<std::mutex> lock (readerMutex);

    for (;;)
    {
        const auto scope = fifo.read (1);

        if (scope.blockSize1 + scope.blockSize2 == 0)
            break;

        const auto entry = entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        const auto message = formatMessage (entry.command, entry.timeMs);
        log ((send (message) ? "Sending command: " : "FAIL Sending command: ") + message);
    }

    if (const auto dropped = droppedCount.exchange (0); dropped > 0)
        log ("ERROR " + juce::String (dropped) + " commands dropped: the command queue was full");
}
