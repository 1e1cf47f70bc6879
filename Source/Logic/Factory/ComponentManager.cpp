/*
 * Builds live JUCE components from description objects and keeps the icon drawings and shared
 * parsers that every creator uses. InitializeComponents fills the icon registry, then a creator
 * table keyed by the hash of each type name. AddComponents walks a view's "Component" member and
 * AddComponent sends each description to the creator its "Type" names. Creators call back into the
 * placement, colour, gradient and icon parsers and finish with BindComponentToParent, which
 * attaches the component and hands ownership to the view. Style look-ups go through the context's
 * style manager; without one they yield void or default values and callers fall back to the
 * literal text.
 */
#include "Logic/Factory/ComponentManager.h"

#include "Components/ShapeButtonExt.h"

#include "Logic/Config/ConfigReader.h"
#include "Logic/Config/EmbeddedResources.h"
#include "Logic/Config/TextFile.h"
#include "Logic/Factory/Creators/AddButton.h"
#include "Logic/Factory/Creators/AddCombo.h"
#include "Logic/Factory/Creators/AddContainer.h"
#include "Logic/Factory/Creators/AddInput.h"
#include "Logic/Factory/Creators/AddLoadingSpinner.h"
#include "Logic/Factory/Creators/AddSVG.h"
#include "Logic/Factory/Creators/AddText.h"
#include "Logic/Factory/KeyTable.h"
#include "Logic/Styles/StyleManager.h"
#include "Views/ViewComponent.h"

#include <algorithm>
#include <cmath>

int ComponentManager::ToCoordinate (double value)
{
    // Infinities and NaN give 0 rather than being clamped to a limit. Finite values are clamped
    // first, then rounded: 20000.7 gives 16384 and -3.5 gives -4.
    if (! std::isfinite (value))
        return 0;

    // Half-way values go to the even neighbour (12.5 -> 12, 13.5 -> 14), as the default
    // floating-point rounding mode does.
    const auto limit = (double) maximumCoordinate;
    return (int) std::nearbyint (juce::jlimit (-limit, limit, value));
}

// Truncation toward zero comes before the clamp, so ToCoordinate only ever rounds a whole number:
// "12.9" gives 12, -7.8 gives -7, 1e9 gives 16384, and text that is not a number gives 0.
int ComponentManager::ToInteger (const juce::var& value)
{
    // A var converts text with getDoubleValue(), which, unlike getIntValue(), cannot overflow.
    return ToCoordinate (std::trunc ((double) value));
}

float ComponentManager::ToDarkness (const juce::var& value)
{
    // Negative amounts clamp to 0 and large ones to maximumDarkness: -2 gives 0, 5000 gives 1000,
    // NaN gives 0.
    const auto amount = (double) value;
    return std::isfinite (amount) ? (float) juce::jlimit (0.0, (double) maximumDarkness, amount) : 0.0f;
}

// The context is copied into the member, so the managers it points to, not the struct passed in,
// must outlive the factory.
ComponentManager::ComponentManager (const BuildContext& buildContext)
    : context (buildContext)
{
}

ComponentManager::~ComponentManager() = default;

//==============================================================================
void ComponentManager::InitializeComponents()
{
    // Calling this again reloads every icon, replacing entries of the same name, and re-registers
    // the same creators.
    InitializeResources();

    // Types are matched by the case-sensitive hash of the exact text, so a description's "Type" of
    // "button" finds no creator.
    RegisterCreator ("SVG", Creators::AddSVG);
    RegisterCreator ("Text", Creators::AddText);
    RegisterCreator ("Input", Creators::AddInput);
    RegisterCreator ("Button", Creators::AddButton);
    RegisterCreator ("Combo", Creators::AddCombo);
    RegisterCreator ("Container", Creators::AddContainer);
    RegisterCreator ("LoadingSpinner", Creators::AddLoadingSpinner);
}

// The factory's own names for its creators; each creator lives in Creators/ with its header.
juce::Component* ComponentManager::AddSVG (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description)
{
    // These forwarders give the factory static names that fit ComponentCreator, as CreateText and
    // CreateButton use them.
    return Creators::AddSVG (manager, view, parent, std::move (description));
}

juce::Component* ComponentManager::AddText (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description)
{
    return Creators::AddText (manager, view, parent, std::move (description));
}

juce::Component* ComponentManager::AddButton (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description)
{
    return Creators::AddButton (manager, view, parent, std::move (description));
}

juce::Component* ComponentManager::AddInput (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description)
{
    return Creators::AddInput (manager, view, parent, std::move (description));
}

juce::Component* ComponentManager::AddCombo (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description)
{
    return Creators::AddCombo (manager, view, parent, std::move (description));
}

juce::Component* ComponentManager::AddContainer (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description)
{
    return Creators::AddContainer (manager, view, parent, std::move (description));
}

juce::Component* ComponentManager::AddLoadingSpinner (ComponentManager* manager, ViewComponent* view, juce::Component* parent,
                                                      Description description)
{
    return Creators::AddLoadingSpinner (manager, view, parent, std::move (description));
}

void ComponentManager::RegisterCreator (const juce::String& type, ComponentCreator creator)
{
    // Assignment replaces an earlier creator of the same type; two type names whose hashes collide
    // share one slot.
    creators[type.hash()] = creator;
}

void ComponentManager::InitializeResources()
{
    const auto folder = ConfigReader::getInstance()->getValue ("LOCATION_OF_RESOURCE_FOLDER");
    juce::Logger::outputDebugString ("####LOCATION_OF_RESOURCE_FOLDER####" + folder);

    // Only an absolute path to an existing folder is scanned; any other value, including an empty
    // one, falls through to the embedded resources, and the early return below keeps the two
    // sources from mixing.
    if (juce::File::isAbsolutePath (folder) && juce::File (folder).exists())
    {
        juce::Array<juce::File> icons;

        // The scan is recursive and follows symbolic links without cycles; the extension test
        // ignores case, so "Logo.SVG" counts. Files with the same base name in different
        // subfolders register under one name, the later one found winning.
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (folder), true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
            if (entry.getFile().getFileExtension().equalsIgnoreCase (".svg"))
                icons.add (entry.getFile());

        for (const auto& file : icons)
        {
            // A file that is not text leaves an empty entry, as one that is not a drawing does.
            juce::String text;
            std::unique_ptr<juce::Drawable> drawing;

            // A read failure or text that is not XML leaves the drawing null, and that null is
            // still registered below.
            if (TextFile::read (file, text) == TextFile::Result::ok)
                if (const auto svg = juce::parseXML (text))
                    drawing = juce::Drawable::createFromSVG (*svg);

            // The key is the file name without its extension: "Check.svg" registers as "Check".
            RegisterIcon (file.getFileNameWithoutExtension(), std::move (drawing));
        }

        return;
    }

    // Each embedded "svg" entry is decoded from its bytes; a decode failure registers a null
    // drawing, as a bad file does.
    EmbeddedResources::forEach ("svg", [this] (const juce::String& key, const char* data, int size)
                                { RegisterIcon (key, juce::Drawable::createFromImageData (data, (size_t) size)); });
}

void ComponentManager::RegisterIcon (const juce::String& name, std::unique_ptr<juce::Drawable> drawable)
{
    // A file that fails to load still replaces an earlier drawing of that name.
    drawables[name.hash()] = std::move (drawable);
}

juce::DrawableComposite* ComponentManager::FindSVG (const juce::String& name) const
{
    const auto found = drawables.find (name.hash());

    if (found == drawables.end())
        return nullptr;

    // A null entry, or a drawing that is not a DrawableComposite, gives null, so callers see a
    // failed icon the same way as a missing one.
    return dynamic_cast<juce::DrawableComposite*> (found->second.get());
}

//==============================================================================
juce::Component* ComponentManager::AddComponent (ViewComponent* view, juce::Component* parent, Description description)
{
    if (description == nullptr)
        return nullptr;

    // Property names match ignoring case but the value is hashed as written. When a "Type"-like
    // property names no creator the loop goes on, so a second spelling such as "type" can still
    // succeed.
    for (const auto& property : description->getProperties())
    {
        if (! property.name.toString().equalsIgnoreCase ("Type"))
            continue;

        const auto creator = creators.find (property.value.toString().hash());

        // The description object itself goes to the creator, with the parent a nesting creator
        // supplies.
        if (creator != creators.end())
            return creator->second (this, view, parent, description);
    }

    return nullptr;
}

void ComponentManager::AddComponents (ViewComponent* view, Description viewObject)
{
    if (viewObject == nullptr)
        return;

    for (const auto& property : viewObject->getProperties())
    {
        if (! property.name.toString().equalsIgnoreCase ("Component"))
            continue;

        // Every property named "Component" in any case is read; each entry gets a null parent, so
        // it attaches directly to the view.
        if (const auto* elements = property.value.getArray())
        {
            // Elements that are not objects describe nothing.
            for (const auto& element : *elements)
                if (auto* description = element.getDynamicObject())
                    AddComponent (view, nullptr, description);
        }
        else if (auto* description = property.value.getDynamicObject())
        {
            AddComponent (view, nullptr, description);
        }
    }
}

namespace
{
// What BindSize() reads, before rounding.
struct Placement
{
    // Used only to resolve a relative "X"; when null, "X" is read as a plain number.
    ViewComponent* view;
    // Absent keys leave 0, so a description without "Width" gets a zero width.
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};

using Kind = DescriptionKey::Kind;

// Each entry stores the raw double; BindSize does the clamping and rounding afterwards.
const KeyTable<Placement> positionKeys {
    // "Name.anything" places the component at the right edge of the view's component Name.
    { "X", Kind::number, [] (Placement& p, const juce::var& value)
      {
          const auto text = value.toString();
          juce::Component* relativeTo = nullptr;

          // Only the part before the first point names a component: "Title.right" with a component
          // named Title whose right edge is at 140 gives x = 140.
          if (text.containsChar ('.') && p.view != nullptr)
              relativeTo = p.view->FindComponentByName (text.upToFirstOccurrenceOf (".", false, false));

          // When no such component is found, or there is no view, the value is read as a number
          // instead.
          p.x = relativeTo != nullptr ? (double) relativeTo->getRight() : (double) value;
      } },
    { "Y", Kind::number, [] (Placement& p, const juce::var& value)
      { p.y = value; } },
    { "Width", Kind::number, [] (Placement& p, const juce::var& value)
      { p.width = value; } },
    { "Height", Kind::number, [] (Placement& p, const juce::var& value)
      { p.height = value; } },
};
} // namespace

std::vector<DescriptionKey> ComponentManager::GetPositionKeys()
{
    return positionKeys.keys();
}

std::vector<DescriptionKey> ComponentManager::GetDescriptionKeys()
{
    std::vector<DescriptionKey> all;

    // The order of this list decides which kind a shared key keeps: the common attribute pass
    // first, then placement, then each creator in turn.
    for (const auto& keys : { GetCommonAttributeKeys(), GetPositionKeys(), Creators::TextKeys(), Creators::SVGKeys(), Creators::ButtonKeys(),
                              Creators::InputKeys(), Creators::ComboKeys(), Creators::ContainerKeys(), Creators::LoadingSpinnerKeys() })
    {
        for (const auto& key : keys)
        {
            // Names are compared ignoring case, so "width" and "Width" count as one key.
            const auto known = std::any_of (all.begin(), all.end(), [&key] (const DescriptionKey& other)
                                            { return juce::String (other.name).equalsIgnoreCase (key.name); });

            if (! known)
                all.push_back (key);
        }
    }

    return all;
}

juce::Rectangle<int> ComponentManager::BindSize (juce::Component* component, ViewComponent* view, Description description)
{
    // The view is kept so a relative "X" can find the component it refers to.
    Placement placement { view };

    if (description != nullptr)
        positionKeys.apply (placement, *description);

    // Each field is rounded half to even and clamped on its own: x 10.5 gives 10, width 99.5 gives
    // 100.
    const juce::Rectangle<int> bounds (ToCoordinate (placement.x), ToCoordinate (placement.y), ToCoordinate (placement.width),
                                       ToCoordinate (placement.height));

    // A null component still gets the computed rectangle back, for callers that only need the
    // numbers.
    if (component != nullptr)
        component->setBounds (bounds);

    return bounds;
}

juce::Rectangle<int> ComponentManager::ParsePosition (Description object)
{
    juce::Rectangle<int> bounds;

    if (object == nullptr)
        return bounds;

    for (const auto& property : object->getProperties())
    {
        const auto key = property.name.toString();
        // Unlike BindSize, values are truncated rather than rounded and "X" is never relative: an
        // "X" of 10.9 gives 10 here but 11 there.
        const auto value = ToInteger (property.value);

        if (key.equalsIgnoreCase ("X"))
            bounds.setX (value);
        else if (key.equalsIgnoreCase ("Y"))
            bounds.setY (value);
        else if (key.equalsIgnoreCase ("Width"))
            bounds.setWidth (value);
        else if (key.equalsIgnoreCase ("Height"))
            bounds.setHeight (value);
    }

    return bounds;
}

juce::var ComponentManager::GetGlobalProperty (const juce::String& name) const
{
    // Without a style sheet every global look-up is void, so ParseValue, GetGlobalOrLiteralText
    // and ParseColour all fall back to the literal text.
    if (context.styles != nullptr)
        return context.styles->GetProperty ("Global", name);

    return {};
}

juce::Font ComponentManager::GetFont (const juce::String& name) const
{
    if (context.styles != nullptr)
        return context.styles->GetFont (name);

    return {};
}

juce::String ComponentManager::GetGlobalText (const juce::String& name) const
{
    return GetGlobalProperty (name).toString();
}

juce::var ComponentManager::ParseValue (const juce::var& value) const
{
    auto global = GetGlobalProperty (value.toString());
    // Only a void result counts as missing; a global property set to an empty string still
    // replaces the value.
    return global.isVoid() ? value : global;
}

juce::String ComponentManager::GetGlobalOrLiteralText (const juce::var& value) const
{
    const auto global = GetGlobalText (value.toString());
    // Here, unlike ParseValue, an empty global text counts as missing and the literal text is
    // used.
    return global.isNotEmpty() ? global : value.toString();
}

juce::Colour ComponentManager::ParseColour (const juce::String& text) const
{
    const auto global = GetGlobalText (text);
    // The "FF" prefix makes a six-digit colour opaque: a global value "202020", or the literal
    // "202020", becomes "FF202020".
    return juce::Colour::fromString ("FF" + (global.isNotEmpty() ? global : text));
}

juce::ColourGradient ComponentManager::ParseGradient (Description object)
{
    juce::ColourGradient gradient;

    if (object == nullptr)
        return gradient;

    for (const auto& property : object->getProperties())
    {
        // Every member whose value is an array is read as a list of stops, whatever its name;
        // other members are skipped.
        const auto* stops = property.value.getArray();

        if (stops == nullptr)
            continue;

        for (const auto& stop : *stops)
        {
            // A stop that is not an object, or has no "Color", adds the default colour; one
            // without "Percentage" sits at 0. A "Percentage" of 1.5 ends up at 1.0.
            juce::Colour colour;
            double position = 0.0;

            if (auto* stopObject = stop.getDynamicObject())
            {
                for (const auto& member : stopObject->getProperties())
                {
                    const auto key = member.name.toString();

                    // Stop colours get the fixed opaque prefix without the global look-up
                    // ParseColour does.
                    if (key.equalsIgnoreCase ("Color"))
                        colour = juce::Colour::fromString ("FF" + member.value.toString());
                    else if (key.equalsIgnoreCase ("Percentage"))
                        position = member.value;
                }
            }

            // JUCE keeps stops within 0..1; a description outside that range must not assert.
            gradient.addColour (juce::jlimit (0.0, 1.0, std::isfinite (position) ? position : 0.0), colour);
        }
    }

    return gradient;
}

juce::Component* ComponentManager::BindComponentToParent (ComponentManager*, ViewComponent* view, juce::Component* parent,
                                                          std::unique_ptr<juce::Component> component, bool visible)
{
    // The parent wins over the view; with neither, the component is attached nowhere.
    auto* target = parent != nullptr ? parent : static_cast<juce::Component*> (view);

    if (target != nullptr)
    {
        if (visible)
            target->addAndMakeVisible (component.get());
        else
            target->addChildComponent (component.get());
    }

    // Without a view the caller takes ownership of the released pointer; BuildFromTemplate depends
    // on this.
    if (view == nullptr)
        return component.release();

    // With a view, its components list owns the component, and the returned pointer stays valid
    // while that entry is kept.
    view->components.push_back (std::move (component));
    return view->components.back().get();
}

void ComponentManager::AddAnchorPoints (ComponentManager*, ViewComponent*, juce::Component*, juce::Component*)
{
}

//==============================================================================
juce::DynamicObject::Ptr ComponentManager::FindTemplate (const juce::String& type) const
{
    // The style sheet's "Component" entry whose "Type" equals the given type; a result that is not
    // an object gives null.
    if (context.styles != nullptr)
        return context.styles->GetObjectByPropertyValue ("Component", "Type", type).getDynamicObject();

    return nullptr;
}

juce::Component* ComponentManager::CreateComponent (const juce::String& type, ViewComponent* view)
{
    const auto style = FindTemplate (type);
    const auto creator = creators.find (type.hash());

    // Both a template and a creator are needed; the template itself serves as the description.
    if (style == nullptr || creator == creators.end())
        return nullptr;

    // A null parent attaches the result to the view, which then owns it.
    return creator->second (this, view, nullptr, style);
}

template <typename Widget>
std::unique_ptr<Widget> ComponentManager::BuildFromTemplate (ComponentCreator creator, const juce::String& type)
{
    const auto style = FindTemplate (type);

    if (style == nullptr)
        return {};

    // A null view makes BindComponentToParent release ownership, so the built component is owned
    // here.
    std::unique_ptr<juce::Component> built (creator (this, nullptr, nullptr, style));

    // A creator that returns another widget type, or null, gives an empty result, and the
    // unique_ptr deletes what was built.
    if (dynamic_cast<Widget*> (built.get()) == nullptr)
        return {};

    return std::unique_ptr<Widget> (static_cast<Widget*> (built.release()));
}

std::unique_ptr<juce::Label> ComponentManager::CreateText (const juce::String& type)
{
    return BuildFromTemplate<juce::Label> (AddText, type);
}

std::unique_ptr<ShapeButtonExt> ComponentManager::CreateButton (const juce::String& type)
{
    return BuildFromTemplate<ShapeButtonExt> (AddButton, type);
}

juce::DrawableComposite* ComponentManager::ParseSVG (ComponentManager* manager, const juce::var& value)
{
    // The value may name a global property whose text is the icon name; otherwise its own text is
    // the icon name.
    return manager->FindSVG (manager->GetGlobalOrLiteralText (value));
}

ComponentManager::Icon ComponentManager::ParseIcon (ComponentManager* manager, Description object)
{
    Icon icon;

    if (object != nullptr)
    {
        for (const auto& property : object->getProperties())
        {
            const auto key = property.name.toString();

            // Keys match ignoring case; "File" names go straight to FindSVG, without the global
            // look-up ParseSVG uses.
            if (key.equalsIgnoreCase ("File"))
                icon.icon = manager->FindSVG (property.value.toString());
            else if (key.equalsIgnoreCase ("File-Toggled"))
                icon.toggleIcon = manager->FindSVG (property.value.toString());
            else if (key.equalsIgnoreCase ("Icon-Position"))
                icon.iconBounds = ParsePosition (property.value.getDynamicObject());
            else if (key.equalsIgnoreCase ("Font-Position"))
                icon.textBounds = ParsePosition (property.value.getDynamicObject());
        }
    }

    // A button without "File-Toggled", or whose toggled icon is missing, shows its normal icon
    // when toggled.
    if (icon.toggleIcon == nullptr)
        icon.toggleIcon = icon.icon;

    return icon;
}
