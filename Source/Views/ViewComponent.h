#pragma once

#include "Logic/Factory/ComponentManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

/**
    The base of every view: one component that owns what the component factory built into it
    from its description (ComponentManager::AddComponents), paints its
    background and icons, finds its components by type or name, keeps anchored components at
    a fixed distance from its bottom edge when resized, and reacts to a few UI messages.

    Components are named "Type.Name": the part before the first dot is the type that
    FindComponentsByType() compares, the part after it the name for FindComponentByName().
*/
class ViewComponent : public juce::Component,
                      public juce::ActionListener,
                      public juce::TextEditor::Listener,
                      public juce::ComboBox::Listener
{
public:
    /** Bit values of AnchorPoint::flags. */
    enum AnchorFlags
    {
        anchorTop = 1,
        anchorBottom = 4
    };

    struct AnchorPoint
    {
        int flags = 0;
        juce::Component* component = nullptr;
    };

    ViewComponent();
    ~ViewComponent() override;

    /** Called each time the view is opened: look up the driven components, then BindData(). */
    virtual void Initialize() = 0;

    /** Brings the view's components up to date with the application state. */
    virtual void BindData() = 0;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void actionListenerCallback (const juce::String& message) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    void AddSVG (ComponentManager::SVG record);

    /** Top-level components whose type (before the first dot) equals `type`, ignoring case. */
    std::vector<juce::Component*> FindComponentsByType (const juce::String& type) const;

    /** The first top-level component, or direct child of one, named `name` (after the first
        dot), ignoring case; null when none. */
    juce::Component* FindComponentByName (const juce::String& name) const;

    /** The first icon record named `name`, ignoring case; null when none. */
    ComponentManager::SVG* findSVGByName (const juce::String& name);

    /** Views alive in the process (diagnostics: views must not pile up). */
    static int getNumLiveViews() noexcept;

    juce::Colour backgroundColour;
    std::vector<std::unique_ptr<juce::Component>> components;
    std::vector<AnchorPoint> anchorPoints;
    std::map<size_t, int> anchorOffsets;
    juce::Component::SafePointer<juce::Component> hostComponent;
    std::vector<ComponentManager::SVG> svgs;

private:
    void setInputLocked (const juce::String& argument, bool locked);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewComponent)
};
