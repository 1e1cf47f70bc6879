#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class ComponentManager;
class DocumentWindowExt;
class ShapeButtonExt;
class StyleManager;
class ViewComponent;

/**
    Builds every view description once and shows them on request: an embedded view ("Type"
    "Main") inside the plug-in's editor, any other view in a top-level window of its own.
    It also wires what spans several components of a view: button groups and anchors.

    It builds with the component factory it is given, and hands the factory's context to the
    views it makes. One instance lives in the application context; message thread only.
*/
class ViewManager
{
public:
    struct ViewEntry
    {
        DocumentWindowExt* window = nullptr;
        ViewComponent* view = nullptr;
        int type = 0; // 0: embedded in the editor; 1: a window of its own
    };

    /** A view manager that builds with `factory`; without one it only wires and shows views
        built elsewhere. */
    explicit ViewManager (ComponentManager* factory = nullptr);
    ~ViewManager();

    /** Builds a view for every description the style manager filed under "View"; `parent`
        (the editor) is where OpenView() shows embedded views and centres windows. */
    void InitializeViews (juce::Component* parent);

    /** Design size over the main display's usable size (nothing reads it yet). */
    void CalculateAdjustments();

    /** Builds one view from a whole description document. */
    void CreateView (const juce::var& description, juce::Component* parent);

    /** The view class for a view name; null (and a debug line) when there is none. */
    std::unique_ptr<ViewComponent> CreateViewComponent (const juce::String& type, juce::Component* parent);

    /** The first view whose name, or whose window's name, equals `name` ignoring case. */
    ViewEntry* GetView (const juce::String& name);

    void InitializeView (ViewComponent* view);
    void InitializeMandatoryFields (ViewComponent* view);

    /** Registers the button with each of its mandatory inputs. */
    void BindMandatoryFields (ShapeButtonExt* button, ViewComponent* view);

    void BindErrorMessages (ViewComponent* view);
    void InitializeButtonGroups (ViewComponent* view);
    void InitializeAnchorPoints (ViewComponent* view);

    /** The last view opened in the editor, or "Main". */
    juce::String GetCurrentView() const;

    /** Shows a view: an embedded one fills the editor, a window view is centred on the
        editor (or placed at x, y when either is non-zero). */
    ViewEntry* OpenView (const juce::String& name, int x, int y);

    void HideAllWindows();
    void CloseWindow (const juce::String& name);

    /** Every built view, in creation order. */
    const std::vector<ViewEntry>& getViews() const noexcept { return views; }

    float getWidthAdjustment() const noexcept { return widthAdjustment; }
    float getHeightAdjustment() const noexcept { return heightAdjustment; }

private:
    /** The style sheet of the factory's context, or null. */
    StyleManager* getStyles() const;

    ComponentManager* factory = nullptr;
    juce::Component::SafePointer<juce::Component> host;
    std::vector<ViewEntry> views;
    std::vector<std::unique_ptr<DocumentWindowExt>> windows;
    std::vector<std::unique_ptr<ViewComponent>> viewComponents;
    float widthAdjustment = 0.0f;
    float heightAdjustment = 0.0f;
    juce::String currentView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewManager)
};
