#include "CommandSender.h"

#include "Platform/ThreadPriority.h"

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

bool CommandSender::post (Command command, double timeMs) noexcept
{
    RelayMessageCodec::Text text;
    const auto isSent = send (text.data(), RelayMessageCodec::encode (RelayMessageCodec::command (command, timeMs), text));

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
    // The log lines can wait; quorvia's reader, woken by the same command, cannot.
    ThreadPriority::makeCurrentThreadBackground();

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
        log ((entry.isSent ? "Sending command: " : "FAIL Sending command: ") + juce::String (RelayMessageCodec::toString (RelayMessageCodec::command (entry.command, entry.timeMs))));
    }

    if (const auto unlogged = unloggedCount.exchange (0); unlogged > 0)
        log ("ERROR " + juce::String (unlogged) + " commands left without a log line: the command log queue was full");
}
