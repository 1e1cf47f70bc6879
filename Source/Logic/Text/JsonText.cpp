/*
 * Guards juce::JSON::parse with one linear pre-scan. findHazard() tracks whether it is inside a
 * string literal, and outside strings it counts the current run of digits and the bracket depth.
 * parse() hands the text to JUCE only when that scan finds nothing, and reports either the scan's
 * reason or JUCE's error through `problem`.
 */
#include "Logic/Text/JsonText.h"

juce::String JsonText::findHazard (const juce::String& text)
{
    int depth = 0, digits = 0;
    bool inString = false, escaped = false;
    int offset = 0;

    // `offset` counts characters, not UTF-8 bytes.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++offset)
    {
        const auto c = p.getAndAdvance();

        if (inString)
        {
            // A backslash escapes the next character, so \" does not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;

            continue;
        }

        if (c >= '0' && c <= '9')
        {
            // Any non-digit resets the run, so "1.5e10" never exceeds 2. A run of 19 digits is
            // refused.
            if (++digits > maximumDigits)
                return "a number with more than " + juce::String (maximumDigits) + " digits at character " + juce::String (offset);

            continue;
        }

        digits = 0;

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maximumDepth)
                return "nesting deeper than " + juce::String (maximumDepth) + " levels at character " + juce::String (offset);
        }
        else if (c == ']' || c == '}')
            depth = juce::jmax (0, depth - 1);
    }

    return {};
}

juce::var JsonText::parse (const juce::String& text, juce::String* problem)
{
    auto hazard = findHazard (text);

    if (hazard.isEmpty())
    {
        juce::var result;
        const auto parsed = juce::JSON::parse (text, result);

        if (parsed.wasOk())
            return result;

        // JUCE's own error message becomes the reported problem.
        hazard = parsed.getErrorMessage();
    }

    if (problem != nullptr)
        *problem = hazard;

    return {};
}
