/*
 * Runs a child program through posix_spawnp with its stdin and stdout on pipes; standard error is
 * inherited. A reader thread splits the child's output into lines, stores them under the mutex and
 * wakes waiters through the condition variable. waitForLine scans the stored lines from the first
 * and blocks until one is accepted or the deadline passes, and the event waits build on it by
 * parsing lines as JSON. waitForExit polls waitpid and keeps the status; the destructor kills a
 * live child before joining the reader.
 */
#include "SubProcess.h"

#include <algorithm>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

SubProcess::SubProcess (std::vector<std::string> arguments, std::vector<std::string> extraEnvironment)
{
    // Both pipes are close-on-exec so no other spawned program inherits them; dup2 into the
    // child's stdin and stdout clears that flag on the copies. Without both pipes the constructor
    // returns with no child and no reader thread.
    int inPipe[2], outPipe[2];
    if (pipe2 (inPipe, O_CLOEXEC) != 0 || pipe2 (outPipe, O_CLOEXEC) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);

    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> environmentStrings;
    for (char** e = environ; *e != nullptr; ++e)
        environmentStrings.emplace_back (*e);
    // An extra variable replaces an inherited one of the same name.
    for (auto& e : extraEnvironment)
    {
        // The name keeps its '=': "DISPLAY=:1" gives "DISPLAY=", which removes DISPLAY but not
        // DISPLAY_X.
        const auto name = e.substr (0, e.find ('=') + 1);
        environmentStrings.erase (std::remove_if (environmentStrings.begin(), environmentStrings.end(), [&name] (const std::string& inherited)
                                                  { return inherited.compare (0, name.size(), name) == 0; }),
                                  environmentStrings.end());
        environmentStrings.push_back (e);
    }

    std::vector<char*> envp;
    for (auto& e : environmentStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    pid_t child = -1;
    // posix_spawnp searches PATH for a bare name. If the spawn fails, pid is not assigned, and
    // because the parent closes the write end below, the reader sees end of file at once.
    if (posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        pid = child;

    posix_spawn_file_actions_destroy (&actions);
    // Closing the child's ends here lets the reader get end of file once the child's stdout
    // closes, and lets closeInput give the child end of file on stdin.
    close (inPipe[0]);
    close (outPipe[1]);
    stdinFd = inPipe[1];
    stdoutFd = outPipe[0];

    reader = std::thread ([this]
                          { readOutput(); });
}

SubProcess::~SubProcess()
{
    // Killing first makes the child's stdout close, so the reader's blocking read returns and the
    // join below does not wait on a live child.
    if (isRunning())
    {
        signal (SIGKILL);
        waitForExit (5000);
    }

    closeInput();

    if (reader.joinable())
        reader.join();

    if (stdoutFd >= 0)
        close (stdoutFd);
}

bool SubProcess::writeLine (const std::string& text)
{
    const auto line = text + "\n";
    // A short write counts as a failure and is not retried; after closeInput every write fails.
    return stdinFd >= 0 && write (stdinFd, line.data(), line.size()) == (ssize_t) line.size();
}

void SubProcess::closeInput()
{
    if (stdinFd >= 0)
        close (stdinFd);

    stdinFd = -1;
}

void SubProcess::readOutput()
{
    std::string pending;
    char buffer[4096];

    for (;;)
    {
        const auto got = read (stdoutFd, buffer, sizeof (buffer));

        if (got <= 0)
        {
            // A read interrupted by a signal is retried; end of file or any other error ends the
            // thread.
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }

        pending.append (buffer, (size_t) got);

        // Each complete line is stored without its newline; a trailing piece with no newline stays
        // in pending and is never stored.
        for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                lines.push_back (pending.substr (0, newline));
            }
            linesChanged.notify_all();
            pending.erase (0, newline + 1);
        }
    }
}

std::string SubProcess::waitForLine (const std::function<bool (const std::string&)>& accepts, int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    // Starts at the first stored line, so lines that arrived before the call count too; each line
    // is tested once per call.
    size_t checked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        for (; checked < lines.size(); ++checked)
            if (accepts (lines[checked]))
                return lines[checked];

        // The wait releases the lock, and any wake-up, spurious or not, rescans only the new
        // lines. On timeout a last scan catches lines added just before it; an empty string then
        // means nothing was accepted.
        if (linesChanged.wait_until (lock, deadline) == std::cv_status::timeout)
        {
            for (; checked < lines.size(); ++checked)
                if (accepts (lines[checked]))
                    return lines[checked];

            return {};
        }
    }
}

juce::var SubProcess::waitForEvent (const juce::String& event, int timeoutMs,
                                    const std::function<bool (const juce::var&)>& accepts)
{
    juce::var found;

    waitForLine ([&] (const std::string& line)
                 {
                     const auto parsed = juce::JSON::parse (juce::String (line));

                     if (parsed.getProperty ("event", {}).toString() != event)
                         return false;

                     if (accepts != nullptr && ! accepts (parsed))
                         return false;

                     found = parsed;
                     return true; },
                 timeoutMs);

    return found;
}

juce::var SubProcess::waitForEventFrom (size_t fromLine, const juce::String& event, int timeoutMs,
                                        const std::function<bool (const juce::var&)>& accepts)
{
    size_t index = 0;
    juce::var found;

    waitForLine ([&] (const std::string& line)
                 {
                     if (index++ < fromLine)
                         return false;

                     const auto parsed = juce::JSON::parse (juce::String (line));

                     if (parsed.getProperty ("event", {}).toString() != event || (accepts != nullptr && ! accepts (parsed)))
                         return false;

                     found = parsed;
                     return true; },
                 timeoutMs);

    return found;
}

std::vector<std::string> SubProcess::getLines() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return lines;
}

void SubProcess::signal (int signalNumber)
{
    if (isRunning())
        kill (pid, signalNumber);
}

int SubProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return -1;

    // A reaped child cannot be waited for again, so the first result is kept.
    if (hasExited)
        return exitStatus;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        int status = 0;
        const auto result = waitpid (pid, &status, WNOHANG);

        if (result == pid)
        {
            hasExited = true;
            // Exit code 3 gives 3; death by signal 9 gives 137.
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return exitStatus;
        }

        // A timeout returns -1 without reaping, so a later call can still collect the status.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return -1;

        juce::Thread::sleep (5);
    }
}
