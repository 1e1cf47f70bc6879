/*
 * Draws one channel's level as a bar filling a rounded track. The held level follows peaks up at
 * once and decays by a fixed factor on each push.
 */
#include "Window/LevelMeter.h"

#include "Window/ProductLook.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
constexpr float floorDb = -60.0f;
constexpr float fallPerUpdate = 0.85f; // about -1.4 dB at each of the window's 30 updates a second
constexpr int labelWidth = 22;
} // namespace

LevelMeter::LevelMeter (const juce::String& text)
    : label (text)
{
}

void LevelMeter::pushPeak (float peak)
{
    // From full scale, ten pushes with no new peak leave 0.85^10, about 0.2, which is roughly -14
    // dB.
    const auto next = juce::jmax (peak, level * fallPerUpdate);

    if (std::abs (next - level) > 1.0e-4f)
    {
        // Snapping tiny levels to zero ends the decay, so a silent meter stops repainting.
        level = next < 1.0e-4f ? 0.0f : next;
        repaint();
    }
}

float LevelMeter::toProportion (float linearLevel) noexcept
{
    const auto db = juce::Decibels::gainToDecibels (linearLevel, floorDb);
    // A gain of 0.1 is -20 dB, which gives (-20 + 60) / 60, about two thirds of the bar. Anything
    // at or below -60 dB leaves the bar empty.
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);
}

void LevelMeter::paint (juce::Graphics& g)
{
    auto bounds = getLocalBounds().toFloat();

    g.setColour (ProductLook::inactive);
    g.setFont (ProductLook::mediumFont (15.0f));
    g.drawText (label, bounds.removeFromLeft ((float) labelWidth), juce::Justification::centredLeft);

    const auto radius = bounds.getHeight() / 2.0f;
    g.setColour (ProductLook::panel);
    g.fillRoundedRectangle (bounds, radius);

    const auto filled = bounds.withWidth (bounds.getWidth() * toProportion (level));

    if (filled.getWidth() > 0.0f)
    {
        // Green for most of the range, turning to the warning colour near full scale.
        juce::ColourGradient gradient (ProductLook::connected, bounds.getX(), 0.0f, ProductLook::warning, bounds.getRight(), 0.0f, false);
        gradient.addColour (0.8, ProductLook::connected);
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (filled, juce::jmin (radius, filled.getWidth() / 2.0f));
    }
}
