#include "Logic/Factory/Creators/AddText.h"

#include "Logic/Context/QvRepo.h"
#include "Logic/Styles/StyleManager.h"
#include "Views/ViewComponent.h"

juce::Component* Creators::AddText (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description)
{
    auto label = std::make_unique<juce::Label>();
    label->setEditable (false, false, false);

    auto* styles = QvRepo::styleManager.get();
    auto font = styles != nullptr ? styles->GetFont ("AvenirBook") : juce::Font();
    juce::Colour colour;
    float darker = 0.0f;
    bool visible = true;
    auto carriedHeight = font.getHeight();

    if (description != nullptr)
    {
        // Order matters: "Opacity" acts on the colour read before it, "Font-Kerning" on the
        // height set before it, and a "Font-Height" after "Font-Weight" resizes the medium font.
        for (const auto& property : description->getProperties())
        {
            const auto key = property.name.toString();
            const auto& value = property.value;

            if (key.equalsIgnoreCase ("Text"))
            {
                label->setText (value.toString().replace ("<version>", ComponentManager::versionString), juce::dontSendNotification);
            }
            else if (key.equalsIgnoreCase ("Name"))
            {
                label->setName ("Text." + value.toString());
            }
            else if (key.equalsIgnoreCase ("Color"))
            {
                colour = manager->ParseColour (value.toString());
            }
            else if (key.equalsIgnoreCase ("Color-Darker"))
            {
                darker = ComponentManager::ToDarkness (value);
            }
            else if (key.equalsIgnoreCase ("Justification"))
            {
                const auto text = value.toString();

                if (text.equalsIgnoreCase ("Centered"))
                    label->setJustificationType (juce::Justification::centred);
                else if (text.equalsIgnoreCase ("Right"))
                    label->setJustificationType (juce::Justification::right);
            }
            else if (key.equalsIgnoreCase ("Opacity"))
            {
                colour = colour.withAlpha ((float) value);
            }
            else if (key.equalsIgnoreCase ("Font-Height"))
            {
                carriedHeight = value;
                font.setHeight (carriedHeight);
            }
            else if (key.equalsIgnoreCase ("Font-Weight"))
            {
                font = styles != nullptr ? styles->GetFont ("AvenirMedium") : juce::Font();
                font.setHeight (carriedHeight);
            }
            else if (key.equalsIgnoreCase ("Font-Kerning"))
            {
                // A zero-height font would divide by zero; JUCE fonts are never that small.
                if (font.getHeight() > 0.0f)
                    font.setExtraKerningFactor ((float) value / font.getHeight() + 0.3f);
            }
            else if (key.equalsIgnoreCase ("Visible"))
            {
                visible = ! value.toString().equalsIgnoreCase ("false");
            }
        }
    }

    label->setColour (juce::Label::textColourId, colour.darker (darker));
    label->setFont (font);
    manager->BindSize (label.get(), view, description);

    return ComponentManager::BindComponentToParent (manager, view, parent, std::move (label), visible);
}
