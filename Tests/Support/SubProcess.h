#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
    A child process for tests, with its standard input writable and its standard output
    read line by line on a background thread (JUCE's ChildProcess cannot write to stdin).
*/
class SubProcess
{
public:
    SubProcess (std::vector<std::string> arguments, std::vector<std::string> extraEnvironment = {});
    ~SubProcess();

    bool isRunning() const { return pid > 0 && ! hasExited; }
    int getPid() const { return pid; }

    /** Writes text plus a newline to the child's stdin. */
    bool writeLine (const std::string& text);

    /** Closes the child's stdin. */
    void closeInput();

    /** Waits for an output line the predicate accepts, checking lines seen earlier too.
        Returns it, or an empty string after the time-out. */
    std::string waitForLine (const std::function<bool (const std::string&)>& accepts, int timeoutMs);

    /** Waits for a JSON line whose "event" member is event (and that the predicate accepts). */
    juce::var waitForEvent (const juce::String& event, int timeoutMs,
                            const std::function<bool (const juce::var&)>& accepts = nullptr);

    /** The same among the lines from number fromLine (from 0) on. */
    juce::var waitForEventFrom (size_t fromLine, const juce::String& event, int timeoutMs,
                                const std::function<bool (const juce::var&)>& accepts = nullptr);

    /** All output lines so far. */
    std::vector<std::string> getLines() const;

    void signal (int signalNumber);

    /** Waits for the child to end; returns its exit status or -1 after the time-out. */
    int waitForExit (int timeoutMs);

private:
    void readOutput();

    int pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    bool hasExited = false;
    int exitStatus = -1;

    mutable std::mutex mutex;
    std::condition_variable linesChanged;
    std::vector<std::string> lines;
    std::thread reader;
};
