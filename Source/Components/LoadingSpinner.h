#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    JUCE's spinning wait animation. The animation follows the clock, so it only moves while
    the timer repaints it; nothing starts the timer yet and the factory adds the spinner
    hidden.
*/
class LoadingSpinner : public juce::Component, public juce::Timer, public juce::ActionListener
{
public:
    LoadingSpinner();
    ~LoadingSpinner() override;

    /** Where the spinner will subscribe to the UI messages that show and hide it; it has
        none yet. */
    void bindEvents();

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void actionListenerCallback (const juce::String& message) override;

    juce::Colour spinnerColour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingSpinner)
};
