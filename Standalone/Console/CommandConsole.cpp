/*
 * Reads commands line by line from a file descriptor on a thread of its own and hands each
 * non-blank line, parsed, to the listener. The thread polls the descriptor together with a wake
 * pipe, so stop() can interrupt a wait that would otherwise block. parse() maps a line to one of a
 * fixed set of command types. Only send and unknown commands carry text.
 */
#include "Console/CommandConsole.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace
{
bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed (const std::string& text)
{
    auto begin = text.begin();
    auto end = text.end();

    while (begin != end && isBlank (*begin))
        ++begin;

    while (end != begin && isBlank (*(end - 1)))
        --end;

    return { begin, end };
}

std::string collapseBlanks (const std::string& text)
{
    std::string result;

    // Blanks at the start are dropped and each run of blanks becomes one space; a trailing run
    // would leave one space, which is why parse() trims first. E.g. "record\t\t end" becomes
    // "record end".
    for (const auto c : text)
        if (! isBlank (c) || (! result.empty() && result.back() != ' '))
            result += isBlank (c) ? ' ' : c;

    return result;
}
} // namespace

CommandConsole::Command CommandConsole::parse (const std::string& rawLine)
{
    auto line = rawLine;

    // One trailing CR is stripped, so CRLF input reads like LF input.
    if (! line.empty() && line.back() == '\r')
        line.pop_back();

    // "send" keeps its text exactly as typed after the single separating space.
    const auto leading = line.find_first_not_of (" \t");
    // Only a space may follow "send" here; e.g. "  send  x " keeps " x ", while "send\tx"
    // collapses to "send x" and ends as unknown.
    if (leading != std::string::npos && line.compare (leading, 5, "send ") == 0)
        return { Command::Type::send, line.substr (leading + 5) };

    const auto words = collapseBlanks (trimmed (line));

    if (words.empty())
        return { Command::Type::empty, {} };

    if (words == "enable")
        return { Command::Type::enable, {} };
    if (words == "disable")
        return { Command::Type::disable, {} };
    if (words == "record start")
        return { Command::Type::recordStart, {} };
    if (words == "record end")
        return { Command::Type::recordEnd, {} };
    if (words == "status")
        return { Command::Type::status, {} };
    if (words == "quit")
        return { Command::Type::quit, {} };
    if (words == "send")
        return { Command::Type::send, {} };

    // An unknown command carries the line with only its CR stripped, not the collapsed words.
    return { Command::Type::unknown, line };
}

CommandConsole::CommandConsole (int fileDescriptor, Listener& l)
    : juce::Thread ("Command console")
    , fd (fileDescriptor)
    , listener (l)
{
}

CommandConsole::~CommandConsole()
{
    stop();
}

void CommandConsole::start()
{
    startThread();
}

void CommandConsole::stop()
{
    signalThreadShouldExit();
    // The wake makes the pending poll return at once, so the thread sees the exit flag;
    // stopThread(-1) then waits with no timeout.
    wakePipe.wake();

    stopThread (-1);
}

void CommandConsole::run()
{
    std::string pending;
    bool discardingLongLine = false;
    char buffer[4096];

    while (! threadShouldExit())
    {
        // Waits for input or for stop(); without a wake pipe, a short poll lets the thread
        // be stopped all the same.
        pollfd descriptors[] = { { fd, POLLIN, 0 }, { wakePipe.getReadDescriptor(), POLLIN, 0 } };
        // With a valid wake pipe both descriptors are polled with no timeout; otherwise only the
        // input is polled, returning every 250 ms.
        const auto ready = ::poll (descriptors, wakePipe.isValid() ? 2 : 1, wakePipe.isValid() ? -1 : 250);

        // Any poll failure other than an interrupted call ends the thread.
        if (ready < 0 && errno != EINTR)
            return;

        // Timeouts and wake-ups without input loop back to test the exit flag.
        if (ready <= 0 || descriptors[0].revents == 0)
            continue;

        const auto numRead = ::read (fd, buffer, sizeof (buffer));

        if (numRead < 0 && (errno == EINTR || errno == EAGAIN))
            continue;

        // Zero bytes (end of input) and any other read error both end the thread.
        if (numRead <= 0)
        {
            // End of input: a last line without a newline still counts.
            if (! pending.empty() && ! discardingLongLine)
                handleLine (pending);
            return;
        }

        for (ssize_t i = 0; i < numRead; ++i)
        {
            const auto c = buffer[i];

            if (c == '\n')
            {
                if (! discardingLongLine)
                    handleLine (pending);

                pending.clear();
                discardingLongLine = false;
            }
            else if (! discardingLongLine)
            {
                pending += c;

                // Past maxLineLength, the partial line is dropped and reported once, and input is
                // ignored until the next newline.
                if (pending.size() > maxLineLength)
                {
                    pending.clear();
                    discardingLongLine = true;
                    listener.consoleCommand ({ Command::Type::tooLong, {} });
                }
            }
        }
    }
}

void CommandConsole::handleLine (const std::string& line)
{
    const auto command = parse (line);

    // Blank lines are not passed on.
    if (command.type != Command::Type::empty)
        listener.consoleCommand (command);
}
