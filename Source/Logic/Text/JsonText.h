#pragma once

#include <juce_core/juce_core.h>

/**
    Parses JSON that a person or another program may have written. JUCE's parser recurses once
    per nesting level and accumulates integer digits in a 64-bit value without a check, so deep
    nesting overflows the stack and a long run of digits is undefined behaviour. A text with
    either is refused before JUCE sees it; everything else parses exactly as JUCE parses it.
*/
class JsonText
{
public:
    /** Deeper documents are refused: real descriptions nest a few levels. */
    static constexpr int maximumDepth = 64;

    /** Longer runs of digits are refused: 18 decimal digits always fit in 64 bits. */
    static constexpr int maximumDigits = 18;

    /** The parsed value, or a void var when the text is refused or is not JSON; `problem`
        (when given) then says why. */
    static juce::var parse (const juce::String& text, juce::String* problem = nullptr);

    /** Empty when JUCE's parser can take the text safely, otherwise the reason. */
    static juce::String findHazard (const juce::String& text);

private:
    JsonText() = delete;
};
