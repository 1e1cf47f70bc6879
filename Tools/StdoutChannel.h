#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <mutex>

/** The only writer of standard output.

    On construction the real stdout is moved to a private descriptor and descriptor 1 is pointed at stderr, so that
    whatever a hosted plug-in prints cannot end up in the middle of the JSON lines readers parse.
*/
class StdoutChannel
{
public:
    StdoutChannel();
    ~StdoutChannel();

    /** Writes one line and flushes it; safe to call from any thread. */
    void writeLine (const juce::String& line);

private:
    std::FILE* output = nullptr;
    std::mutex lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StdoutChannel)
};
