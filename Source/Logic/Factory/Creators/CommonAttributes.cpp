// The first pass that buttons, inputs, containers and spinners share.

#include "Logic/Factory/ComponentManager.h"
#include "Logic/Factory/KeyTable.h"
#include "Logic/Styles/StyleManager.h"
#include "Views/ViewComponent.h"

namespace
{
// What the common pass works on: the record it fills and what it builds children into.
struct CommonBuild
{
    ComponentManager& manager;
    // The component under construction; it may be null, and then no anchor is recorded for it.
    juce::Component* component;
    ViewComponent* view;
    // Filled in place; ParseCommonAttributes returns the same record after the table has run.
    ComponentManager::CommonAttributes& attributes;

    // The global-or-literal text of a value, read as a number; empty text leaves `current`.
    float readNumber (const juce::var& value, float current) const
    {
        // For example, text "0.5" gives 0.5; empty text gives back `current`, so a blank value
        // keeps the default or an earlier value.
        const auto text = manager.GetGlobalOrLiteralText (value);
        return text.isNotEmpty() ? text.getFloatValue() : current;
    }
};

using Kind = DescriptionKey::Kind;

// The keys that mean the same for buttons, inputs, containers and spinners; any other key is
// kept in `extraAttributes`.
const KeyTable<CommonBuild> commonKeys {
    { "Type", Kind::text, [] (CommonBuild& b, const juce::var& value)
      { b.attributes.name = value.toString() + "."; } },
    { "Style", Kind::text, [] (CommonBuild& b, const juce::var& value)
      { b.manager.ApplyStyle (value.toString(), b.component, b.view, b.attributes); } },
    { "Name", Kind::text, [] (CommonBuild& b, const juce::var& value)
      {
          // Appends to the "Type." prefix: Type "Button" then Name "Ok" gives "Button.Ok". Because
          // Type assigns, a Type that comes after Name replaces the whole name.
          b.attributes.name += value.toString();
          b.attributes.hasName = true;
      } },
    { "OnClick", Kind::text, [] (CommonBuild& b, const juce::var& value)
      {
          b.attributes.onClick = value.toString();
          b.attributes.hasOnClick = true;
      } },
    { "Hint", Kind::text, [] (CommonBuild& b, const juce::var& value)
      {
          b.attributes.hint = value.toString();
          b.attributes.hasHint = true;
      } },
    { "Color", Kind::colour, [] (CommonBuild& b, const juce::var& value)
      {
          b.attributes.colour = b.manager.ParseColour (value.toString());
          b.attributes.hasColour = true;
      } },
    { "Color-Darker", Kind::number, [] (CommonBuild& b, const juce::var& value)
      {
          b.attributes.colourDarker = ComponentManager::ToDarkness (value);
          b.attributes.hasColourDarker = true;
      } },
    { "Group", Kind::text, [] (CommonBuild& b, const juce::var& value)
      {
          b.attributes.group = value.toString();
          b.attributes.hasGroup = true;
      } },
    { "Outline-Color", Kind::colour, [] (CommonBuild& b, const juce::var& value)
      {
          b.attributes.outlineColour = b.manager.ParseColour (value.toString());
          b.attributes.hasOutlineColour = true;
      } },
    { "Background-Opacity", Kind::number, [] (CommonBuild& b, const juce::var& value)
      {
          // Each opacity key goes through readNumber, so an empty value keeps the number already
          // held yet still marks the field as set, which stops a style from overriding it.
          b.attributes.backgroundOpacity = b.readNumber (value, b.attributes.backgroundOpacity);
          b.attributes.hasBackgroundOpacity = true;
      } },
    { "Disabled-Opacity", Kind::number, [] (CommonBuild& b, const juce::var& value)
      {
          b.attributes.disabledOpacity = b.readNumber (value, b.attributes.disabledOpacity);
          b.attributes.hasDisabledOpacity = true;
      } },
    { "Color-Opacity", Kind::number, [] (CommonBuild& b, const juce::var& value)
      {
          b.attributes.colourOpacity = b.readNumber (value, b.attributes.colourOpacity);
          b.attributes.hasColourOpacity = true;
      } },
    { "Font-Weight", Kind::text, [] (CommonBuild& b, const juce::var&)
      {
          // Only the key's presence counts; its value is not read.
          b.attributes.isMediumWeight = true;
          b.attributes.hasFontWeight = true;
      } },
    { "Font-Height", Kind::number, [] (CommonBuild& b, const juce::var& value)
      {
          // ToInteger of the value minus appleFontHeightAdj, applied to the book font set before
          // the pass.
          b.attributes.font.setHeight ((float) (ComponentManager::ToInteger (value) - ComponentManager::appleFontHeightAdj));
          b.attributes.hasFontHeight = true;
      } },
    { "Border-Radius", Kind::number, [] (CommonBuild& b, const juce::var& value)
      {
          // Read through GetGlobalOrLiteralText, like the opacities, but as an integer.
          b.attributes.borderRadius = ComponentManager::ToInteger (b.manager.GetGlobalOrLiteralText (value));
          b.attributes.hasBorderRadius = true;
      } },
    // The children go into the component being built, and belong to the view.
    { "Component", Kind::components, [] (CommonBuild& b, const juce::var& value)
      {
          // A non-array value is ignored and non-object elements are skipped; each child is built
          // into this component and its result is kept in `children`, in description order.
          if (const auto* elements = value.getArray())
              for (const auto& element : *elements)
                  if (auto* child = element.getDynamicObject())
                      b.attributes.children.push_back (b.manager.AddComponent (b.view, b.component, child));
      } },
    { "trackColourId", Kind::colour, [] (CommonBuild& b, const juce::var& value)
      {
          b.attributes.trackColour = b.manager.ParseColour (value.toString());
          b.attributes.hasTrackColour = true;
      } },
    { "Anchor-Bottom", Kind::flag, [] (CommonBuild& b, const juce::var&)
      {
          // Bottom sets bit 4 and Top sets bit 1 of anchorFlags, so one description can carry
          // both.
          b.attributes.anchorFlags |= 4;
          b.attributes.isAnchorBottom = true;
      } },
    { "Anchor-Top", Kind::flag, [] (CommonBuild& b, const juce::var&)
      {
          b.attributes.anchorFlags |= 1;
          b.attributes.isAnchorTop = true;
      } },
};
} // namespace

std::vector<DescriptionKey> ComponentManager::GetCommonAttributeKeys()
{
    return commonKeys.keys();
}

ComponentManager::CommonAttributes ComponentManager::ParseCommonAttributes (ComponentManager* manager, juce::Component* component,
                                                                            ViewComponent* view, Description description)
{
    CommonAttributes attributes;
    // Every record starts with the book font, even when there is no description; Font-Height
    // resizes that font.
    attributes.font = manager->GetFont ("AvenirBook");

    if (description == nullptr)
        return attributes;

    // Keys matched by the table run their setters; every other property lands in extraAttributes,
    // keyed by the key's hash, and a later repeat of the same key replaces the earlier text.
    CommonBuild build { *manager, component, view, attributes };
    commonKeys.apply (build, *description, [&attributes] (const juce::String& key, const juce::var& value)
                      { attributes.extraAttributes[key.hash()] = value.toString(); });

    // Runs for style objects too, because ApplyStyle comes back through this method, so an anchor
    // key inside a style also adds an entry.
    if (component != nullptr && view != nullptr && (attributes.isAnchorBottom || attributes.isAnchorTop))
        view->anchorPoints.push_back ({ attributes.anchorFlags, component });

    // Sized last, after children have been built into the component.
    attributes.bounds = BindSize (component, view, description);
    return attributes;
}

void ComponentManager::ApplyStyle (const juce::String& styleName, juce::Component* component, ViewComponent* view,
                                   CommonAttributes& attributes)
{
    // Guards against recursion: a style that names itself, directly or through other styles, is
    // logged and skipped at the repeat, not parsed again.
    if (stylesInProgress.contains (styleName))
    {
        juce::Logger::outputDebugString ("Style " + styleName + " refers to itself, ignored");
        return;
    }

    // Without a style manager, or without a matching style object, nothing is applied and nothing
    // is logged.
    const auto style = context.styles != nullptr ? context.styles->GetObjectByPropertyValue ("Component", "Type", styleName) : juce::var();

    if (auto* styleObject = style.getDynamicObject())
    {
        // The name is held only while the style is parsed, so sibling components and later keys
        // can use the same style again.
        stylesInProgress.add (styleName);
        auto base = ParseCommonAttributes (this, component, view, styleObject);
        stylesInProgress.removeString (styleName);
        // Merged at the point where Style appears in the description: own fields already marked as
        // set are kept, and any own key that comes later overwrites what the style supplied.
        MergeCommonAttributes (base, attributes);
    }
}

void ComponentManager::MergeCommonAttributes (CommonAttributes& base, CommonAttributes& own)
{
    // Each field copies from base only when own has not marked it as set. Track colour, anchors
    // and bounds have no step here and stay as own has them.
    if (! own.hasName)
        own.name = base.name;
    if (! own.hasBackgroundOpacity)
        own.backgroundOpacity = base.backgroundOpacity;
    if (! own.hasBorderRadius)
        own.borderRadius = base.borderRadius;
    if (! own.hasColour)
        own.colour = base.colour;
    if (! own.hasColourOpacity)
        own.colourOpacity = base.colourOpacity;
    if (! own.hasColourDarker)
        own.colourDarker = base.colourDarker;
    if (! own.hasDisabledOpacity)
        own.disabledOpacity = base.disabledOpacity;
    // The whole font, and with it the height, follows hasFontHeight only.
    if (! own.hasFontHeight)
        own.font = base.font;
    if (! own.hasFontWeight)
        own.isMediumWeight = base.isMediumWeight;
    if (! own.hasGroup)
        own.group = base.group;
    if (! own.hasHint)
        own.hint = base.hint;
    if (! own.hasOnClick)
        own.onClick = base.onClick;
    if (! own.hasOutlineColour)
        own.outlineColour = base.outlineColour;

    // The style's children go after the ones own has gathered so far.
    own.children.insert (own.children.end(), base.children.begin(), base.children.end());

    // emplace keeps any key own already holds, so own's extra attributes win on collision.
    for (const auto& [key, text] : base.extraAttributes)
        own.extraAttributes.emplace (key, text);
}
