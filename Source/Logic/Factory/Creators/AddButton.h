#pragma once

#include "Logic/Factory/ComponentManager.h"

namespace Creators
{
/** The "Button" creator: the framework's general action control, a ShapeButtonExt with
    text, icon, toggle, spinner, check-box and mandatory-field behaviour; a click runs the
    named "OnClick" method with the view. Caller-owned when `view` is null. */
juce::Component* AddButton (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description);
} // namespace Creators
