#include "Console/SignalWatcher.h"

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace
{
sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGINT);
    sigaddset (&set, SIGTERM);
    // A closed terminal should end the program as cleanly as Ctrl-C, not leave the online
    // flag set and the FIFOs behind.
    sigaddset (&set, SIGHUP);
    return set;
}
} // namespace

bool SignalWatcher::blockTerminationSignals()
{
    const auto set = watchedSignals();
    return pthread_sigmask (SIG_BLOCK, &set, nullptr) == 0;
}

SignalWatcher::SignalWatcher (std::function<void (int)> onSignal)
    : juce::Thread ("Signal watcher")
    , callback (std::move (onSignal))
{
}

SignalWatcher::~SignalWatcher()
{
    stop();
}

void SignalWatcher::start()
{
    startThread();
}

void SignalWatcher::stop()
{
    stopThread (-1);
}

void SignalWatcher::run()
{
    const auto set = watchedSignals();
    // Long enough to cost an idle program next to nothing, short enough for a prompt stop.
    const timespec interval { 0, 250 * 1000 * 1000 };

    while (! threadShouldExit())
    {
        // The time-out lets the thread notice that it should stop.
        const auto signalNumber = sigtimedwait (&set, nullptr, &interval);

        if (signalNumber > 0 && callback != nullptr)
            callback (signalNumber);
    }
}
