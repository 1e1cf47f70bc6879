#include "Logic/Factory/Creators/AddSVG.h"

#include "Views/ViewComponent.h"

juce::Component* Creators::AddSVG (ComponentManager* manager, ViewComponent* view, juce::Component*, ComponentManager::Description description)
{
    if (description == nullptr)
        return nullptr;

    ComponentManager::SVG record;

    for (const auto& property : description->getProperties())
    {
        const auto key = property.name.toString();
        const auto& value = property.value;

        if (key.equalsIgnoreCase ("File"))
        {
            record.drawable = manager->FindSVG (value.toString());
            record.name = value.toString();
        }
        else if (key.equalsIgnoreCase ("Gradient"))
        {
            record.gradient = ComponentManager::ParseGradient (value.getDynamicObject());
            record.hasGradient = true;
        }
        else if (key.equalsIgnoreCase ("Color"))
        {
            record.colour = manager->ParseColour (value.toString());
        }
    }

    // Without a usable drawing there is nothing to place or paint.
    if (record.drawable == nullptr || view == nullptr)
    {
        juce::Logger::outputDebugString ("SVG " + record.name + " skipped: no such icon");
        return nullptr;
    }

    // The bounds go on the shared drawing itself: every record of this icon paints there.
    const auto bounds = manager->BindSize (record.drawable, view, description);
    record.drawable->setBoundingBox (bounds.toFloat());

    view->AddSVG (record);
    return nullptr;
}
