#pragma once

#include "Logic/Factory/ComponentManager.h"

#include <vector>

namespace Creators
{
/** The "Combo" creator: a drop-down list whose entries run named UI methods. `view` must
    not be null; the combo box belongs to it. */
juce::Component* AddCombo (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);

/** The keys it reads of a description (after the common pass, where it runs one). */
std::vector<DescriptionKey> ComboKeys();
} // namespace Creators
