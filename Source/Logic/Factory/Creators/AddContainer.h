#pragma once

#include "Logic/Factory/ComponentManager.h"

#include <vector>

namespace Creators
{
/** The "Container" creator: a panel that groups components under a rounded, banded frame.
    `view` must not be null; the container belongs to it. */
juce::Component* AddContainer (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);

/** The keys it reads of a description (after the common pass, where it runs one). */
std::vector<DescriptionKey> ContainerKeys();
} // namespace Creators
