#include "Logic/Factory/Creators/AddContainer.h"

#include "Components/ContainerComponent.h"
#include "Views/ViewComponent.h"

juce::Component* Creators::AddContainer (ComponentManager* manager, ViewComponent* view, juce::Component*, ComponentManager::Description description)
{
    if (view == nullptr || description == nullptr)
        return nullptr;

    auto container = std::make_unique<ContainerComponent>();

    // Children listed under "Component" are built now, inside the container.
    const auto attributes = manager->ParseCommonAttributes (manager, container.get(), view, description);

    container->setName (attributes.name);
    container->backgroundColour = attributes.colour.withAlpha (attributes.backgroundOpacity);
    container->outlineColour = attributes.outlineColour.withAlpha (attributes.colourOpacity);
    container->cornerRadius = (float) attributes.borderRadius;
    container->groupName = attributes.group;

    for (const auto& property : description->getProperties())
    {
        const auto key = property.name.toString();

        if (key.equalsIgnoreCase ("Background-Fill-Top-Color"))
        {
            container->headerColour = manager->ParseColour (property.value.toString());
            container->showHeader = true;
        }
        else if (key.equalsIgnoreCase ("Background-Fill-Top-Opacity"))
        {
            container->headerOpacity = property.value;
        }
        else if (key.equalsIgnoreCase ("Background-Fill-Top-Amount"))
        {
            container->headerHeight = ComponentManager::ToInteger (property.value);
        }
    }

    manager->BindSize (container.get(), view, description);

    // Always a child of the view, in the view's coordinates, whatever its description's parent.
    view->addAndMakeVisible (container.get());
    view->components.push_back (std::move (container));
    return nullptr;
}
