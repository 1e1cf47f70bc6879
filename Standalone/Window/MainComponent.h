#pragma once

#include "Application/StandaloneApplication.h"
#include "Console/StandaloneSettings.h"
#include "Window/DevicePicker.h"
#include "Window/LevelMeter.h"
#include "Window/RelayStatePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The window's content: the link and relay state, a level meter per channel, the switch for
    isRelayEnabled, the record button, a line on playback and recordings, and the output
    device picker, whose choice it stores in the settings for the next start. It polls the
    core 30 times a second; the core never calls into it.

    With a screenshot file it pictures itself once, as soon as a relay is linked and audible.
*/
class MainComponent : public juce::Component,
                      private juce::Timer
{
public:
    static constexpr int width = 440, height = 370;

    MainComponent (StandaloneApplication& core, EventOutput& output, StandaloneSettings& settings,
                   const AudioDeviceChoice& device, const juce::File& screenshotFile);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Where a channel's meter lies, in this component's coordinates. */
    juce::Rectangle<int> getMeterBounds (int channel) const;

private:
    void timerCallback() override;
    void takeScreenshotIfDue (const StandaloneStatus& status);

    StandaloneApplication& core;
    EventOutput& output;
    StandaloneSettings& settings;
    const juce::File screenshotFile;
    bool screenshotTaken = false;

    RelayStatePanel statePanel;
    LevelMeter leftMeter { "L" }, rightMeter { "R" };
    juce::ToggleButton relaySwitch { "Relay enabled" };
    juce::TextButton recordButton { "Record" };
    juce::Label playbackLine, recordingLine;
    DevicePicker devicePicker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
