#pragma once

#include "Logic/Factory/ComponentManager.h"

namespace Creators
{
/** The "LoadingSpinner" creator: a busy indicator that starts hidden and is shown and
    hidden by the UI messages named by "onEvent" and "offEvent". Caller-owned when `view`
    is null. */
juce::Component* AddLoadingSpinner (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);
} // namespace Creators
