/*
 * Turns any text into one short log line: it walks the UTF-8 code points, writes control
 * characters as visible escapes, and stops before the kept bytes would pass maxBytes.
 */
#include "LogLine.h"

#include <cstdio>
#include <string>

juce::String LogLine::toSingleLine (const juce::String& text)
{
    std::string kept;
    bool isCut = false;

    for (auto p = text.toUTF8(); ! p.isEmpty();)
    {
        const auto start = p;
        const auto c = p.getAndAdvance();
        char escape[8] = {};

        if (c == '\n')
            std::snprintf (escape, sizeof (escape), "\\n");
        else if (c == '\r')
            std::snprintf (escape, sizeof (escape), "\\r");
        else if (c < 0x20 || c == 0x7f)
            std::snprintf (escape, sizeof (escape), "\\x%02X", (unsigned) c);

        const auto piece = escape[0] != 0 ? std::string (escape) : std::string (start.getAddress(), p.getAddress());

        // The piece that would overflow is dropped whole, so no escape or multi-byte character is
        // split. For example, 510 kept bytes plus the four-byte escape \x01 makes 514, which ends
        // the line.
        if (kept.size() + piece.size() > (size_t) maxBytes)
        {
            isCut = true;
            break;
        }

        kept += piece;
    }

    auto line = juce::String::fromUTF8 (kept.data(), (int) kept.size());

    if (isCut)
        line << juce::String::fromUTF8 ("\xe2\x80\xa6") << " (" << juce::String ((juce::int64) text.getNumBytesAsUTF8()) << " bytes)";

    return line;
}
