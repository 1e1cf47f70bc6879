#include "StandaloneLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef QUORVIA_STANDALONE_INSTALL_PATH
#define QUORVIA_STANDALONE_INSTALL_PATH "/usr/local/bin/quorvia"
#endif

juce::String StandaloneLauncher::getAppPath()
{
#if JUCE_MAC
    return juce::String ("/Applications") + "/Quorvia.app";
#else
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (pathVariable, {});

    if (fromEnvironment.isNotEmpty())
        return fromEnvironment;

    return QUORVIA_STANDALONE_INSTALL_PATH;
#endif
}

#if JUCE_MAC
bool StandaloneLauncher::launch (const juce::String& path)
{
    // "open" returns as soon as Launch Services has the application; wait for it, not for the app.
    const juce::CharPointer_UTF8 pathText = path.toRawUTF8();
    char openName[] = "open";
    char* const arguments[] = { openName, const_cast<char*> (pathText.getAddress()), nullptr };

    pid_t pid = 0;
    if (posix_spawn (&pid, "/usr/bin/open", nullptr, nullptr, arguments, nullptr) != 0)
        return false;

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
#else
bool StandaloneLauncher::launch (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    // Everything the children use is prepared before fork(): between fork() and exec only
    // async-signal-safe calls are allowed in a multi-threaded host.
    const std::string program = path.toStdString();
    char* const arguments[] = { const_cast<char*> (program.c_str()), nullptr };

    int reportPipe[2];
    if (pipe2 (reportPipe, O_CLOEXEC) != 0)
        return false;

    const pid_t intermediate = fork();

    if (intermediate < 0)
    {
        close (reportPipe[0]);
        close (reportPipe[1]);
        return false;
    }

    if (intermediate == 0)
    {
        // The intermediate child starts a new session and forks the program, then exits at
        // once, so the program is re-parented to init and never becomes our zombie.
        setsid();

        const pid_t grandChild = fork();

        if (grandChild == 0)
        {
            const int devNull = open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                dup2 (devNull, STDIN_FILENO);
                dup2 (devNull, STDOUT_FILENO);
                dup2 (devNull, STDERR_FILENO);
            }

            // Keep the host's descriptors (its pipes, sockets and our FIFOs) out of the program.
            const int keep = reportPipe[1];
            for (int fd = 3; fd < keep; ++fd)
                close (fd);
            closefrom (keep + 1);

            execv (arguments[0], arguments);

            const int error = errno;
            [[maybe_unused]] const auto written = write (reportPipe[1], &error, sizeof (error));
            _exit (127);
        }

        _exit (grandChild < 0 ? 1 : 0);
    }

    close (reportPipe[1]);

    int status = 0;
    while (waitpid (intermediate, &status, 0) < 0 && errno == EINTR)
    {
    }

    // The write end closes on a successful exec (O_CLOEXEC); an errno arrives when exec failed.
    int execError = 0;
    ssize_t got = 0;
    do
    {
        got = read (reportPipe[0], &execError, sizeof (execError));
    } while (got < 0 && errno == EINTR);
    close (reportPipe[0]);

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
}
#endif
