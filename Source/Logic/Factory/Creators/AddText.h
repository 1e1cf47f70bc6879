#pragma once

#include "Logic/Factory/ComponentManager.h"

#include <vector>

namespace Creators
{
/** The "Text" creator: a read-only label. Caller-owned when `view` is null. */
juce::Component* AddText (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);

/** The keys it reads of a description (after the common pass, where it runs one). */
std::vector<DescriptionKey> TextKeys();
} // namespace Creators
