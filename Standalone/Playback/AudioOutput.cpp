/*
 * Opens playback through an AudioDeviceManager that each instance owns. open() first closes any
 * earlier device. It then registers either the test device type alone, or only the named type once
 * that type is shown to have the wanted device. After that it initialises zero inputs and two
 * outputs and attaches the callback. close() detaches the callback only when open() attached it,
 * so open() and the destructor may both call it. The getters read the current device and give an
 * empty name or zero when there is none.
 */
#include "Playback/AudioOutput.h"

#include "Playback/TestAudioDeviceType.h"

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
    close();

    const auto wantsTestDevice = settings.deviceName == TestAudioDevice::deviceName;

    // The test device alone: the system's types are not even scanned, so nothing depends on
    // the sound hardware of the machine.
    if (wantsTestDevice)
    {
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (settings.testOutputFile));
        manager.setCurrentAudioDeviceType (TestAudioDevice::deviceName, false);
    }

    // A type asked for by name is the only one the manager knows, so nothing falls back to
    // another type's device behind the user's back.
    if (! wantsTestDevice && settings.deviceType.isNotEmpty() && ! addOnlyType (settings, errorText))
        return false;

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    // "default" becomes an empty name, which the setup takes as the type's default output.
    setup.outputDeviceName = settings.deviceName == "default" ? juce::String() : settings.deviceName;
    setup.sampleRate = settings.sampleRate;
    setup.bufferSize = settings.bufferSize;

    // With selectDefaultDeviceOnFailure false, a device that fails to open is not swapped for
    // another one.
    errorText = manager.initialise (0, 2, nullptr, false, {}, &setup);

    // An empty error with no current device still counts as a failure.
    if (errorText.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
        errorText = "no audio output device";

    if (errorText.isNotEmpty())
    {
        // The callback was never added on this path, so callbackAdded stays false and close() will
        // not remove it.
        manager.closeAudioDevice();
        return false;
    }

    manager.addAudioCallback (&callback);
    callbackAdded = true;
    return true;
}

bool AudioOutput::addOnlyType (const Settings& settings, juce::String& errorText)
{
    auto type = createScannedType (settings.deviceType);

    if (type == nullptr)
    {
        errorText = "this build cannot play through " + settings.deviceType;
        return false;
    }

    // The argument false asks for output devices, so an empty list means there is nothing to play
    // through.
    const auto names = type->getDeviceNames (false);

    if (names.isEmpty())
    {
        // JACK gets its own message, because with it an empty list means no server or no playback
        // ports.
        errorText = settings.deviceType == "JACK" ? "no JACK server runs (or it has no playback ports)"
                                                  : "no " + settings.deviceType + " output device";
        return false;
    }

    const auto wanted = settings.deviceName == "default" ? juce::String() : settings.deviceName;

    // An empty wanted name accepts the type's default. A named device must match exactly: "hw:1"
    // against "default" and "hw:0" gives the error that lists both.
    if (wanted.isNotEmpty() && ! names.contains (wanted))
    {
        errorText = "no " + settings.deviceType + " device \"" + wanted + "\"; there are: \"" + names.joinIntoString ("\", \"") + "\"";
        return false;
    }

    // The type goes to the manager only after every check has passed. On any failure it dies with
    // the local pointer.
    manager.addAudioDeviceType (std::move (type));
    return true;
}

std::unique_ptr<juce::AudioIODeviceType> AudioOutput::createScannedType (const juce::String& typeName)
{
    std::unique_ptr<juce::AudioIODeviceType> type;

#if JUCE_LINUX || JUCE_BSD
    // Any other name, and every name on other platforms, leaves the type null; addOnlyType reports
    // that as a type this build cannot play through.
    if (typeName == "ALSA")
        type.reset (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    else if (typeName == "JACK")
        type.reset (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
#endif

    if (type != nullptr)
        type->scanForDevices();

    return type;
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

juce::String AudioOutput::getDeviceTypeName() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getTypeName() : juce::String();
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
