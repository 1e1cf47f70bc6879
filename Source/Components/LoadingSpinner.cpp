#include "Components/LoadingSpinner.h"

LoadingSpinner::LoadingSpinner() = default;

LoadingSpinner::~LoadingSpinner() = default;

void LoadingSpinner::bindEvents()
{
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

void LoadingSpinner::actionListenerCallback (const juce::String&)
{
}
