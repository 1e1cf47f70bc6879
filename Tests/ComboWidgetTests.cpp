/*
 * Tests ComboBoxExt and ComboLookAndFeel by painting them into images and comparing the pixels
 * with references drawn by plain JUCE. The helpers render a component tree onto a transparent ARGB
 * image, compare images pixel by pixel, and accept colours that differ by one step per channel.
 * They also forge mouse enter and exit events, and paint one popup row through any look. Each test
 * runs a table of cases and detaches a look before it is destroyed.
 */
#include "Components/ComboBoxExt.h"
#include "Components/ComboLookAndFeel.h"
#include "Components/LabelExt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
/** The component and its children as they would appear on screen, on a transparent image. */
juce::Image render (juce::Component& component)
{
    // The final true clears the image, so pixels that nothing paints stay fully transparent, which
    // isBlank relies on.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes never match, and this check also keeps getPixelAt inside both
    // images.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

bool isBlank (const juce::Image& image)
{
    return sameImages (image, juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true));
}

bool nearlyEqual (juce::Colour a, juce::Colour b)
{
    // One step per channel absorbs rounding in blending: 0.4 white over black gives 102 per
    // channel, and 101 or 103 would still pass.
    const auto near = [] (juce::uint8 x, juce::uint8 y)
    { return std::abs ((int) x - (int) y) <= 1; };
    return near (a.getAlpha(), b.getAlpha()) && near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue());
}

/** An enter or exit of the mouse over `component`, as JUCE would deliver it. */
juce::MouseEvent mouseEventFor (juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    // Position and modifiers are empty, the click count is zero, and both timestamps are the
    // current time.
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component, now, {}, now, 0, false };
}

/** JUCE's own popup row, given the font a ComboLookAndFeel would use. */
struct FourthGenerationLookWithFont : public juce::LookAndFeel_V4
{
    // The reference look returns whatever font the test copies in, so its rows differ from a
    // ComboLookAndFeel row only where that look draws differently.
    juce::Font getPopupMenuFont() override { return font; }

    juce::Font font;
};

juce::Image renderPopupRow (juce::LookAndFeel& look, bool isTicked, bool isHighlighted)
{
    juce::Image image (juce::Image::ARGB, 200, 26, true);
    juce::Graphics g (image);
    // The arguments, in order: not a separator, active, highlighted and ticked as asked, no
    // sub-menu, then the text, with no shortcut, icon or colour.
    look.drawPopupMenuItem (g, image.getBounds(), false, true, isHighlighted, isTicked, false,
                            "Second item", {}, nullptr, nullptr);
    return image;
}

/** A framework combo box as the combo factory leaves it, with two items. */
std::unique_ptr<ComboBoxExt> makeCombo (const juce::String& hint, const juce::String& textWhenNothingSelected, int selectedId)
{
    auto combo = std::make_unique<ComboBoxExt>();
    combo->lookAndFeel.font = juce::Font (14.0f);
    combo->setLookAndFeel (&combo->lookAndFeel);
    combo->setColour (juce::ComboBox::textColourId, juce::Colours::white);
    combo->setSize (160, 26);
    combo->addItem ("First", 1);
    combo->addItem ("Second", 2);
    combo->setSelectedId (selectedId, juce::dontSendNotification);
    combo->setTextWhenNothingSelected (textWhenNothingSelected);
    combo->hint = hint;
    return combo;
}
} // namespace

//==============================================================================
TEST (ComboBoxExt, OutlineLightsUpOnlyWhileTheMouseIsOverAFrameworkComboBox)
{
    const auto background = juce::Colours::black;
    const auto outline = juce::Colours::red;
    // A lit outline must look like 40% white laid over the black background, a grey, while an
    // unlit one stays the red outline colour.
    const auto hovered = background.overlaidWith (juce::Colours::white.withAlpha (0.4f));

    const struct
    {
        const char* situation;
        bool isFrameworkBox, mouseEnters, mouseExits;
        juce::Colour expected;
    } cases[] = {
        { "framework box, mouse elsewhere", true, false, false, outline },
        { "framework box, mouse over", true, true, false, hovered },
        { "framework box, mouse gone again", true, true, true, outline },
        { "plain box drawn by the same look, mouse over", false, true, false, outline },
    };

    for (const auto& c : cases)
    {
        ComboLookAndFeel sharedLook; // outlives the plain box
        std::unique_ptr<juce::ComboBox> box;

        if (c.isFrameworkBox)
        {
            auto combo = std::make_unique<ComboBoxExt>();
            // This installs the box's own lookAndFeel member; until then a fresh ComboBoxExt uses
            // the default look, as TextBoxIsALabelExtOnlyWhileItsOwnLookIsInstalled checks.
            combo->setLookAndFeel (&combo->lookAndFeel);
            box = std::move (combo);
        }
        else
        {
            box = std::make_unique<juce::ComboBox>();
            box->setLookAndFeel (&sharedLook);
        }

        box->setSize (120, 24);
        box->setColour (juce::ComboBox::backgroundColourId, background);
        box->setColour (juce::ComboBox::outlineColourId, outline);

        // mouseEnter and mouseExit are called directly, so no real pointer or window is needed;
        // the exit case runs both, in order.
        if (c.mouseEnters)
            box->mouseEnter (mouseEventFor (*box));

        if (c.mouseExits)
            box->mouseExit (mouseEventFor (*box));

        const auto image = render (*box);

        // Pixels that the 1 px outline covers whole: middle of the left edge and of the top edge.
        EXPECT_TRUE (nearlyEqual (image.getPixelAt (0, 12), c.expected)) << c.situation << ": " << image.getPixelAt (0, 12).toString();
        EXPECT_TRUE (nearlyEqual (image.getPixelAt (40, 0), c.expected)) << c.situation << ": " << image.getPixelAt (40, 0).toString();

        // For a ComboBoxExt the look is one of its own members, destroyed before the
        // juce::ComboBox base, so it is detached first.
        box->setLookAndFeel (nullptr);
    }
}

TEST (ComboBoxExt, KeepsJucesRoundedCornersUnlessGivenARadiusOfItsOwn)
{
    const struct
    {
        int cornerRadius;
        bool isCornerClear; // the pixel one in from the top-left corner
    } cases[] = {
        { 0, false }, // JUCE's 3 px corner still covers it
        { 10, true },
    };

    for (const auto& c : cases)
    {
        ComboBoxExt combo;
        combo.setLookAndFeel (&combo.lookAndFeel);
        combo.setSize (120, 24);
        combo.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
        combo.cornerRadius = c.cornerRadius;

        // With a 10 px radius the curve leaves pixel (1, 1) unpainted, so on a transparent image
        // its alpha is zero.
        EXPECT_EQ (render (combo).getPixelAt (1, 1).getAlpha() == 0, c.isCornerClear) << "radius " << c.cornerRadius;
    }
}

TEST (ComboBoxExt, ShowsItsHintWhenNothingIsSelected)
{
    // Each combo box must look exactly like its reference: one showing the expected text the
    // way JUCE shows its text for an empty selection, or showing the selected item.
    const struct
    {
        const char* situation;
        juce::String hint, textWhenNothingSelected;
        int selectedId;
        juce::String referenceTextWhenNothingSelected;
        int referenceSelectedId;
    } cases[] = {
        { "hint over the factory's text", "Pick one", "Select an option", 0, "Pick one", 0 },
        { "hint without a text of JUCE's", "Pick one", "", 0, "Pick one", 0 },
        { "no hint", "", "Select an option", 0, "Select an option", 0 },
        { "an item selected", "Pick one", "Select an option", 2, "", 2 },
    };

    // blank has no hint, no text and no selection; every case must draw something beyond it.
    const auto blank = render (*makeCombo ({}, {}, 0));

    for (const auto& c : cases)
    {
        const auto image = render (*makeCombo (c.hint, c.textWhenNothingSelected, c.selectedId));
        // The reference has no hint and uses JUCE's own empty-selection text or a selection. A
        // match therefore shows that the hint is drawn exactly as JUCE draws that text, that it
        // wins over the factory's text, and that it vanishes once an item is selected.
        const auto reference = render (*makeCombo ({}, c.referenceTextWhenNothingSelected, c.referenceSelectedId));

        EXPECT_TRUE (sameImages (image, reference)) << c.situation;
        EXPECT_FALSE (sameImages (image, blank)) << c.situation << ": no text drawn";
    }
}

TEST (ComboBoxExt, TextBoxIsALabelExtOnlyWhileItsOwnLookIsInstalled)
{
    ComboLookAndFeel sharedLook; // outlives the plain box
    ComboBoxExt combo;
    EXPECT_EQ (combo.textBox, nullptr) << "JUCE's default look made the first text box";

    combo.setLookAndFeel (&combo.lookAndFeel);
    ASSERT_NE (combo.textBox, nullptr);
    EXPECT_EQ (combo.textBox->getParentComponent(), &combo);

    combo.setLookAndFeel (nullptr);
    EXPECT_EQ (combo.textBox, nullptr) << "the LabelExt is gone with the look that made it";
    EXPECT_EQ (dynamic_cast<LabelExt*> (combo.getChildComponent (0)), nullptr);

    juce::ComboBox plain;
    plain.setLookAndFeel (&sharedLook);
    const auto* const plainTextBox = plain.getChildComponent (0);
    // A plain ComboBox given the same look type still gets an ordinary Label, so the look alone
    // does not produce a LabelExt.
    EXPECT_NE (dynamic_cast<const juce::Label*> (plainTextBox), nullptr);
    EXPECT_EQ (dynamic_cast<const LabelExt*> (plainTextBox), nullptr);
    plain.setLookAndFeel (nullptr);
}

TEST (ComboBoxExt, EditorOfTheTextBoxTakesTheComboInputRestrictions)
{
    const struct
    {
        juce::String inputRestrictions, typed, expected;
    } cases[] = {
        { "0123456789", "a1b2c3", "123" },
        { "", "a1b2c3", "a1b2c3" }, // as the combo factory leaves it: anything goes
        { "x", juce::String::repeatedString ("x", 150), juce::String::repeatedString ("x", 100) },
    };

    for (const auto& c : cases)
    {
        ComboBoxExt combo;
        combo.lookAndFeel.font = juce::Font (13.0f);
        combo.setLookAndFeel (&combo.lookAndFeel);
        combo.setSize (120, 24);
        // showEditor creates a TextEditor only for an editable text box.
        combo.setEditableText (true);
        combo.inputRestrictions = c.inputRestrictions;

        ASSERT_NE (combo.textBox, nullptr);
        // The label's font must be the look's font, here 13 px.
        EXPECT_EQ (combo.textBox->getFont(), combo.lookAndFeel.font);

        combo.showEditor();
        auto* const editor = combo.textBox->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << c.inputRestrictions;

        // insertTextAtCaret passes through the editor's input filter, so restricted characters are
        // dropped; the third case shows a 100-character cap, where 150 typed x's leave 100.
        editor->insertTextAtCaret (c.typed);
        EXPECT_EQ (editor->getText(), c.expected) << c.inputRestrictions;
    }
}

//==============================================================================
TEST (ComboLookAndFeel, PopupRowsUseTheComboFontAndNeverDrawATick)
{
    const struct
    {
        float fontHeight;
        bool isTicked, isHighlighted;
    } cases[] = {
        { 12.0f, false, false },
        { 12.0f, true, false },
        { 12.0f, true, true },
        { 40.0f, true, false }, // a 26 px row limits it to 24 / 1.3 px
    };

    for (const auto& c : cases)
    {
        ComboLookAndFeel look;
        look.font = juce::Font (c.fontHeight);
        // getPopupMenuFont must return the combo font unchanged, for the 40 px case as well.
        EXPECT_EQ (look.getPopupMenuFont(), look.font);

        FourthGenerationLookWithFont reference;
        reference.font = look.font;

        const auto row = renderPopupRow (look, c.isTicked, c.isHighlighted);
        // The reference is LookAndFeel_V4 with the same font and no tick, so equality shows that
        // the combo look draws a ticked row as an unticked one, and otherwise exactly as JUCE
        // would.
        const auto untickedReference = renderPopupRow (reference, false, c.isHighlighted);

        EXPECT_FALSE (isBlank (row)) << c.fontHeight;
        EXPECT_TRUE (sameImages (row, untickedReference)) << c.fontHeight << (c.isTicked ? " ticked" : "");
        // This guards the check above: if JUCE drew ticked and unticked rows alike, that check
        // would prove nothing.
        EXPECT_FALSE (sameImages (row, renderPopupRow (reference, true, c.isHighlighted))) << "JUCE would draw a tick";

        juce::LookAndFeel_V4 jucesOwnFont;
        // The font must matter too: V4 with its own popup font draws a different row.
        EXPECT_FALSE (sameImages (row, renderPopupRow (jucesOwnFont, false, c.isHighlighted))) << c.fontHeight;
    }
}
