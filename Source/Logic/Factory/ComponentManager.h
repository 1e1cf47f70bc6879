#pragma once

#include "Logic/Factory/BuildContext.h"
#include "Logic/Factory/DescriptionKey.h"
#include "Shared/QuorviaVersion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

class ShapeButtonExt;
class ViewComponent;

/**
    The component factory: turns one component description (a JSON object of a view's
    "Component" array) into a live component placed in a view, through a creator registered
    per "Type". It also owns the registry of icons that descriptions name, and the parsers
    every creator shares (position and size, colours with style-sheet look-ups, gradients).

    It is the build: the context it was made with (styles, bus, methods, settings) goes down
    to every creator it calls, which reaches it through the manager it is handed, as the
    children it builds do. One instance lives in the application context; everything runs on
    the message thread.
*/
class ComponentManager
{
public:
    using Description = juce::DynamicObject::Ptr;
    using ComponentCreator = juce::Component* (*) (ComponentManager*, ViewComponent*, juce::Component*, Description);

    /** An icon drawn by a view. The drawing belongs to the icon registry and is shared by every
        record of the same name; its bounds are the icon's place in the view. */
    struct SVG
    {
        juce::String name;
        juce::DrawableComposite* drawable = nullptr;
        juce::ColourGradient gradient;
        juce::Colour colour;
        bool hasGradient = false;
    };

    /** The icon boxes of a button. */
    struct Icon
    {
        juce::DrawableComposite* icon = nullptr;
        juce::DrawableComposite* toggleIcon = nullptr;
        juce::Rectangle<int> iconBounds;
        juce::Rectangle<int> textBounds;
    };

    /** What the common attribute pass reads from a description; the has-flags say which
        fields the description set itself, for the merge with a style template. */
    struct CommonAttributes
    {
        juce::String name;
        bool hasName = false;
        juce::String onClick;
        bool hasOnClick = false;
        juce::String hint;
        bool hasHint = false;
        juce::String group;
        bool hasGroup = false;
        juce::Colour colour;
        bool hasColour = false;
        juce::Colour outlineColour;
        bool hasOutlineColour = false;
        juce::Font font;
        bool hasFontHeight = false;
        bool isMediumWeight = false;
        bool hasFontWeight = false;
        juce::Rectangle<int> bounds;
        float backgroundOpacity = 1.0f;
        bool hasBackgroundOpacity = false;
        float disabledOpacity = 1.0f;
        bool hasDisabledOpacity = false;
        float colourOpacity = 1.0f;
        bool hasColourOpacity = false;
        float colourDarker = 0.0f;
        bool hasColourDarker = false;
        int borderRadius = 0;
        bool hasBorderRadius = false;
        juce::Colour trackColour;
        bool hasTrackColour = false;
        int anchorFlags = 0;
        bool isAnchorBottom = false;
        bool isAnchorTop = false;
        std::vector<juce::Component*> children;
        std::map<size_t, juce::String> extraAttributes;
    };

    /** Positions and sizes from descriptions are kept within ±this many pixels: far beyond any
        screen, and small enough that JUCE's geometry and painting never overflow. */
    static constexpr int maximumCoordinate = 16384;

    /** A position or size read from a description: rounded half to even, within
        ±maximumCoordinate, 0 when not a finite number. */
    static int ToCoordinate (double value);

    /** A whole number read from a description, given as a number or as text: truncated toward
        zero and kept within ±maximumCoordinate like positions, so that font heights, radii and
        other counts never overflow what they are combined with. 0 when not a number. */
    static int ToInteger (const juce::var& value);

    /** How much darker a colour is made, read from a description: 0 when not a finite number
        or below 0 (JUCE's darker() divides by 1 + amount), at most maximumDarkness. */
    static float ToDarkness (const juce::var& value);
    static constexpr float maximumDarkness = 1000.0f;

    /** Font heights given with this adjustment are set this much smaller. */
    static constexpr int appleFontHeightAdj = 2;

    /** Replaces "<version>" in texts. */
    static constexpr const char* versionString = QuorviaVersion::text;

    /** A factory that builds with `context`; without one it builds with no styles, bus or
        settings. */
    explicit ComponentManager (const BuildContext& context = {});
    ~ComponentManager();

    /** What the build needs of the application; the creators read it here. */
    const BuildContext& getContext() const noexcept { return context; }

    /** Fills the icon registry, then registers the creators. */
    void InitializeComponents();

    /** Fills the icon registry from the configured resource folder or the embedded resources. */
    void InitializeResources();

    /** Registers (or replaces) the creator of a component type. */
    void RegisterCreator (const juce::String& type, ComponentCreator creator);

    /** Builds the component a description asks for; null when no creator applies. */
    juce::Component* AddComponent (ViewComponent* view, juce::Component* parent, Description description);

    /** Builds every entry of a view description's "Component" member (an array, whose
        elements that are not objects describe nothing, or one object) into `view`. */
    void AddComponents (ViewComponent* view, Description viewObject);

    /** Every key a creator, the common attribute pass or the placement reads, with the kind
        of value it expects; a key read by several appears once, with its first kind. */
    static std::vector<DescriptionKey> GetDescriptionKeys();

    /** "X", "Y", "Width" and "Height", as BindSize() reads them. */
    static std::vector<DescriptionKey> GetPositionKeys();

    /** The keys of the common attribute pass. */
    static std::vector<DescriptionKey> GetCommonAttributeKeys();

    /** The registered drawing of an icon, or null. Shared: not a copy. */
    juce::DrawableComposite* FindSVG (const juce::String& name) const;

    /** Reads "X", "Y", "Width", "Height" (an "X" of "Name.anything" means the right edge of
        the view's component Name), rounds half to even and sets the component's bounds. */
    juce::Rectangle<int> BindSize (juce::Component* component, ViewComponent* view, Description description);

    /** "X", "Y", "Width", "Height" as integers, 0 when absent. */
    static juce::Rectangle<int> ParsePosition (Description object);

    /** The property `name` of the style sheet's "Global" section; void when there is none
        (or no style sheet). */
    juce::var GetGlobalProperty (const juce::String& name) const;

    /** The style sheet's font of that name; JUCE's default font without a style sheet. */
    juce::Font GetFont (const juce::String& name) const;

    /** The global style property named by the value, or the value itself. */
    juce::var ParseValue (const juce::var& value) const;

    /** "FF" + the global property named by the text (or the text itself), read as ARGB. */
    juce::Colour ParseColour (const juce::String& text) const;

    /** The stops of a "Gradient" object; the painter sets the end points. */
    static juce::ColourGradient ParseGradient (Description object);

    /** Attaches a new component to its parent (or the view) and gives it to the view;
        without a view the caller owns the returned component. */
    static juce::Component* BindComponentToParent (ComponentManager* manager, ViewComponent* view, juce::Component* parent,
                                                   std::unique_ptr<juce::Component> component, bool visible);

    /** Anchors are recorded by the common attribute pass; nothing to do here. */
    static void AddAnchorPoints (ComponentManager* manager, ViewComponent* view, juce::Component*, juce::Component*);

    /** Builds a component from the style sheet's "Component" template of that type. */
    juce::Component* CreateComponent (const juce::String& type, ViewComponent* view);

    /** A button built from a template; the caller owns it. */
    std::unique_ptr<ShapeButtonExt> CreateButton (const juce::String& type);

    /** A label built from a template; the caller owns it. */
    std::unique_ptr<juce::Label> CreateText (const juce::String& type);

    /** The common first pass of buttons, inputs, containers and spinners. */
    CommonAttributes ParseCommonAttributes (ComponentManager* manager, juce::Component* component, ViewComponent* view,
                                            Description description);

    /** Expands the style sheet's "Component" template named `styleName` into `attributes`:
        parses it with the same component and view, then merges it under the fields the
        description set itself. A template already being expanded (one that names itself,
        directly or through others) is ignored with a debug line. */
    void ApplyStyle (const juce::String& styleName, juce::Component* component, ViewComponent* view, CommonAttributes& attributes);

    /** Fields `own` did not set itself are taken from the template's record `base`. */
    static void MergeCommonAttributes (CommonAttributes& base, CommonAttributes& own);

    /** The global style property named by the value's text, as text, or the value's text. */
    juce::String GetGlobalOrLiteralText (const juce::var& value) const;

    /** The icon record of a button's "Icon" value. */
    Icon ParseIcon (ComponentManager* manager, Description object);

    /** The drawing named by the global-or-literal text of the value. */
    juce::DrawableComposite* ParseSVG (ComponentManager* manager, const juce::var& value);

    //==============================================================================
    // The creators, by the factory's names. Each lives in Creators/ with a header of its own
    // (Creators::AddButton in Creators/AddButton.h, ...); these forward to it.
    static juce::Component* AddSVG (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description);
    static juce::Component* AddText (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description);
    static juce::Component* AddButton (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description);
    static juce::Component* AddInput (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description);
    static juce::Component* AddCombo (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description);
    static juce::Component* AddContainer (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description);
    static juce::Component* AddLoadingSpinner (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description);

    /** Adds menu entries ({"Text", "OnClick", "Menu-Item"}) to `menu`, or to the combo box's
        root menu when `menu` is null. A chosen entry runs its named method, looked up with
        `findMethod` when it is chosen, with the view. */
    static void AddComboMenu (const juce::var& entries, ViewComponent* view, juce::ComboBox* comboBox, juce::PopupMenu* menu,
                              bool isProjectMenu, BuildContext::MethodLookup findMethod = MethodRepo::FindMethod);

    /** Number of registered icons (tests and diagnostics). */
    size_t getNumIcons() const { return drawables.size(); }

private:
    /** The style sheet's "Component" template of that type, or null. */
    juce::DynamicObject::Ptr FindTemplate (const juce::String& type) const;

    /** A widget built by `creator` from a template, owned by the caller. */
    template <typename Widget>
    std::unique_ptr<Widget> BuildFromTemplate (ComponentCreator creator, const juce::String& type);

    void RegisterIcon (const juce::String& name, std::unique_ptr<juce::Drawable> drawable);
    juce::String GetGlobalText (const juce::String& name) const;

    BuildContext context;
    std::map<size_t, ComponentCreator> creators;
    std::map<size_t, std::unique_ptr<juce::Drawable>> drawables;

    // Style templates being expanded by ApplyStyle, innermost last: a template that names
    // itself, directly or through others, stops there.
    juce::StringArray stylesInProgress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentManager)
};
