/*
 * Writes each JsonLine as one newline-terminated write, under the lock, and flushes it; printError
 * writes to stderr without taking that lock.
 */
#include "Console/EventOutput.h"

EventOutput::EventOutput (std::FILE* destination) noexcept
    : stream (destination)
{
}

void EventOutput::write (const JsonLine& line)
{
    auto text = line.toString();
    text += '\n';

    const std::lock_guard<std::mutex> guard (lock);
    std::fwrite (text.data(), 1, text.size(), stream);
    std::fflush (stream);
}

void EventOutput::printError (const juce::String& text)
{
    std::fprintf (stderr, "quorvia: %s\n", text.toRawUTF8());
    std::fflush (stderr);
}
