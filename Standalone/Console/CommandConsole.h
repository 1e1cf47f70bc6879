#pragma once

#include "Shared/WakePipe.h"

#include <juce_core/juce_core.h>

#include <string>

/**
    Reads commands from stdin, one per line, on its own thread.

    The end of stdin only ends the reading: the program keeps running until it is told to
    quit, so a test harness may close stdin at any time. Lines longer than maxLineLength are
    rejected rather than buffered without limit.
*/
class CommandConsole : private juce::Thread
{
public:
    struct Command
    {
        enum class Type
        {
            empty,
            enable,
            disable,
            recordStart,
            recordEnd,
            send,
            status,
            quit,
            tooLong,
            unknown
        };

        Type type = Type::empty;
        std::string argument; // the text of "send", or the whole line of an unknown command
    };

    struct Listener
    {
        virtual ~Listener() = default;

        /** Called on the console thread for every line. */
        virtual void consoleCommand (const Command& command) = 0;
    };

    static constexpr size_t maxLineLength = 1 << 20;

    /** Splits one line (without its newline) into a command. */
    static Command parse (const std::string& line);

    CommandConsole (int fileDescriptor, Listener& listener);
    ~CommandConsole() override;

    void start();
    void stop();

private:
    void run() override;
    void handleLine (const std::string& line);

    const int fd;
    Listener& listener;

    // Woken by stop(), so the thread can wait for input without a time-out.
    const WakePipe wakePipe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandConsole)
};
