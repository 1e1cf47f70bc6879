/*
 * Builds one JSON object as a growing string. The constructor opens it with the event field, and
 * each add method appends a comma, the escaped key and the value. toString closes the brace on a
 * copy. Every key and string value passes through appendEscaped, which escapes quotes, backslashes
 * and control bytes, copies well-formed UTF-8 unchanged and replaces each bad byte with U+FFFD.
 * validSequenceLength decides which multi-byte sequences count as well-formed.
 */
#include "Console/JsonLine.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
/** Length of the well-formed UTF-8 sequence at bytes[0], or 0 when it is not one
    (overlong forms, surrogates and code points above U+10FFFF are rejected). */
std::size_t validSequenceLength (const unsigned char* bytes, std::size_t available) noexcept
{
    const auto lead = bytes[0];

    std::size_t length = 0;
    unsigned char minSecond = 0x80, maxSecond = 0xbf;

    // Leads 0xc0 and 0xc1 are excluded because they could only start overlong two-byte forms.
    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        // After 0xe0 the second byte must be at least 0xa0, which excludes overlong forms. After
        // 0xed it must be at most 0x9f, which excludes the surrogates U+D800 to U+DFFF.
        if (lead == 0xe0)
            minSecond = 0xa0;
        else if (lead == 0xed)
            maxSecond = 0x9f;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        // After 0xf0 the second byte must be at least 0x90, which excludes overlong forms. After
        // 0xf4 it must be at most 0x8f, which keeps code points at or below U+10FFFF.
        if (lead == 0xf0)
            minSecond = 0x90;
        else if (lead == 0xf4)
            maxSecond = 0x8f;
    }
    else
    {
        return 0;
    }

    // A sequence cut off by the end of the buffer counts as invalid. A trailing 0xe2 0x82
    // therefore becomes two U+FFFD: one for the lead byte, and one for the stray continuation byte
    // that follows it.
    if (available < length || bytes[1] < minSecond || bytes[1] > maxSecond)
        return 0;

    for (std::size_t i = 2; i < length; ++i)
        if (bytes[i] < 0x80 || bytes[i] > 0xbf)
            return 0;

    return length;
}
} // namespace

JsonLine::JsonLine (const char* eventName)
{
    text.reserve (128);
    text += "{\"event\":\"";
    appendEscaped (text, eventName, std::strlen (eventName));
    text += '"';
}

void JsonLine::addKey (const char* key)
{
    text += ",\"";
    appendEscaped (text, key, std::strlen (key));
    text += "\":";
}

JsonLine& JsonLine::addString (const char* key, const juce::String& value)
{
    // strlen stops at the first NUL, so text containing NULs must go through addBytes with an
    // explicit length.
    const auto* utf8 = value.toRawUTF8();
    return addBytes (key, utf8, std::strlen (utf8));
}

JsonLine& JsonLine::addBytes (const char* key, const void* data, std::size_t numBytes)
{
    addKey (key);
    text += '"';
    appendEscaped (text, data, numBytes);
    text += '"';
    return *this;
}

JsonLine& JsonLine::addBool (const char* key, bool value)
{
    addKey (key);
    text += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::addInt (const char* key, juce::int64 value)
{
    addKey (key);
    text += std::to_string (value);
    return *this;
}

JsonLine& JsonLine::addNumber (const char* key, double value)
{
    addKey (key);

    // JSON has no NaN or infinity.
    if (! std::isfinite (value))
    {
        text += "null";
        return *this;
    }

    char buffer[64];
    // to_chars with no format writes the shortest text that round-trips, independent of locale:
    // 48000.0 becomes "48000" and 23456.789 becomes "23456.789". 64 bytes is more than any double
    // needs.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    text.append (buffer, result.ptr);
    return *this;
}

JsonLine& JsonLine::addNull (const char* key)
{
    addKey (key);
    text += "null";
    return *this;
}

std::string JsonLine::toString() const
{
    // Appends to a copy, so the builder is unchanged and more fields can still be added
    // afterwards.
    return text + '}';
}

void JsonLine::appendEscaped (std::string& out, const void* data, std::size_t numBytes)
{
    static constexpr char hexDigits[] = "0123456789abcdef";

    const auto* bytes = static_cast<const unsigned char*> (data);
    std::size_t i = 0;

    while (i < numBytes)
    {
        const auto c = bytes[i];

        if (c < 0x80)
        {
            switch (c)
            {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f)
                    {
                        out += "\\u00";
                        out += hexDigits[c >> 4];
                        out += hexDigits[c & 0x0f];
                    }
                    else
                    {
                        out += (char) c;
                    }
                    break;
            }

            ++i;
            continue;
        }

        // A byte at or above 0x80 is copied along with its whole sequence only when that sequence
        // is well-formed; otherwise only that one byte is replaced.
        if (const auto length = validSequenceLength (bytes + i, numBytes - i); length > 0)
        {
            out.append (reinterpret_cast<const char*> (bytes + i), length);
            i += length;
        }
        else
        {
            out += "\\ufffd";
            ++i;
        }
    }
}
