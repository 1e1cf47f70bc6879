#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The product's look for the window: the colours of the plug-in's style sheet and main
    view, and its embedded TeX Gyre Adventor faces (AvenirBook for text, AvenirMedium for
    anything bold), with pill-shaped buttons and switches like the plug-in's editor.
*/
class ProductLook : public juce::LookAndFeel_V4
{
public:
    // GlobalStyle.json and MainView.json.
    static inline const juce::Colour background { 0xFF1D1734 }; // PrimaryBackgroundColor
    static inline const juce::Colour panel { 0xFF0C0915 };      // SecondaryBackgroundColor
    static inline const juce::Colour text { 0xFFFFFFFF };       // PrimaryTextColor
    static inline const juce::Colour connected { 0xFF04C564 };  // the "Connected" check mark
    static inline const juce::Colour inactive { 0xFFADADAD };   // disconnected, off
    static inline const juce::Colour accent { 0xFF8CA6FF };     // PrimaryButtonColor
    static inline const juce::Colour warning { 0xFFFF7B7C };    // TextErrorColor
    static inline const juce::Colour buttonText { 0xFF000000 }; // PrimaryButtonFontColor

    ProductLook();

    static juce::Font bookFont (float height);
    static juce::Font mediumFont (float height);

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown) override;

private:
    juce::Typeface::Ptr book, medium;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductLook)
};
