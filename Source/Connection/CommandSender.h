#pragma once

#include "Shared/RelayMessageCodec.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>

/**
    Carries the transport commands from the audio thread to the pipe, and their log lines to
    the log.

    A command is written to the pipe by the audio thread itself, in the block that read its
    time: one non-blocking write of a frame formatted on the stack, which the standalone
    application's reader wakes for. A hop through another thread first would add that
    thread's wake to every command. What the audio thread may not do, logging, happens on
    this class's own thread: the block callback posts each command with its outcome into a
    fixed lock-free queue, and the thread writes the "Sending command: " lines in order. It runs
    only when a core is otherwise idle: woken with the command, it would compete with the
    standalone application's reader for a core just when the command arrives there.
*/
class CommandSender
{
public:
    /** One of the transport commands: play, stop, startListen or stopListen. */
    using Command = RelayMessageCodec::Kind;

    /** Writes a message's bytes to the pipe; called on the audio thread, so it must not
        wait, allocate or lock. True when the message was written. */
    using SendFunction = std::function<bool (const char* text, size_t numBytes)>;
    using LogFunction = std::function<void (const juce::String&)>;

    CommandSender (SendFunction sendFunction, LogFunction logFunction);
    ~CommandSender();

    /** Sends a command and queues its log line; called on the audio thread. Never allocates,
        locks or waits. Returns true when the command was written to the pipe. */
    bool post (Command command, double timeMs) noexcept;

    /** Logs everything posted so far, then returns; for an orderly shutdown. */
    void flush();

private:
    struct Entry
    {
        Command command;
        double timeMs;
        bool isSent;
    };

    static constexpr int capacity = 256;

    void run();
    void logPending();

    const SendFunction send;
    const LogFunction log;

    juce::AbstractFifo fifo { capacity };
    std::array<Entry, capacity> entries {};
    std::atomic<int> unloggedCount { 0 };
    std::counting_semaphore<capacity + 1> pending { 0 };
    std::atomic<bool> shouldStop { false };
    std::mutex readerMutex;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandSender)
};
