/*
 * Opens one JUCE audio device for stereo output and attaches the given callback to it. open()
 * closes any earlier device first, and on failure closes the device again and returns the
 * manager's error text. Choosing the test device registers only the test device type. The getters
 * read the current device and report zero or an empty name while none is open.
 */
#include "AudioOutput.h"

#include "TestAudioDeviceType.h"

AudioOutput::AudioOutput (juce::AudioIODeviceCallback& c)
    : callback (c)
{
}

AudioOutput::~AudioOutput()
{
    close();
}

bool AudioOutput::open (const Settings& settings, juce::String& errorText)
{
    // Closing first detaches the callback from the earlier device, so reopening never registers it
    // twice.
    close();

    const auto wantsTestDevice = settings.deviceName == TestAudioDevice::deviceName;

    // The test device alone: the system's types are not even scanned, so nothing depends on
    // the sound hardware of the machine.
    if (wantsTestDevice)
    {
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (settings.testOutputFile));
        manager.setCurrentAudioDeviceType (TestAudioDevice::deviceName, false);
    }

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    // "default" becomes an empty name, which leaves the choice of output to the manager.
    setup.outputDeviceName = settings.deviceName == "default" ? juce::String() : settings.deviceName;
    setup.sampleRate = settings.sampleRate;
    setup.bufferSize = settings.bufferSize;

    // No inputs and two outputs; an empty string means success.
    errorText = manager.initialise (0, 2, nullptr, false, {}, &setup);

    // Success with no device still counts as a failure.
    if (errorText.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
        errorText = "no audio output device";

    if (errorText.isNotEmpty())
    {
        manager.closeAudioDevice();
        return false;
    }

    manager.addAudioCallback (&callback);
    callbackAdded = true;
    return true;
}

void AudioOutput::close()
{
    if (callbackAdded)
        manager.removeAudioCallback (&callback);

    callbackAdded = false;
    manager.closeAudioDevice();
}

juce::String AudioOutput::getDeviceName() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getName() : juce::String();
}

double AudioOutput::getSampleRate() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentSampleRate() : 0.0;
}

int AudioOutput::getBufferSize() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
}
