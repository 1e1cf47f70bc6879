#pragma once

#include "Logic/Factory/ComponentManager.h"

#include <vector>

namespace Creators
{
/** The "SVG" creator: an icon the view paints itself, filled with a colour or a gradient.
    Builds no component of its own. */
juce::Component* AddSVG (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);

/** The keys it reads of a description (after the common pass, where it runs one). */
std::vector<DescriptionKey> SVGKeys();
} // namespace Creators
