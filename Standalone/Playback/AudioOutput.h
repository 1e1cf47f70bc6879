#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/**
    Opens the audio device that playback goes to, through JUCE's AudioDeviceManager: the
    system's devices (ALSA or a JACK server on Linux), or the TestAudioDevice when its name
    "Test" is asked for.
*/
class AudioOutput
{
public:
    struct Settings
    {
        juce::String deviceType;   // "ALSA", "JACK"...; empty: the first type that has the device
        juce::String deviceName;   // "default" or empty for the type's default output, "Test", or a device's name
        double sampleRate = 0.0;   // 0: the device's own choice
        int bufferSize = 0;        // 0: the device's own choice
        juce::File testOutputFile; // where the test device writes what it plays
    };

    explicit AudioOutput (juce::AudioIODeviceCallback& callback);
    ~AudioOutput();

    /** False with errorText when no device could be opened. */
    bool open (const Settings& settings, juce::String& errorText);
    void close();

    juce::String getDeviceName() const;
    juce::String getDeviceTypeName() const;
    double getSampleRate() const;
    int getBufferSize() const;

    /** The device type named as AudioDeviceChoice names it ("ALSA", "JACK"), with its devices
        scanned; null for a type this build cannot play through. */
    static std::unique_ptr<juce::AudioIODeviceType> createScannedType (const juce::String& typeName);

private:
    bool addOnlyType (const Settings& settings, juce::String& errorText);

    juce::AudioIODeviceCallback& callback;
    juce::AudioDeviceManager manager;
    bool callbackAdded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioOutput)
};
