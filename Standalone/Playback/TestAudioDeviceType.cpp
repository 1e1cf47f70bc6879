/*
 * Offers JUCE's device enumeration a single output device named Test, with no inputs, creating a
 * TestAudioDevice that writes to the file given here.
 */
#include "Playback/TestAudioDeviceType.h"

TestAudioDeviceType::TestAudioDeviceType (const juce::File& file)
    : juce::AudioIODeviceType (TestAudioDevice::deviceName)
    , outputFile (file)
{
}

juce::StringArray TestAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};

    return { TestAudioDevice::deviceName };
}

int TestAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // 0 only for the Test device asked for as an output; -1 for null, inputs and any other name.
    return device != nullptr && ! asInput && device->getName() == TestAudioDevice::deviceName ? 0 : -1;
}

juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    // An empty name selects the Test device as the default; any other name yields no device.
    if (outputDeviceName.isNotEmpty() && outputDeviceName != TestAudioDevice::deviceName)
        return nullptr;

    // JUCE's AudioDeviceManager takes ownership of what this returns.
    return std::make_unique<TestAudioDevice> (outputFile).release();
}
