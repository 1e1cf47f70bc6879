/*
 * Drives a HostSession from a background thread, running the scripted commands first and then
 * lines read from standard input. Each command is posted to the message thread, and the reader
 * blocks until its reply has been written, so commands never overlap and their answers keep their
 * order. After quit or end of input, the reader arms the shutdown watchdog, then posts the
 * session's shutdown and the completion callback to the message thread.
 */
#include "CommandReader.h"

#include <cerrno>
#include <iostream>
#include <memory>

#include <poll.h>
#include <unistd.h>

CommandReader::CommandReader (const juce::StringArray& scriptedCommands,
                              HostSession& sessionToDrive,
                              StdoutChannel& outputChannel,
                              ShutdownWatchdog& watchdogToArm,
                              std::function<void()> onFinished)
    : juce::Thread ("command reader")
    , scriptCommands (scriptedCommands)
    , session (sessionToDrive)
    , output (outputChannel)
    , watchdog (watchdogToArm)
    , finished (std::move (onFinished))
{
}

CommandReader::~CommandReader()
{
    stop();
}

void CommandReader::start()
{
    startThread();
}

void CommandReader::stop()
{
    // The waits below check threadShouldExit every 50 ms, so the thread can exit well within this
    // 5-second limit.
    stopThread (5000);
}

void CommandReader::run()
{
    auto quitRequested = false;

    for (const auto& command : scriptCommands)
    {
        // A false return means the thread was asked to exit while waiting, so it returns without
        // posting a shutdown.
        if (! runCommand (command))
            return;

        if (HostSession::isQuitCommand (command))
        {
            quitRequested = true;
            break;
        }
    }

    juce::String line;

    while (! quitRequested && readLine (line))
    {
        if (! runCommand (line))
            return;

        quitRequested = HostSession::isQuitCommand (line);
    }

    if (threadShouldExit())
        return;

    if (! quitRequested)
        std::cerr << "relay-host: end of input, shutting down" << std::endl;

    // Armed before shutdown is posted, so the watchdog's timeout also covers the shutdown itself.
    watchdog.arm (shutdownTimeoutMs);

    juce::MessageManager::callAsync ([this]
                                     {
                                         session.shutdown();
                                         finished(); });
}

bool CommandReader::runCommand (const juce::String& line)
{
    const auto trimmed = line.trim();

    if (trimmed.isEmpty() || trimmed.startsWithChar ('#'))
        return true;

    // Armed here as well, before the quit command runs, so a quit that stalls on the message
    // thread is still timed.
    if (HostSession::isQuitCommand (trimmed))
        watchdog.arm (shutdownTimeoutMs);

    // Shared, so that a late answer after stop() touches nothing that is gone.
    auto answered = std::make_shared<juce::WaitableEvent>();
    auto& out = output;

    juce::MessageManager::callAsync ([this, trimmed, answered, &out]
                                     { session.execute (trimmed, [answered, &out] (const JsonObject& reply)
                                                        {
                                                              out.writeLine (reply.toString());
                                                              answered->signal(); }); });

    // The wait runs in 50 ms slices so that stop() is honoured even if no reply ever comes.
    while (! answered->wait (50))
        if (threadShouldExit())
            return false;

    return true;
}

bool CommandReader::readLine (juce::String& line)
{
    for (;;)
    {
        const auto* data = static_cast<const char*> (pending.getData());
        const auto size = pending.getSize();

        for (size_t i = 0; i < size; ++i)
        {
            if (data[i] == '\n')
            {
                // Stripping a trailing '\r' makes CRLF input give the same commands as LF input.
                line = juce::String::fromUTF8 (data, (int) i).trimCharactersAtEnd ("\r");
                pending.removeSection (0, i + 1);
                return true;
            }
        }

        if (endOfInput)
        {
            if (size == 0)
                return false;

            // A last line without a newline is still returned once input has ended.
            line = juce::String::fromUTF8 (data, (int) size);
            pending.reset();
            return true;
        }

        if (threadShouldExit())
            return false;

        pollfd descriptor { STDIN_FILENO, POLLIN, 0 };

        // The 50 ms timeout keeps read from blocking, so threadShouldExit is checked between
        // polls.
        if (::poll (&descriptor, 1, 50) <= 0)
            continue;

        char buffer[4096];
        const auto numRead = ::read (STDIN_FILENO, buffer, sizeof (buffer));

        if (numRead > 0)
            pending.append (buffer, (size_t) numRead);
        else if (numRead == 0 || (errno != EINTR && errno != EAGAIN))
            endOfInput = true;
    }
}
