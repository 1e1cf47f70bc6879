/*
 * Loads two embedded font faces, hands one of them to every font request by name or boldness, and
 * draws text buttons and toggle buttons as pills in the colours set in the constructor. Fonts from
 * bookFont() and mediumFont() only carry a face name. getTypefaceForFont() turns that name back
 * into a loaded face and falls back to the stock look when that face failed to load.
 */
#include "Window/ProductLook.h"

#include "BinaryData.h"

namespace
{
juce::Typeface::Ptr loadFace (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// Fonts carry the face's name; the look maps it back to the embedded face.
constexpr const char* bookName = "Quorvia Book";
constexpr const char* mediumName = "Quorvia Medium";
} // namespace

ProductLook::ProductLook()
    : book (loadFace (BinaryData::AvenirBook_otf, BinaryData::AvenirBook_otfSize))
    , medium (loadFace (BinaryData::AvenirMedium_otf, BinaryData::AvenirMedium_otfSize))
{
    setColour (juce::ResizableWindow::backgroundColourId, background);
    setColour (juce::DocumentWindow::textColourId, text);
    setColour (juce::TextButton::buttonColourId, accent);
    // Toggled text buttons, such as the record button while recording or pending, take this colour
    // through drawButtonBackground().
    setColour (juce::TextButton::buttonOnColourId, warning);
    setColour (juce::TextButton::textColourOffId, buttonText);
    setColour (juce::TextButton::textColourOnId, buttonText);
    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, connected);
    setColour (juce::ToggleButton::tickDisabledColourId, inactive);
}

juce::Font ProductLook::bookFont (float height)
{
    return juce::Font (bookName, height, juce::Font::plain);
}

juce::Font ProductLook::mediumFont (float height)
{
    return juce::Font (mediumName, height, juce::Font::plain);
}

juce::Typeface::Ptr ProductLook::getTypefaceForFont (const juce::Font& font)
{
    // Any font that is neither named as the medium face nor bold gets the book face, whatever name
    // it carries.
    const auto wantsMedium = font.getTypefaceName() == mediumName || font.isBold();
    const auto& face = wantsMedium ? medium : book;

    return face != nullptr ? face : juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void ProductLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                        bool isHighlighted, bool isDown)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    auto colour = button.getToggleState() ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;

    // Only one adjustment applies: disabled takes precedence over pressed, and pressed over
    // hovered.
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.36f);
    else if (isDown)
        colour = colour.darker (0.2f);
    else if (isHighlighted)
        colour = colour.brighter (0.1f);

    g.setColour (colour);
    g.fillRoundedRectangle (bounds, bounds.getHeight() / 2.0f);
}

juce::Font ProductLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font is half the button height, capped at 18, so a 32-pixel button gets 16.
    return mediumFont (juce::jmin (18.0f, (float) buttonHeight * 0.5f));
}

void ProductLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    // A switch: a pill with a knob, green and to the right when on.
    const auto bounds = button.getLocalBounds().toFloat();
    // The track is 44 by 24, at the button's left edge and centred vertically.
    const auto track = bounds.withWidth (44.0f).withSizeKeepingCentre (44.0f, 24.0f).withX (bounds.getX());
    const auto on = button.getToggleState();

    g.setColour (on ? connected : inactive.withAlpha (0.5f));
    g.fillRoundedRectangle (track, track.getHeight() / 2.0f);

    // The knob is 18 across (24 minus 3 on each side) and sits 3 pixels inside the end that
    // matches the state: x + 3 when off and x + 23 when on.
    const auto knob = track.withWidth (track.getHeight()).reduced (3.0f).withX (on ? track.getRight() - track.getHeight() + 3.0f : track.getX() + 3.0f);
    g.setColour (isHighlighted ? text : text.withAlpha (0.95f));
    g.fillEllipse (knob);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (bookFont (17.0f));
    // The label starts 56 pixels from the left edge, 12 past the end of the track.
    g.drawText (button.getButtonText(), bounds.withTrimmedLeft (track.getWidth() + 12.0f), juce::Justification::centredLeft);
}
