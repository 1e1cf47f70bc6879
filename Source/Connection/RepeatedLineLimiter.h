#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

/**
    Keeps lines that come back again and again from filling a log: a line written once is
    written, the same line again within its window is held back and counted, and the first
    time it comes after the window it is written with that count, "<line> (repeated N times)".
    A line that keeps coming back has its window doubled each time, up to maxWindowMs; one
    that was not repeated within its window starts again at firstWindowMs.

    Safe to call from several threads.
*/
class RepeatedLineLimiter
{
public:
    static constexpr double firstWindowMs = 1000.0;
    static constexpr double maxWindowMs = 60.0 * 60.0 * 1000.0;

    /** How many different lines are remembered at most. */
    static constexpr size_t maxTrackedLines = 256;

    /** A clock in milliseconds; by default juce::Time::getMillisecondCounterHiRes. */
    using Clock = std::function<double()>;

    explicit RepeatedLineLimiter (Clock clockToUse = {});

    /** The line to write now, or nothing when this one is held back. */
    std::optional<juce::String> filter (const juce::String& line);

private:
    struct Seen
    {
        double writtenAtMs = 0.0;
        double windowMs = firstWindowMs;
        int heldBack = 0;
    };

    const Clock clock;
    std::mutex lock;
    std::map<juce::String, Seen> seen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepeatedLineLimiter)
};
