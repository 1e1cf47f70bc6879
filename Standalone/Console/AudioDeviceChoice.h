#pragma once

#include <juce_core/juce_core.h>

/**
    Where playback goes, as written after --audio-device and kept in the settings:
    "none", "default", "Test", a device name of any type ("hw:CARD=PCH", as today), a type
    alone ("JACK", "ALSA": that type's default device) or TYPE:DEVICE ("JACK:system").
*/
struct AudioDeviceChoice
{
    juce::String type;   // empty: any type, the first that has the device
    juce::String device; // empty: the type's default device

    bool isNone() const { return type.isEmpty() && device == "none"; }

    /** The text parse() reads back. */
    juce::String toString() const;

    /** False with errorText for a value that names nothing. */
    static bool parse (const juce::String& text, AudioDeviceChoice& choice, juce::String& errorText);

    /** The device types quorvia can play through besides "Test": "ALSA" and "JACK" on Linux. */
    static juce::StringArray getKnownTypes();

    bool operator== (const AudioDeviceChoice& other) const { return type == other.type && device == other.device; }
};
