#include "CommandSender.h"

#include "Shared/RelayProtocol.h"

#include <charconv>
#include <cstring>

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

size_t CommandSender::formatInto (MessageText& text, Command command, double timeMs) noexcept
{
    auto* out = text.data();
    auto* const end = text.data() + text.size();

    const auto* name = getName (command);
    const auto nameLength = std::strlen (name);
    std::memcpy (out, name, nameLength);
    out += nameLength;
    *out++ = RelayProtocol::separator;

    // Fixed notation with six decimals, as printf's "%f" writes it, but always with a point:
    // a host that sets a locale with a decimal comma must not change the wire format.
    const auto [last, error] = std::to_chars (out, end, timeMs, std::chars_format::fixed, 6);

    if (error != std::errc())
        return (size_t) (out - text.data());

    return (size_t) (last - text.data());
}

juce::String CommandSender::formatMessage (Command command, double timeMs)
{
    MessageText text;
    return juce::String::fromUTF8 (text.data(), (int) formatInto (text, command, timeMs));
}

bool CommandSender::post (Command command, double timeMs) noexcept
{
    MessageText text;
    const auto isSent = send (text.data(), formatInto (text, command, timeMs));

    {
        // The entry becomes visible to the logging thread when the scope closes, so that
        // thread is woken only after that.
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 == 0)
        {
            unloggedCount.fetch_add (1, std::memory_order_relaxed);
            return isSent;
        }

        entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { command, timeMs, isSent };
    }

    pending.release();
    return isSent;
}

void CommandSender::flush()
{
    logPending();
}

void CommandSender::run()
{
    while (! shouldStop)
    {
        pending.acquire();
        logPending();
    }

    logPending();
}

void CommandSender::logPending()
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
        log ((entry.isSent ? "Sending command: " : "FAIL Sending command: ") + formatMessage (entry.command, entry.timeMs));
    }

    if (const auto unlogged = unloggedCount.exchange (0); unlogged > 0)
        log ("ERROR " + juce::String (unlogged) + " commands left without a log line: the command log queue was full");
}
