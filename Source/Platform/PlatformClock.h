#pragma once

#include <time.h>

/**
    A cheap reading of the millisecond clock behind juce::Time::getMillisecondCounterHiRes(),
    for the audio thread, which reads it on every block only to tell whether blocks keep
    arriving.

    Linux: CLOCK_MONOTONIC_COARSE, the same clock at the kernel's tick (a few milliseconds),
    read without the cost of the precise clock. Elsewhere: JUCE's precise counter, which is
    cheap there already. Defined here so that the block callback's read is inlined: the
    clock itself costs only a few nanoseconds, and two more calls would add a third to it.
*/
class PlatformClock
{
public:
    static double getCoarseMillisecondCounter() noexcept
    {
#if defined(__linux__) && defined(CLOCK_MONOTONIC_COARSE)
        timespec t;

        if (clock_gettime (CLOCK_MONOTONIC_COARSE, &t) == 0)
            return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
#endif

        return getPreciseMillisecondCounter();
    }

private:
    /** juce::Time::getMillisecondCounterHiRes(), kept out of this header. */
    static double getPreciseMillisecondCounter() noexcept;

    PlatformClock() = delete;
};
