/*
 * Declares the top-level window, which keeps a reference to the core so that pressing close asks
 * the core to quit rather than destroying the window.
 */
#pragma once

#include "Window/MainComponent.h"

/** The program's window; closing it quits the program. */
class StandaloneWindow : public juce::DocumentWindow
{
public:
    StandaloneWindow (StandaloneApplication& core, EventOutput& output, StandaloneSettings& settings,
                      const AudioDeviceChoice& device, const juce::File& screenshotFile);

    void closeButtonPressed() override;

private:
    StandaloneApplication& core;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
