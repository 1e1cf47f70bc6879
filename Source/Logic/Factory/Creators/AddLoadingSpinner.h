#pragma once

#include "Logic/Factory/ComponentManager.h"

#include <vector>

namespace Creators
{
/** The "LoadingSpinner" creator: a busy indicator that starts hidden and is shown and
    hidden by the UI messages named by "onEvent" and "offEvent". Caller-owned when `view`
    is null. */
juce::Component* AddLoadingSpinner (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);

/** The keys it reads of a description (after the common pass, where it runs one). */
std::vector<DescriptionKey> LoadingSpinnerKeys();
} // namespace Creators
