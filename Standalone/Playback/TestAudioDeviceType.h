#pragma once

#include "Playback/TestAudioDevice.h"

/** The device type that offers the single TestAudioDevice, selected by its name "Test". */
class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
    /** outputFile: where the device writes what it plays, or a null File. */
    explicit TestAudioDeviceType (const juce::File& outputFile);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    const juce::File outputFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestAudioDeviceType)
};
