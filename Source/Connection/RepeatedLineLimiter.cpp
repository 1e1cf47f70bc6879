/*
 * Decides for each log line whether to write it now, hold it back and count it, or write it with
 * its count. One map from line text to when it was last written, its window and its held-back
 * count is shared under a mutex.
 */
#include "RepeatedLineLimiter.h"

#include <algorithm>

RepeatedLineLimiter::RepeatedLineLimiter (Clock clockToUse)
    : clock (clockToUse != nullptr ? std::move (clockToUse) : Clock ([]
                                                                     { return juce::Time::getMillisecondCounterHiRes(); }))
{
}

std::optional<juce::String> RepeatedLineLimiter::filter (const juce::String& line)
{
    const auto now = clock();
    const std::scoped_lock guard (lock);

    if (auto found = seen.find (line); found != seen.end())
    {
        auto& entry = found->second;

        if (now - entry.writtenAtMs < entry.windowMs)
        {
            ++entry.heldBack;
            return std::nullopt;
        }

        const auto heldBack = entry.heldBack;
        entry.writtenAtMs = now;
        // E.g. after a 1000 ms window in which the line came back, the next window is 2000 ms,
        // then 4000, capped at maxWindowMs; a window without repeats resets it to 1000.
        entry.windowMs = heldBack > 0 ? std::min (entry.windowMs * 2.0, maxWindowMs) : firstWindowMs;
        entry.heldBack = 0;

        if (heldBack == 0)
            return line;

        return line + " (repeated " + juce::String (heldBack) + " times)";
    }

    // Lines that vary (a count, a path) must not make the memory grow: what is not holding
    // anything back is forgotten first.
    if (seen.size() >= maxTrackedLines)
    {
        for (auto it = seen.begin(); it != seen.end();)
            it = it->second.heldBack == 0 ? seen.erase (it) : std::next (it);

        // Every tracked line was holding a count back, so all are dropped along with their counts.
        if (seen.size() >= maxTrackedLines)
            seen.clear();
    }

    seen.emplace (line, Seen { now, firstWindowMs, 0 });
    return line;
}
