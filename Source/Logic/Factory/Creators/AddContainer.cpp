/*
 * Builds a ContainerComponent from a description. The common attribute pass names it and builds
 * its children inside it, and it returns the colours, border radius and group that the container
 * then takes. The container's own keys add the band across its top. Its size is then bound to the
 * view, and the view both shows and owns it, whatever parent the caller passed.
 */
#include "Logic/Factory/Creators/AddContainer.h"

#include "Components/ContainerComponent.h"
#include "Logic/Factory/KeyTable.h"
#include "Views/ViewComponent.h"

namespace
{
struct ContainerBuild
{
    ComponentManager& manager;
    ContainerComponent& container;
};

using Kind = DescriptionKey::Kind;

// A container's own keys, read after the common attribute pass: the band across its top.
const KeyTable<ContainerBuild> containerKeys {
    { "Background-Fill-Top-Color", Kind::colour, [] (ContainerBuild& b, const juce::var& value)
      {
          b.container.headerColour = b.manager.ParseColour (value.toString());
          // Only a colour turns the band on. An opacity or an amount given without a colour leaves
          // the band hidden.
          b.container.showHeader = true;
      } },
    { "Background-Fill-Top-Opacity", Kind::number, [] (ContainerBuild& b, const juce::var& value)
      { b.container.headerOpacity = value; } },
    { "Background-Fill-Top-Amount", Kind::number, [] (ContainerBuild& b, const juce::var& value)
      { b.container.headerHeight = ComponentManager::ToInteger (value); } },
};
} // namespace

std::vector<DescriptionKey> Creators::ContainerKeys()
{
    return containerKeys.keys();
}

juce::Component* Creators::AddContainer (ComponentManager* manager, ViewComponent* view, juce::Component*, ComponentManager::Description description)
{
    if (view == nullptr || description == nullptr)
        return nullptr;

    auto container = std::make_unique<ContainerComponent>();

    // Children listed under "Component" are built now, inside the container.
    const auto attributes = manager->ParseCommonAttributes (manager, container.get(), view, description);

    container->setName (attributes.name);
    // Fill and outline take separate opacities from the record, so the fill can fade while the
    // outline stays solid.
    container->backgroundColour = attributes.colour.withAlpha (attributes.backgroundOpacity);
    container->outlineColour = attributes.outlineColour.withAlpha (attributes.colourOpacity);
    // The record holds an integer radius; the container stores it as a float.
    container->cornerRadius = (float) attributes.borderRadius;
    container->groupName = attributes.group;

    ContainerBuild b { *manager, *container };
    containerKeys.apply (b, *description);

    manager->BindSize (container.get(), view, description);

    // Always a child of the view, in the view's coordinates, whatever its description's parent.
    view->addAndMakeVisible (container.get());
    view->components.push_back (std::move (container));
    // Returns null: the container is reached through the view's component list, not through the
    // return value.
    return nullptr;
}
