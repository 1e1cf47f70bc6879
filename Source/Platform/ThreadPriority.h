#pragma once

/**
    How the plug-in's helper threads are scheduled next to the host's and the standalone
    application's threads.
*/
class ThreadPriority
{
public:
    /** Lets the calling thread run only when a core would otherwise be idle (SCHED_IDLE on
        Linux, the background quality of service on macOS), so that waking it never delays
        a thread that matters more, such as the standalone application's pipe reader right
        when a command arrives. False when the system refused; the thread then keeps its
        priority. */
    static bool makeCurrentThreadBackground() noexcept;

private:
    ThreadPriority() = delete;
};
