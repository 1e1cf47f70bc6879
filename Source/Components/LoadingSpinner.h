#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

    /** Listens on the UI bus when `onEvent` or `offEvent` is set: a message whose key (the
        text before any "~") is `onEvent` shows and animates the spinner, one whose key is
        `offEvent` hides it again. Keys compare ignoring case. Needs `listenToBus`. */
    void bindEvents();

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void actionListenerCallback (const juce::String& message) override;

    /** How the spinner reaches the UI bus, set by its creator so that the widget knows no
        bus of its own: `listenToBus` registers a listener and says whether a bus took it,
        `stopListeningToBus` removes it again. */
    std::function<bool (juce::ActionListener*)> listenToBus;
    std::function<void (juce::ActionListener*)> stopListeningToBus;

    juce::Colour spinnerColour;
    juce::String onEvent;
    juce::String offEvent;

    /** Repaints per second while shown. */
    static constexpr int framesPerSecond = 30;

private:
    bool isBound = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingSpinner)
};
