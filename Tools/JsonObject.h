#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** Builds one JSON object with its keys in insertion order.

    Doubles are written as the shortest text that reads back to the same value, which JUCE's own JSON writer does
    not guarantee (it prints 15 significant digits): callers compare values such as DBL_MAX exactly.
*/
class JsonObject
{
public:
    JsonObject() = default;

    JsonObject& setBool (const juce::String& key, bool value);
    JsonObject& setInt (const juce::String& key, juce::int64 value);
    JsonObject& setDouble (const juce::String& key, double value);
    JsonObject& setString (const juce::String& key, const juce::String& value);
    JsonObject& setObject (const juce::String& key, const JsonObject& value);
    JsonObject& setNull (const juce::String& key);

    /** Stores text that is already JSON (an array built with makeArray, for instance). */
    JsonObject& setRaw (const juce::String& key, const juce::String& json);

    bool hasKey (const juce::String& key) const;
    juce::String toString() const;

    static juce::String quote (const juce::String& text);

    /** Finite values round-trip exactly; NaN and infinities, which JSON lacks, become the strings "nan", "inf", "-inf". */
    static juce::String number (double value);

    static juce::String makeArray (const juce::StringArray& jsonValues);

private:
    std::vector<std::pair<juce::String, juce::String>> items;

    JUCE_LEAK_DETECTOR (JsonObject)
};
