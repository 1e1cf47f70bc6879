/*
 * Gives every view its shared behaviour: it owns the components a factory put into it, paints a
 * background and icon outlines, and finds components by their dotted "Type.Name" names. Those
 * lookups serve the UI message handler, which locks or unlocks a named text editor. resized()
 * moves anchored components using offsets stored under each component's name hash. A process-wide
 * atomic counter rises in each constructor and falls in each destructor.
 */
#include "Views/ViewComponent.h"

#include "Components/ComboBoxExt.h"

#include <atomic>

namespace
{
std::atomic<int> liveViews { 0 };

// Splits text at any of breakCharacters and returns the token at index, or an empty string when
// there are fewer tokens; for "ui_component_lock~Text.user" split at "~", index 0 is
// "ui_component_lock" and index 1 is "Text.user".
juce::String getToken (const juce::String& text, const char* breakCharacters, int index)
{
    juce::StringArray tokens;
    tokens.addTokens (text, breakCharacters, "");
    return tokens[index];
}

bool hasType (const juce::Component& component, const juce::String& type)
{
    juce::StringArray tokens;
    tokens.addTokens (component.getName(), ".", "");
    return ! tokens.isEmpty() && tokens[0].equalsIgnoreCase (type);
}

bool hasName (const juce::Component& component, const juce::String& name)
{
    juce::StringArray tokens;
    tokens.addTokens (component.getName(), ".", "");
    return ! tokens.isEmpty() && tokens[1].equalsIgnoreCase (name);
}
} // namespace

ViewComponent::ViewComponent()
{
    ++liveViews;
}

ViewComponent::~ViewComponent()
{
    // Anchor records hold raw pointers into components, so they are cleared first; the components
    // are then destroyed from the end of the vector backwards.
    svgs.clear();
    anchorOffsets.clear();
    anchorPoints.clear();

    while (! components.empty())
        components.pop_back();

    --liveViews;
}

int ViewComponent::getNumLiveViews() noexcept
{
    return liveViews.load();
}

//==============================================================================
void ViewComponent::AddSVG (ComponentManager::SVG record)
{
    svgs.push_back (std::move (record));
}

std::vector<juce::Component*> ViewComponent::FindComponentsByType (const juce::String& type) const
{
    std::vector<juce::Component*> found;

    for (const auto& component : components)
        if (hasType (*component, type))
            found.push_back (component.get());

    return found;
}

juce::Component* ViewComponent::FindComponentByName (const juce::String& name) const
{
    for (const auto& component : components)
    {
        if (hasName (*component, name))
            return component.get();

        // One level deep only: a top-level component's direct children are checked before the next
        // top-level component, and grandchildren never are.
        for (auto* child : component->getChildren())
            if (hasName (*child, name))
                return child;
    }

    return nullptr;
}

ComponentManager::SVG* ViewComponent::findSVGByName (const juce::String& name)
{
    for (auto& record : svgs)
        if (record.name.equalsIgnoreCase (name))
            return &record;

    jassertfalse;
    return nullptr;
}

//==============================================================================
void ViewComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    for (const auto& record : svgs)
    {
        if (record.drawable == nullptr)
            continue;

        // Only the drawable's outline is used. It is scaled into the drawable's bounds with its
        // proportions kept, then filled with the record's own gradient or colour.
        auto path = record.drawable->getOutlineAsPath();
        const auto bounds = record.drawable->getBounds().toFloat();
        const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

        if (path.isEmpty() || w <= 0.0f || h <= 0.0f)
            continue;

        path.scaleToFit (x, y, w, h, true);

        if (record.hasGradient)
        {
            // From the right edge at height y + h - w down to the bottom-left corner: 45 degrees.
            auto gradient = record.gradient;
            // For a 20-wide, 40-high icon at the origin, the gradient runs from (20, 20) to (0,
            // 40).
            gradient.point1 = { x + w, y + h - w };
            gradient.point2 = { x, y + h };
            g.setGradientFill (gradient);
        }
        else
        {
            path.closeSubPath();
            g.setColour (record.colour);
        }

        g.fillPath (path);
    }
}

void ViewComponent::resized()
{
    const auto viewHeight = getHeight();

    for (const auto& anchor : anchorPoints)
    {
        if (anchor.component == nullptr)
            continue;

        auto* component = anchor.component;
        // The component's distance from the view's bottom edge, looked up by the hash of its name;
        // a name with no stored offset reads as 0.
        const auto distance = anchorOffsets[component->getName().hash()];

        if ((anchor.flags & anchorBottom) != 0)
        {
            // The bottom edge is pinned and the height stretches, and the top edge stays unless it
            // would fall below the bottom. With viewHeight 600 and distance 50, a component at y
            // 100 spans 100 to 550; one at y 560 gets top 550 and height 0.
            const auto bottom = viewHeight - distance;
            const auto top = juce::jmin (component->getY(), bottom);
            component->setBounds (component->getX(), top, component->getWidth(), bottom - top);
        }

        if ((anchor.flags & anchorTop) != 0)
            component->setBounds (component->getX(), viewHeight - distance, component->getWidth(), component->getHeight());
    }
}

void ViewComponent::actionListenerCallback (const juce::String& message)
{
    if (! isVisible() || ! message.containsChar ('~'))
        return;

    const auto key = getToken (message, "~", 0);
    const auto argument = getToken (message, "~", 1);

    if (key.equalsIgnoreCase ("ui_component_lock"))
        setInputLocked (argument, true);
    else if (key.equalsIgnoreCase ("ui_component_unlock"))
        setInputLocked (argument, false);
}

void ViewComponent::setInputLocked (const juce::String& argument, bool locked)
{
    // The part of the argument after its first dot names the editor, so "Text.user" targets the
    // component named "user"; anything that is not a TextEditor is left alone.
    if (auto* input = dynamic_cast<juce::TextEditor*> (FindComponentByName (getToken (argument, ".", 1))))
    {
        input->setReadOnly (locked);
        input->repaint();
    }
}

void ViewComponent::textEditorTextChanged (juce::TextEditor&)
{
}

void ViewComponent::comboBoxChanged (juce::ComboBox* box)
{
    // Only a change the user makes runs the method, not the selection set while building.
    auto* comboBox = dynamic_cast<ComboBoxExt*> (box);

    if (comboBox == nullptr || ! comboBox->hasKeyboardFocus (true) || comboBox->findMethod == nullptr)
        return;

    if (auto method = comboBox->findMethod (comboBox->onChangeMethodName))
        method (comboBox);
}
