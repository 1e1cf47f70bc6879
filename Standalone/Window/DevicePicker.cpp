/*
 * Fills a type box and a device box, and turns the user's picks into AudioDeviceChoice values
 * passed to onChoice. Type item IDs are offsets into AudioDeviceChoice::getKnownTypes() after the
 * fixed "No playback" ID. Device items follow deviceNames in order, which lets devicePicked()
 * index that array with the box's item index. The initial selection is set without notifications,
 * and the callbacks are attached only afterwards.
 */
#include "Window/DevicePicker.h"

#include "Playback/AudioOutput.h"

namespace
{
// Known types take IDs from 2 up, so the type at index 1 in the list gets ID 3.
constexpr int noPlaybackId = 1;

/** The type's output devices, its default one first. */
juce::StringArray scanOutputs (const juce::String& typeName)
{
    const auto type = AudioOutput::createScannedType (typeName);

    if (type == nullptr)
        return {};

    auto names = type->getDeviceNames (false);
    // Putting the default first makes index 0 mean the default device, which fillDevices() relies
    // on.
    names.move (type->getDefaultDeviceIndex (false), 0);
    return names;
}
} // namespace

DevicePicker::DevicePicker (const AudioDeviceChoice& current)
{
    addAndMakeVisible (typeBox);
    addAndMakeVisible (deviceBox);

    typeBox.addItem ("No playback", noPlaybackId);
    typeBox.addItemList (AudioDeviceChoice::getKnownTypes(), noPlaybackId + 1);
    deviceBox.setTextWhenNothingSelected ("Pick a type");
    deviceBox.setTextWhenNoChoicesAvailable ("No output device");

    // What plays now is shown without scanning every type: a device name without a type
    // (today's form, "default") shows under the type it usually belongs to.
    const auto typeIndex = AudioDeviceChoice::getKnownTypes().indexOf (current.type);

    if (current.isNone())
        typeBox.setSelectedId (noPlaybackId, juce::dontSendNotification);
    else if (typeIndex >= 0)
        typeBox.setSelectedId (noPlaybackId + 1 + typeIndex, juce::dontSendNotification);
    else if (current.device != "Test")
        typeBox.setSelectedId (noPlaybackId + 1, juce::dontSendNotification);

    if (typeBox.getSelectedId() > noPlaybackId)
        fillDevices (typeBox.getText(), current.device);

    typeBox.onChange = [this]
    { typePicked(); };
    deviceBox.onChange = [this]
    { devicePicked(); };
}

void DevicePicker::resized()
{
    auto area = getLocalBounds();
    typeBox.setBounds (area.removeFromLeft (120));
    area.removeFromLeft (8);
    deviceBox.setBounds (area);
}

void DevicePicker::typePicked()
{
    if (typeBox.getSelectedId() == noPlaybackId)
    {
        deviceBox.clear (juce::dontSendNotification);

        if (onChoice != nullptr)
            onChoice ({ {}, "none" });

        return;
    }

    // The type's default device right away: a type alone is a complete choice.
    fillDevices (typeBox.getText(), {});

    if (onChoice != nullptr)
        onChoice ({ typeBox.getText(), {} });
}

void DevicePicker::devicePicked()
{
    const auto index = deviceBox.getSelectedItemIndex();

    if (index < 0 || onChoice == nullptr)
        return;

    onChoice ({ typeBox.getText(), deviceNames[index] });
}

void DevicePicker::fillDevices (const juce::String& type, const juce::String& selected)
{
    deviceBox.clear (juce::dontSendNotification);
    deviceNames = scanOutputs (type);
    deviceBox.addItemList (deviceNames, 1);

    // A name missing from the fresh scan gives index -1, so no device is selected. An empty name
    // or "default" picks entry 0, which is the type's default.
    const auto index = selected.isEmpty() || selected == "default" ? 0 : deviceNames.indexOf (selected);
    deviceBox.setSelectedItemIndex (index, juce::dontSendNotification);
}
