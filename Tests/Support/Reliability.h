#pragma once

#include <juce_core/juce_core.h>

namespace Reliability
{
/** Prints the one summary line of a fault-injection test that the reliability table is built
    from, and records its values as properties of the running test:
    RELIABILITY fault="..." tries=N held="..." lost=N */
void report (const juce::String& fault, int tries, const juce::String& held, int lost);

/** Milliseconds with one decimal, for the held text. */
juce::String ms (double milliseconds);
} // namespace Reliability
