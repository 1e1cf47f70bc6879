#pragma once

#include "Logic/Factory/ComponentManager.h"

namespace Creators
{
/** The "SVG" creator: an icon the view paints itself, filled with a colour or a gradient.
    Builds no component of its own. */
juce::Component* AddSVG (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);
} // namespace Creators
