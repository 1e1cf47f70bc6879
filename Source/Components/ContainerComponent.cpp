/*
 * Holds a view's child components, finds them by short name and paints a frame over them.
 * paintOverChildren runs after the children have drawn, so the optional header band, the darkened
 * background tint and the outline all sit on top of them. The public look fields are read on every
 * paint.
 */
#include "Components/ContainerComponent.h"

#include "Components/GraphicsHelper.h"

namespace
{
// Built components are named "Type.Name"; lookups by name compare the part after the dot.
bool hasShortName (const juce::Component& component, const juce::String& name)
{
    // For "Slider.Gain" the tokens are "Slider" and "Gain", so a lookup for "gain" matches; any
    // text after a second dot is not part of the compared name.
    juce::StringArray tokens;
    tokens.addTokens (component.getName(), ".", "");
    return ! tokens.isEmpty() && tokens[1].equalsIgnoreCase (name);
}
} // namespace

ContainerComponent::ContainerComponent() = default;

ContainerComponent::~ContainerComponent() = default;

juce::Component* ContainerComponent::findComponentByName (const juce::String& name) const
{
    // Only two levels are searched and the first match in child order wins, so a duplicate short
    // name returns the earlier component.
    for (auto* child : getChildren())
    {
        if (hasShortName (*child, name))
            return child;

        for (auto* grandchild : child->getChildren())
            if (hasShortName (*grandchild, name))
                return grandchild;
    }

    juce::Logger::outputDebugString ("ContainerComponent findComponentByName - Component not found: " + name);
    return nullptr;
}

void ContainerComponent::paintOverChildren (juce::Graphics& g)
{
    const auto radius = (int) cornerRadius;

    // Corner flags go top-left, top-right, bottom-right, bottom-left, so each side's flag rounds
    // both of its corners.
    const auto frame = GraphicsHelper::CreateRoundedRectangle (getLocalBounds().toFloat(), radius,
                                                               roundLeftCorners, roundRightCorners,
                                                               roundRightCorners, roundLeftCorners,
                                                               false);

    if (showHeader)
    {
        const juce::Rectangle<float> bandArea (0.0f, 0.0f, (float) getWidth(), (float) headerHeight);
        // The band rounds only its top corners; its bottom edge stays square where it meets the
        // body.
        const auto band = GraphicsHelper::CreateRoundedRectangle (bandArea, radius,
                                                                  roundLeftCorners, roundRightCorners,
                                                                  false, false,
                                                                  false);
        g.setColour (headerColour.withAlpha (headerOpacity));
        g.fillPath (band);
    }

    // The tint goes over the band as well: an opaque background hides both.
    g.setColour (backgroundColour.darker (0.1f));
    g.fillPath (frame);

    g.setColour (outlineColour);
    g.strokePath (frame, juce::PathStrokeType (1.0f));
}
