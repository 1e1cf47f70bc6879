#pragma once

#include <juce_events/juce_events.h>

#include "HostSession.h"
#include "ShutdownWatchdog.h"
#include "StdoutChannel.h"

#include <functional>

/** Feeds a session its commands from a background thread: first the scripted ones, then stdin line by line.

    Each command is handed to the message thread and the next one is read only after its answer has been
    written, so commands run in order. On `quit` or end of input the session is shut down on the message thread
    and onFinished is called there.
*/
class CommandReader : private juce::Thread
{
public:
    CommandReader (const juce::StringArray& scriptedCommands,
                   HostSession& sessionToDrive,
                   StdoutChannel& outputChannel,
                   ShutdownWatchdog& watchdogToArm,
                   std::function<void()> onFinished);

    ~CommandReader() override;

    void start();

    /** Stops reading and waits for the thread; the session is left as it is. */
    void stop();

    static constexpr int shutdownTimeoutMs = 20000;

private:
    void run() override;

    /** Runs one command on the message thread and waits for its answer; false if the thread must stop. */
    bool runCommand (const juce::String& line);

    /** Reads one line from stdin, polling so the thread can be stopped; false at end of input. */
    bool readLine (juce::String& line);

    juce::StringArray scriptCommands;
    HostSession& session;
    StdoutChannel& output;
    ShutdownWatchdog& watchdog;
    std::function<void()> finished;
    juce::MemoryBlock pending;
    bool endOfInput = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandReader)
};
