#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

/**
    Builds one JSON object for the line-oriented event output.

    Messages from the pipe and text from stdin may hold any bytes, including NULs and invalid
    UTF-8, so strings are escaped here byte by byte rather than through juce::String (which
    stops at a NUL) or juce::JSON (which writes escapes such as \a that JSON does not have).
    Invalid UTF-8 becomes U+FFFD; everything else survives unchanged.
*/
class JsonLine
{
public:
    explicit JsonLine (const char* eventName);

    JsonLine& addString (const char* key, const juce::String& value);
    JsonLine& addBytes (const char* key, const void* data, std::size_t numBytes);
    JsonLine& addBool (const char* key, bool value);
    JsonLine& addInt (const char* key, juce::int64 value);
    JsonLine& addNumber (const char* key, double value);
    JsonLine& addNull (const char* key);

    /** The finished object, without a trailing newline. */
    std::string toString() const;

    /** Appends bytes to out as the inside of a JSON string (no quotes). */
    static void appendEscaped (std::string& out, const void* data, std::size_t numBytes);

private:
    void addKey (const char* key);

    std::string text;

    JUCE_LEAK_DETECTOR (JsonLine)
};
