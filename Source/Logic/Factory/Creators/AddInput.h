#pragma once

#include "Logic/Factory/ComponentManager.h"

#include <vector>

namespace Creators
{
/** The "Input" creator: a single- or multi-line text field that runs named UI methods.
    `view` must not be null; the input belongs to it. */
juce::Component* AddInput (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);

/** The keys it reads of a description (after the common pass, where it runs one). */
std::vector<DescriptionKey> InputKeys();
} // namespace Creators
