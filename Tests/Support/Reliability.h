#pragma once

#include <juce_core/juce_core.h>

namespace Reliability
{
/** Records one row of the reliability table (scripts/reliability.py): a fault or bad input
    that a test tried `tries` times, what held meanwhile (time bounds, load) and how many
    frames, messages or samples were lost. Prints the summary line
        RELIABILITY fault="..." tries=N held="..." lost=N
    records the values as properties of the running test, and appends them to
    test-output/reliability/records.jsonl of the build. */
void report (const juce::String& fault, int tries, const juce::String& held, int lost);

/** Milliseconds with one decimal, for the held text. */
juce::String ms (double milliseconds);
} // namespace Reliability
