/*
 * Builds JSON text from key/value pairs whose values are already serialised. Each typed setter
 * turns its value into JSON text and passes it to setRaw; toString only joins the pairs with
 * commas inside braces. setRaw replaces the value of an existing key in place, so each key appears
 * once and keeps its first position. quote escapes text into a JSON string. number writes doubles
 * through std::to_chars.
 */
#include "JsonObject.h"

#include <charconv>
#include <cmath>

JsonObject& JsonObject::setBool (const juce::String& key, bool value)
{
    return setRaw (key, value ? "true" : "false");
}

JsonObject& JsonObject::setInt (const juce::String& key, juce::int64 value)
{
    return setRaw (key, juce::String (value));
}

JsonObject& JsonObject::setDouble (const juce::String& key, double value)
{
    return setRaw (key, number (value));
}

JsonObject& JsonObject::setString (const juce::String& key, const juce::String& value)
{
    return setRaw (key, quote (value));
}

JsonObject& JsonObject::setObject (const juce::String& key, const JsonObject& value)
{
    return setRaw (key, value.toString());
}

JsonObject& JsonObject::setNull (const juce::String& key)
{
    return setRaw (key, "null");
}

// Setting a key again keeps its original position: setBool("ok", true), setString("error", e),
// then setBool("ok", false) gives {"ok":false,"error":...}.
JsonObject& JsonObject::setRaw (const juce::String& key, const juce::String& json)
{
    for (auto& item : items)
    {
        if (item.first == key)
        {
            item.second = json;
            return *this;
        }
    }

    items.emplace_back (key, json);
    return *this;
}

bool JsonObject::hasKey (const juce::String& key) const
{
    for (const auto& item : items)
        if (item.first == key)
            return true;

    return false;
}

juce::String JsonObject::toString() const
{
    juce::String result ("{");

    for (size_t i = 0; i < items.size(); ++i)
    {
        if (i > 0)
            result << ",";

        result << quote (items[i].first) << ":" << items[i].second;
    }

    return result + "}";
}

juce::String JsonObject::quote (const juce::String& text)
{
    juce::String result ("\"");

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '"':
                result << "\\\"";
                break;
            case '\\':
                result << "\\\\";
                break;
            case '\n':
                result << "\\n";
                break;
            case '\r':
                result << "\\r";
                break;
            case '\t':
                result << "\\t";
                break;
            default:
                if (c < 0x20)
                    result << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    result << juce::String::charToString (c);
                break;
        }
    }

    return result + "\"";
}

juce::String JsonObject::number (double value)
{
    // JSON numbers cannot hold NaN or infinities, so these go out as quoted strings.
    if (std::isnan (value))
        return quote ("nan");

    if (std::isinf (value))
        return quote (value > 0 ? "inf" : "-inf");

    char buffer[64] = {};
    // Without a precision argument, to_chars writes the shortest text that reads back to the same
    // double; the length comes from result.ptr, not from a terminator.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer) - 1, value);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String JsonObject::makeArray (const juce::StringArray& jsonValues)
{
    // Elements must already be JSON text, since nothing is quoted here; an empty list gives [].
    return "[" + jsonValues.joinIntoString (",") + "]";
}
