#pragma once

#include "Console/AudioDeviceChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    Two boxes in the window: the device type ("No playback", ALSA, JACK) and that type's
    output devices, scanned afresh whenever the type is picked (a JACK server started after
    quorvia shows up then). Picking a device calls onChoice. Message thread.
*/
class DevicePicker : public juce::Component
{
public:
    explicit DevicePicker (const AudioDeviceChoice& current);

    /** The device the user picked. */
    std::function<void (const AudioDeviceChoice&)> onChoice;

    void resized() override;

private:
    void typePicked();
    void devicePicked();
    void fillDevices (const juce::String& type, const juce::String& selected);

    juce::ComboBox typeBox, deviceBox;
    juce::StringArray deviceNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevicePicker)
};
