#pragma once

#include "Logic/Factory/ComponentManager.h"

namespace Creators
{
/** The "Combo" creator: a drop-down list whose entries run named UI methods. `view` must
    not be null; the combo box belongs to it. */
juce::Component* AddCombo (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);
} // namespace Creators
