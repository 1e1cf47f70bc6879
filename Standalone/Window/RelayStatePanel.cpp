/*
 * Turns a StandaloneStatus snapshot into three values held by the panel, and repaints only when
 * one of them changes. paint then draws a coloured dot with "Connected" or "Disconnected", a grey
 * details line, and a line saying what the relay is doing.
 */
#include "Window/RelayStatePanel.h"

#include "Window/ProductLook.h"

#include <cmath>

void RelayStatePanel::update (const StandaloneStatus& status)
{
    const auto rate = status.announcedSampleRate;
    // The details text is one of three: without a relay link, it says whether the program is
    // serving; with a link and a positive rate, it gives the rate, with one decimal only when the
    // rate is fractional (44100.0 gives "44100 Hz, 512 samples per block" and 22050.5 gives
    // "22050.5 Hz, …"); a rate of zero or less means the host has not started audio.
    auto newDetails = ! status.relayConnected ? juce::String (status.serving ? "Waiting for a relay" : "Starting")
                      : rate > 0.0            ? juce::String (rate, rate == std::floor (rate) ? 0 : 1) + " Hz, " + juce::String (status.announcedBlockSize) + " samples per block"
                                              : juce::String ("The host has not started audio yet");
    auto newState = status.relayConnected ? RelayState::describe (status.transport, status.relayRecording) : juce::String ("Idle");

    // Comparing with the stored values means a status update that changes nothing causes no
    // repaint.
    if (status.relayConnected != connected || newDetails != details || newState != relayState)
    {
        connected = status.relayConnected;
        details = std::move (newDetails);
        relayState = std::move (newState);
        repaint();
    }
}

void RelayStatePanel::paint (juce::Graphics& g)
{
    const auto colour = connected ? ProductLook::connected : ProductLook::inactive;
    const auto centre = getIndicatorCentre().toFloat();

    g.setColour (colour);
    // The 20 px dot is centred on getIndicatorCentre (10, 16), so it spans x 0 to 20 and the
    // heading text starting at x 30 stays clear of it.
    g.fillEllipse (juce::Rectangle<float> (20.0f, 20.0f).withCentre (centre));

    g.setFont (ProductLook::mediumFont (23.0f));
    g.drawText (connected ? "Connected" : "Disconnected", 30, 2, getWidth() - 30, 28, juce::Justification::centredLeft);

    g.setColour (ProductLook::inactive);
    g.setFont (ProductLook::bookFont (16.0f));
    g.drawText (details, 0, 36, getWidth(), 20, juce::Justification::centredLeft);

    g.setColour (ProductLook::text);
    g.setFont (ProductLook::mediumFont (18.0f));
    g.drawText ("Relay: " + relayState, 0, 60, getWidth(), 22, juce::Justification::centredLeft);
}
