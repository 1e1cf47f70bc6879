/*
 * Fills a ComponentManager::SVG record from an SVG description through a key table, sizes the
 * drawing that FindSVG returns and passes the record to view->AddSVG for the view to paint. No
 * component is created, so every path returns null.
 */
#include "Logic/Factory/Creators/AddSVG.h"

#include "Logic/Factory/KeyTable.h"
#include "Views/ViewComponent.h"

namespace
{
// The state the table's setters write through: references to the manager and to the local record,
// so it lives for one AddSVG call only.
struct SVGBuild
{
    ComponentManager& manager;
    ComponentManager::SVG& record;
};

using Kind = DescriptionKey::Kind;

const KeyTable<SVGBuild> svgKeys {
    { "File", Kind::text, [] (SVGBuild& b, const juce::var& value)
      {
          // File sets both the drawing and the name used in the skip message; a file FindSVG does
          // not know leaves drawable null, and the icon is then skipped below.
          b.record.drawable = b.manager.FindSVG (value.toString());
          b.record.name = value.toString();
      } },
    { "Gradient", Kind::gradient, [] (SVGBuild& b, const juce::var& value)
      {
          b.record.gradient = ComponentManager::ParseGradient (value.getDynamicObject());
          b.record.hasGradient = true;
      } },
    { "Color", Kind::colour, [] (SVGBuild& b, const juce::var& value)
      { b.record.colour = b.manager.ParseColour (value.toString()); } },
};
} // namespace

std::vector<DescriptionKey> Creators::SVGKeys()
{
    return svgKeys.keys();
}

juce::Component* Creators::AddSVG (ComponentManager* manager, ViewComponent* view, juce::Component*, ComponentManager::Description description)
{
    if (description == nullptr)
        return nullptr;

    ComponentManager::SVG record;
    SVGBuild b { *manager, record };
    svgKeys.apply (b, *description);

    // Without a usable drawing there is nothing to place or paint.
    if (record.drawable == nullptr || view == nullptr)
    {
        juce::Logger::outputDebugString ("SVG " + record.name + " skipped: no such icon");
        return nullptr;
    }

    // The bounds go on the shared drawing itself: every record of this icon paints there.
    const auto bounds = manager->BindSize (record.drawable, view, description);
    record.drawable->setBoundingBox (bounds.toFloat());

    // Null even on success: the view paints the record itself, so the caller has nothing to place.
    view->AddSVG (record);
    return nullptr;
}
