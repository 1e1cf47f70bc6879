#pragma once

#include "Logic/Factory/ComponentManager.h"

#include <vector>

namespace Creators
{
/** The "Button" creator: the framework's general action control, a ShapeButtonExt with
    text, icon, toggle, spinner, check-box and mandatory-field behaviour; a click runs the
    named "OnClick" method with the view. Caller-owned when `view` is null. */
juce::Component* AddButton (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);

/** The keys it reads of a description (after the common pass, where it runs one). */
std::vector<DescriptionKey> ButtonKeys();
} // namespace Creators
