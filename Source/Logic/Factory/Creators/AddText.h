#pragma once

#include "Logic/Factory/ComponentManager.h"

namespace Creators
{
/** The "Text" creator: a read-only label. Caller-owned when `view` is null. */
juce::Component* AddText (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);
} // namespace Creators
