#include "PlatformClock.h"

#include <juce_core/juce_core.h>

#include <time.h>

double PlatformClock::getCoarseMillisecondCounter() noexcept
{
#if JUCE_LINUX && defined(CLOCK_MONOTONIC_COARSE)
    timespec t {};
    if (clock_gettime (CLOCK_MONOTONIC_COARSE, &t) == 0)
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
#endif

    return juce::Time::getMillisecondCounterHiRes();
}
