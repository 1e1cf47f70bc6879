// The first pass that buttons, inputs, containers and spinners share.

#include "Logic/Context/QvRepo.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Styles/StyleManager.h"
#include "Views/ViewComponent.h"

namespace
{
juce::Font getNamedFont (const juce::String& name)
{
    if (auto* styles = QvRepo::styleManager.get())
        return styles->GetFont (name);

    return {};
}
} // namespace

ComponentManager::CommonAttributes ComponentManager::ParseCommonAttributes (ComponentManager* manager, juce::Component* component,
                                                                            ViewComponent* view, Description description)
{
    CommonAttributes attributes;
    attributes.font = getNamedFont ("AvenirBook");

    if (description == nullptr)
        return attributes;

    // The global-or-literal text of a value, read as a number; empty text leaves `current`.
    const auto readNumber = [manager] (const juce::var& value, float current)
    {
        const auto text = manager->GetGlobalOrLiteralText (value);
        return text.isNotEmpty() ? text.getFloatValue() : current;
    };

    for (const auto& property : description->getProperties())
    {
        const auto key = property.name.toString();
        const auto& value = property.value;

        if (key.equalsIgnoreCase ("Type"))
        {
            attributes.name = value.toString() + ".";
        }
        else if (key.equalsIgnoreCase ("Style"))
        {
            const auto styleName = value.toString();
            auto* styles = QvRepo::styleManager.get();

            if (stylesInProgress.contains (styleName))
            {
                juce::Logger::outputDebugString ("Style " + styleName + " refers to itself, ignored");
                continue;
            }

            const auto style = styles != nullptr ? styles->GetObjectByPropertyValue ("Component", "Type", styleName) : juce::var();

            if (auto* styleObject = style.getDynamicObject())
            {
                stylesInProgress.add (styleName);
                auto base = ParseCommonAttributes (manager, component, view, styleObject);
                stylesInProgress.removeString (styleName);
                MergeCommonAttributes (base, attributes);
            }
        }
        else if (key.equalsIgnoreCase ("Name"))
        {
            attributes.name += value.toString();
            attributes.hasName = true;
        }
        else if (key.equalsIgnoreCase ("OnClick"))
        {
            attributes.onClick = value.toString();
            attributes.hasOnClick = true;
        }
        else if (key.equalsIgnoreCase ("Hint"))
        {
            attributes.hint = value.toString();
            attributes.hasHint = true;
        }
        else if (key.equalsIgnoreCase ("Color"))
        {
            attributes.colour = ParseColour (value.toString());
            attributes.hasColour = true;
        }
        else if (key.equalsIgnoreCase ("Color-Darker"))
        {
            attributes.colourDarker = ComponentManager::ToDarkness (value);
            attributes.hasColourDarker = true;
        }
        else if (key.equalsIgnoreCase ("Group"))
        {
            attributes.group = value.toString();
            attributes.hasGroup = true;
        }
        else if (key.equalsIgnoreCase ("Outline-Color"))
        {
            attributes.outlineColour = ParseColour (value.toString());
            attributes.hasOutlineColour = true;
        }
        else if (key.equalsIgnoreCase ("Background-Opacity"))
        {
            attributes.backgroundOpacity = readNumber (value, attributes.backgroundOpacity);
            attributes.hasBackgroundOpacity = true;
        }
        else if (key.equalsIgnoreCase ("Disabled-Opacity"))
        {
            attributes.disabledOpacity = readNumber (value, attributes.disabledOpacity);
            attributes.hasDisabledOpacity = true;
        }
        else if (key.equalsIgnoreCase ("Color-Opacity"))
        {
            attributes.colourOpacity = readNumber (value, attributes.colourOpacity);
            attributes.hasColourOpacity = true;
        }
        else if (key.equalsIgnoreCase ("Font-Weight"))
        {
            attributes.isMediumWeight = true;
            attributes.hasFontWeight = true;
        }
        else if (key.equalsIgnoreCase ("Font-Height"))
        {
            attributes.font.setHeight ((float) (ComponentManager::ToInteger (value) - appleFontHeightAdj));
            attributes.hasFontHeight = true;
        }
        else if (key.equalsIgnoreCase ("Border-Radius"))
        {
            const auto text = manager->GetGlobalOrLiteralText (value);
            attributes.borderRadius = ComponentManager::ToInteger (text);
            attributes.hasBorderRadius = true;
        }
        else if (key.equalsIgnoreCase ("Component"))
        {
            if (const auto* elements = value.getArray())
                for (const auto& element : *elements)
                    if (auto* child = element.getDynamicObject())
                        attributes.children.push_back (manager->AddComponent (view, component, child));
        }
        else if (key.equalsIgnoreCase ("trackColourId"))
        {
            attributes.trackColour = ParseColour (value.toString());
            attributes.hasTrackColour = true;
        }
        else if (key.equalsIgnoreCase ("Anchor-Bottom"))
        {
            attributes.anchorFlags |= 4;
            attributes.isAnchorBottom = true;
        }
        else if (key.equalsIgnoreCase ("Anchor-Top"))
        {
            attributes.anchorFlags |= 1;
            attributes.isAnchorTop = true;
        }
        else
        {
            attributes.extraAttributes[key.hash()] = value.toString();
        }
    }

    if (component != nullptr && view != nullptr && (attributes.isAnchorBottom || attributes.isAnchorTop))
        view->anchorPoints.push_back ({ attributes.anchorFlags, component });

    attributes.bounds = BindSize (component, view, description);
    return attributes;
}

void ComponentManager::MergeCommonAttributes (CommonAttributes& base, CommonAttributes& own)
{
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

    own.children.insert (own.children.end(), base.children.begin(), base.children.end());

    for (const auto& [key, text] : base.extraAttributes)
        own.extraAttributes.emplace (key, text);
}
