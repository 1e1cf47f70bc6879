/*
 * A spinner that one bus message key shows and animates and another hides. It reaches the bus only
 * through the two callbacks its creator supplies.
 */
#include "Components/LoadingSpinner.h"

LoadingSpinner::LoadingSpinner() = default;

LoadingSpinner::~LoadingSpinner()
{
    // Unregisters only if bindEvents succeeded, so a spinner that was never bound makes no bus
    // call.
    if (isBound && stopListeningToBus != nullptr)
        stopListeningToBus (this);
}

void LoadingSpinner::bindEvents()
{
    // Binds at most once, and not at all when neither event name is set.
    if (isBound || (onEvent.isEmpty() && offEvent.isEmpty()))
        return;

    if (listenToBus != nullptr)
        isBound = listenToBus (this);
}

void LoadingSpinner::paint (juce::Graphics& g)
{
    // The process-wide default look-and-feel, so a view's own look cannot restyle it.
    g.setColour (spinnerColour);
    juce::LookAndFeel::getDefaultLookAndFeel().drawSpinningWaitAnimation (g, spinnerColour, 0, 0, getWidth(), getHeight());
}

void LoadingSpinner::timerCallback()
{
    repaint();
}

void LoadingSpinner::actionListenerCallback (const juce::String& message)
{
    const auto key = message.upToFirstOccurrenceOf ("~", false, false);

    if (onEvent.isNotEmpty() && key.equalsIgnoreCase (onEvent))
    {
        setVisible (true);
        startTimerHz (framesPerSecond);
    }
    else if (offEvent.isNotEmpty() && key.equalsIgnoreCase (offEvent))
    {
        stopTimer();
        setVisible (false);
    }
}
