/*
 * Builds the program's single fixed-size window around a MainComponent. Its close button is routed
 * to the core instead of closing the window directly.
 */
#include "Window/StandaloneWindow.h"

#include "Window/ProductLook.h"

StandaloneWindow::StandaloneWindow (StandaloneApplication& c, EventOutput& output, StandaloneSettings& settings,
                                    const AudioDeviceChoice& device, const juce::File& screenshotFile)
    : juce::DocumentWindow ("Quorvia", ProductLook::background, juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton)
    , core (c)
{
    setUsingNativeTitleBar (true);
    // The window owns and deletes the content; passing true sizes the window to the component, and
    // centreWithSize then reuses that size.
    setContentOwned (std::make_unique<MainComponent> (core, output, settings, device, screenshotFile).release(), true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void StandaloneWindow::closeButtonPressed()
{
    // The core finishes (goes offline, closes the pipe and the recordings), then the
    // application quits.
    core.requestQuit();
}
