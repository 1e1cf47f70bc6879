#pragma once

#include <juce_core/juce_core.h>

namespace Reliability
{
/** Records one row of the reliability table (scripts/reliability.py): a fault or bad input
    that a test tried `tries` times, what held meanwhile (time bounds, load) and how many
    frames, messages or samples were lost. Printed as a "RELIABILITY" line and appended to
    test-output/reliability/records.jsonl of the build. */
void record (const juce::String& fault, int tries, const juce::String& held, int lost);
} // namespace Reliability
