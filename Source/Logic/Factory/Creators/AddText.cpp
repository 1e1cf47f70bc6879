/*
 * Builds a read-only juce::Label from a "Text" description. A key table fills a TextBuild with the
 * text, name and justification, which go straight onto the label, and with colour, darkness, font
 * and visibility, which AddText applies only after every key has run. The font starts as
 * AvenirBook at its own height; that height is carried separately so that a later Font-Weight
 * switch to AvenirMedium keeps it.
 */
#include "Logic/Factory/Creators/AddText.h"

#include "Logic/Factory/KeyTable.h"
#include "Views/ViewComponent.h"

namespace
{
// What a text's keys gather before the label is finished.
struct TextBuild
{
    ComponentManager& manager;
    juce::Label& label;
    juce::Font font;
    // The height the current font should have: seeded from the book font's height and replaced by
    // Font-Height, so Font-Weight can reapply it to the new font.
    float carriedHeight;
    juce::Colour colour {};
    // Passed to Colour::darker once all keys have run; at 0 the colour is unchanged.
    float darker = 0.0f;
    bool visible = true;
};

using Kind = DescriptionKey::Kind;

// Texts run no common attribute pass. Order matters: "Opacity" acts on the colour read before
// it, "Font-Kerning" on the height set before it, and a "Font-Height" after "Font-Weight"
// resizes the medium font.
const KeyTable<TextBuild> textKeys {
    { "Text", Kind::text, [] (TextBuild& b, const juce::var& value)
      { b.label.setText (value.toString().replace ("<version>", ComponentManager::versionString), juce::dontSendNotification); } },
    { "Name", Kind::text, [] (TextBuild& b, const juce::var& value)
      { b.label.setName ("Text." + value.toString()); } },
    { "Color", Kind::colour, [] (TextBuild& b, const juce::var& value)
      { b.colour = b.manager.ParseColour (value.toString()); } },
    { "Color-Darker", Kind::number, [] (TextBuild& b, const juce::var& value)
      { b.darker = ComponentManager::ToDarkness (value); } },
    { "Justification", Kind::text, [] (TextBuild& b, const juce::var& value)
      {
          const auto text = value.toString();

          // Only "Centered" and "Right" (any case) change the justification; any other text leaves
          // the label's default.
          if (text.equalsIgnoreCase ("Centered"))
              b.label.setJustificationType (juce::Justification::centred);
          else if (text.equalsIgnoreCase ("Right"))
              b.label.setJustificationType (juce::Justification::right);
      } },
    { "Opacity", Kind::number, [] (TextBuild& b, const juce::var& value)
      { b.colour = b.colour.withAlpha ((float) value); } },
    { "Font-Height", Kind::number, [] (TextBuild& b, const juce::var& value)
      {
          // The var is read as a float and kept, then applied to the current font, book or medium.
          b.carriedHeight = value;
          b.font.setHeight (b.carriedHeight);
      } },
    { "Font-Weight", Kind::text, [] (TextBuild& b, const juce::var&)
      {
          // The value is not read: any Font-Weight value selects the medium font.
          b.font = b.manager.GetFont ("AvenirMedium");
          b.font.setHeight (b.carriedHeight);
      } },
    { "Font-Kerning", Kind::number, [] (TextBuild& b, const juce::var& value)
      {
          // A zero-height font would divide by zero; JUCE fonts are never that small.
          if (b.font.getHeight() > 0.0f)
              b.font.setExtraKerningFactor ((float) value / b.font.getHeight() + 0.3f);
      } },
    { "Visible", Kind::text, [] (TextBuild& b, const juce::var& value)
      { b.visible = ! value.toString().equalsIgnoreCase ("false"); } },
};
} // namespace

std::vector<DescriptionKey> Creators::TextKeys()
{
    return textKeys.keys();
}

juce::Component* Creators::AddText (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description)
{
    auto label = std::make_unique<juce::Label>();
    label->setEditable (false, false, false);

    const auto font = manager->GetFont ("AvenirBook");
    // The book font's own height is the carried height until a Font-Height key replaces it.
    TextBuild b { *manager, *label, font, font.getHeight() };

    if (description != nullptr)
        textKeys.apply (b, *description);

    // Colour and darkness are combined here, after all keys, so a Color-Darker placed before Color
    // in the description still applies; Opacity, by contrast, acted on the colour when it ran.
    label->setColour (juce::Label::textColourId, b.colour.darker (b.darker));
    label->setFont (b.font);
    // Sized after the font is set.
    manager->BindSize (label.get(), view, description);

    // Visible is false only when the description's Visible was "false" in any case.
    return ComponentManager::BindComponentToParent (manager, view, parent, std::move (label), b.visible);
}
