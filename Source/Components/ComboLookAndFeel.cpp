/*
 * Draws combo boxes and their popup menus on top of LookAndFeel_V4. Each override tries to see the
 * box as a ComboBoxExt through asComboBoxExt. When that cast fails, each extra (hover outline,
 * corner radius, hint, LabelExt text box) falls back to the V4 or V2 behaviour, so a plain
 * juce::ComboBox given this look still draws. The shared `font` member feeds both getPopupMenuFont
 * and getComboBoxFont, so menu rows and box text match.
 */
#include "Components/ComboLookAndFeel.h"

#include "Components/ComboBoxExt.h"
#include "Components/LabelExt.h"

#include <memory>

namespace
{
// Null for any box that is not a ComboBoxExt, so callers must test the result before reading its
// fields.
const ComboBoxExt* asComboBoxExt (const juce::ComboBox& box)
{
    return dynamic_cast<const ComboBoxExt*> (&box);
}
} // namespace

ComboLookAndFeel::ComboLookAndFeel() = default;

ComboLookAndFeel::~ComboLookAndFeel() = default;

void ComboLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                          const bool isSeparator, const bool isActive,
                                          const bool isHighlighted, const bool /*isTicked*/,
                                          const bool hasSubMenu, const juce::String& text,
                                          const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* const textColour)
{
    // LookAndFeel_V4's row, without the tick: the box itself already shows the selection.
    if (isSeparator)
    {
        // A separator is a 1-pixel line across the middle of the row, 5 pixels in from each side:
        // for a row 12 high, the top 6 rows (roundToInt of 5.5) are skipped.
        auto r = area.reduced (5, 0);
        r.removeFromTop (juce::roundToInt (((float) r.getHeight() * 0.5f) - 0.5f));

        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    // A colour passed in for the item overrides the look's text colour, but highlighted active
    // rows ignore both and use the highlighted text colour.
    const auto colour = textColour == nullptr ? findColour (juce::PopupMenu::textColourId) : *textColour;
    auto r = area.reduced (1);

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (colour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    // Side padding is at most 5 pixels and less on narrow rows: a 60-pixel row gets 3 (60 / 20).
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto itemFont = getPopupMenuFont();
    // The font is shrunk to fit but never grown: a 24-pixel row is 22 after the 1-pixel inset, so
    // the font is capped at about 16.9 pixels.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (itemFont.getHeight() > maxFontHeight)
        itemFont.setHeight (maxFontHeight);

    g.setFont (itemFont);

    // The icon column is taken even when there is no icon, so text in rows with and without icons
    // lines up; for the 22-pixel row above it is 17 pixels wide.
    const auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }

    if (hasSubMenu)
    {
        // The arrow size comes from the unshrunk popup font, not itemFont, so it does not follow
        // the clamp above.
        const auto arrowHeight = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowHeight).getX();
        const auto centreY = (float) r.getCentreY();

        juce::Path arrow;
        arrow.startNewSubPath (x, centreY - arrowHeight * 0.5f);
        arrow.lineTo (x + arrowHeight * 0.6f, centreY);
        arrow.lineTo (x, centreY + arrowHeight * 0.5f);
        g.strokePath (arrow, juce::PathStrokeType (2.0f));
    }

    // Keeps 3 pixels free at the right; the shortcut below is drawn right-aligned in the same
    // rectangle as the text.
    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = itemFont;
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

juce::Font ComboLookAndFeel::getPopupMenuFont()
{
    return font;
}

void ComboLookAndFeel::drawComboBox (juce::Graphics& g, const int width, const int height, const bool /*isButtonDown*/,
                                     const int /*buttonX*/, const int /*buttonY*/, const int /*buttonW*/, const int /*buttonH*/,
                                     juce::ComboBox& box)
{
    // LookAndFeel_V4's box with a hover outline and, for our boxes, their own corner radius.
    const auto* const ext = asComboBoxExt (box);
    const auto isHovered = ext != nullptr && ext->isMouseOver;

    // A ComboBoxExt radius of 0 counts as unset, so it gets the same 3-pixel default as a plain
    // box.
    auto cornerSize = ext != nullptr && ext->cornerRadius > 0 ? (float) ext->cornerRadius : 3.0f;

    // Inside a property panel's choice row the box is square, whatever radius it asks for.
    if (box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr)
        cornerSize = 0.0f;

    const juce::Rectangle<int> boxBounds (0, 0, width, height);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (boxBounds.toFloat(), cornerSize);

    // The hover outline is a fixed translucent white, whatever the box's own outline colour.
    g.setColour (isHovered ? juce::Colours::white.withAlpha (0.4f) : box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (boxBounds.toFloat().reduced (0.5f, 0.5f), cornerSize, 1.0f);

    // The arrow sits in a 20-pixel column ending 10 pixels from the right edge: for a 120-pixel
    // box it spans x 90 to 110, drawn as a chevron 3 pixels in from each side. The button
    // rectangle passed in is not used.
    const juce::Rectangle<int> arrowZone (width - 30, 0, 20, height);
    juce::Path arrow;
    arrow.startNewSubPath ((float) arrowZone.getX() + 3.0f, (float) arrowZone.getCentreY() - 2.0f);
    arrow.lineTo ((float) arrowZone.getCentreX(), (float) arrowZone.getCentreY() + 3.0f);
    arrow.lineTo ((float) arrowZone.getRight() - 3.0f, (float) arrowZone.getCentreY() - 2.0f);

    // A disabled box keeps its arrow but fades it to 20 percent.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::Font ComboLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return font;
}

juce::Label* ComboLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    if (auto* const ext = dynamic_cast<ComboBoxExt*> (&box))
    {
        // The box takes ownership of the released label; ext->textBox only points at it, so the
        // editor code can reach it.
        auto label = std::make_unique<LabelExt>();
        ext->textBox = label.get();
        return label.release();
    }

    return std::make_unique<juce::Label>().release();
}

void ComboLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    const auto* const ext = asComboBoxExt (box);
    // An empty hint falls back to the box's own nothing-selected text.
    const auto text = ext != nullptr && ext->hint.isNotEmpty() ? ext->hint : box.getTextWhenNothingSelected();

    // LookAndFeel_V2's drawing, with the chosen text, in the box's own text colour (the combo
    // factory sets it on the box, not on the look) rather than the look's.
    g.setColour (box.findColour (juce::ComboBox::textColourId).withMultipliedAlpha (0.5f));

    const auto labelFont = label.getLookAndFeel().getLabelFont (label);
    g.setFont (labelFont);

    // Text fills the label minus its border and may use as many lines as whole font heights fit: a
    // 40-pixel area with a 15-pixel font allows 2 lines, and anything under 30 pixels allows 1.
    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());

    g.drawFittedText (text, textArea, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) textArea.getHeight() / labelFont.getHeight())),
                      label.getMinimumHorizontalScale());
}
