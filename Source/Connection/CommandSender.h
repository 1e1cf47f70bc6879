#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>

/**
    Carries the transport commands from the audio thread to the pipe.

    Sending over JUCE's pipe allocates, takes a lock and may wait on the peer, none of which
    the audio thread may do. The block callback therefore only posts the command and the time
    it read into a fixed lock-free queue; this class's own thread turns each entry into the
    message text, sends it and logs the result, in the order the commands were posted.
*/
class CommandSender
{
public:
    enum class Command : int
    {
        play,
        stop,
        startListen,
        stopListen
    };

    /** Sends a message text; true when it was written to the pipe. */
    using SendFunction = std::function<bool (const juce::String&)>;
    using LogFunction = std::function<void (const juce::String&)>;

    CommandSender (SendFunction sendFunction, LogFunction logFunction);
    ~CommandSender();

    /** Queues a command; called on the audio thread. Never allocates, locks or waits.
        Returns false when the queue is full and the command was dropped. */
    bool post (Command command, double timeMs) noexcept;

    /** Sends everything queued so far, then returns; for an orderly shutdown. */
    void flush();

    /** The message text of a command: its name, "~" and the time with six decimals. */
    static juce::String formatMessage (Command command, double timeMs);

    static const char* getName (Command command) noexcept;

private:
    struct Entry
    {
        Command command;
        double timeMs;
    };

    static constexpr int capacity = 256;

    void run();
    void sendPending();

    const SendFunction send;
    const LogFunction log;

    juce::AbstractFifo fifo { capacity };
    std::array<Entry, capacity> entries {};
    std::atomic<int> droppedCount { 0 };
    std::counting_semaphore<capacity + 1> pending { 0 };
    std::atomic<bool> shouldStop { false };
    std::mutex readerMutex;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandSender)
};
