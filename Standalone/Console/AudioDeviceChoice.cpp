/*
 * Converts --audio-device text to a type and device pair and back. Only the types listed for the
 * build's platform count as prefixes. toString() writes forms that parse() maps back to the same
 * pair.
 */
#include "Console/AudioDeviceChoice.h"

juce::StringArray AudioDeviceChoice::getKnownTypes()
{
#if JUCE_LINUX || JUCE_BSD
    return { "ALSA", "JACK" };
#elif JUCE_MAC
    return { "CoreAudio" };
#else
    return {};
#endif
}

juce::String AudioDeviceChoice::toString() const
{
    // With no type, an empty device prints as "default"; otherwise the device name stands alone.
    if (type.isEmpty())
        return device.isEmpty() ? juce::String ("default") : device;

    return device.isEmpty() ? type : type + ":" + device;
}

bool AudioDeviceChoice::parse (const juce::String& text, AudioDeviceChoice& choice, juce::String& errorText)
{
    const auto value = text.trim();

    if (value.isEmpty())
    {
        errorText = "--audio-device needs a value";
        return false;
    }

    // Line breaks or tabs inside the trimmed value are rejected.
    if (value.containsAnyOf ("\r\n\t"))
    {
        errorText = "--audio-device takes one line, not \"" + value.replace ("\n", "\\n") + "\"";
        return false;
    }

    const auto knownTypes = getKnownTypes();
    const auto prefix = value.upToFirstOccurrenceOf (":", false, false);
    const auto typeIndex = knownTypes.indexOf (prefix, true);

    // A leading colon is rejected before any untyped name is accepted.
    if (value.startsWithChar (':'))
    {
        errorText = "--audio-device: no device type before \":\" in \"" + value + "\" (types: " + knownTypes.joinIntoString (", ") + ")";
        return false;
    }

    // A device name of today's form may hold a colon ("hw:CARD=PCH"): only a known type
    // before the first one makes it TYPE:DEVICE.
    if (typeIndex < 0)
    {
        // An unknown prefix keeps the whole text as the device name; e.g. "hw:CARD=PCH" gives an
        // empty type.
        choice = { {}, value };
        return true;
    }

    auto device = value.fromFirstOccurrenceOf (":", false, false).trim();

    // "JACK:default" becomes the same choice as "JACK": that type with an empty device.
    if (device == "default")
        device.clear();

    // These names count only on their own, so "ALSA:none" is an error.
    if (device == "none" || device == "Test")
    {
        errorText = "--audio-device: \"" + device + "\" stands alone, not after a type, in \"" + value + "\"";
        return false;
    }

    choice = { knownTypes[typeIndex], device };
    return true;
}
