#pragma once

#include "Console/JsonLine.h"

#include <cstdio>
#include <mutex>

/**
    Writes events as one JSON object per line to a stream, flushed after every line.

    Several threads report events (the pipe thread, the console, the main loop), so each
    line is written whole under a lock; a consumer that reads line by line never sees two
    events interleaved. A reader that has gone away (EPIPE) is ignored, not fatal.
*/
class EventOutput
{
public:
    explicit EventOutput (std::FILE* destination) noexcept;

    void write (const JsonLine& line);

    /** A human-readable diagnostic on stderr: errors that end the program, and what the user
        must hear of even when nobody reads the JSON lines. */
    static void printError (const juce::String& text);

private:
    std::FILE* const stream;
    std::mutex lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventOutput)
};
