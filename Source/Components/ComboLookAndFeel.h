#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The look of the framework's combo boxes: JUCE's fourth-generation look, except that the
    box outline lights up while the mouse is over a ComboBoxExt, the popup menu rows use
    `font` and never draw a tick, and a ComboBoxExt's text box is a LabelExt, whose editor
    takes the box's input restrictions. A ComboBoxExt also shows its hint here when nothing
    is selected, and its corner radius when it has one.

    Each ComboBoxExt owns one of these; the combo factory sets `font` and the popup menu
    colours in its colour table.
*/
class ComboLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ComboLookAndFeel();
    ~ComboLookAndFeel() override;

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox& box) override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    /** A LabelExt, remembered as the box's textBox, for a ComboBoxExt; a plain label for
        any other box. The box owns the result. */
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;

    /** JUCE's empty-selection text, replaced by a ComboBoxExt's hint when it has one. */
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box,
                                              juce::Label& label) override;

    juce::Font font; // popup menu rows and the box's text

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboLookAndFeel)
};
