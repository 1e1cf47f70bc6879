/*
 * Defines the precise fallback out of line, keeping JUCE's header out of PlatformClock.h.
 */
#include "PlatformClock.h"

#include <juce_core/juce_core.h>

double PlatformClock::getPreciseMillisecondCounter() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}
