/*
 * Stateless drawing helpers: a path builder for rectangles with chosen rounded corners, two
 * periodic and easing curves, and a filler for an icon's outline.
 */
#include "Components/GraphicsHelper.h"

#include <cmath>

juce::Path GraphicsHelper::CreateRoundedRectangle (juce::Rectangle<float> area,
                                                   int radius,
                                                   bool topLeft,
                                                   bool topRight,
                                                   bool bottomRight,
                                                   bool bottomLeft,
                                                   bool leftEdgeOnly)
{
    constexpr auto pi = juce::MathConstants<float>::pi;

    // Each corner's arc is drawn in a box of twice the radius; an arc of radius 0 adds nothing,
    // so radius 0 gives square corners whatever the flags say.
    const auto d = 2.0f * (float) radius;
    const auto left = area.getX();
    const auto top = area.getY();
    // Right and bottom are the last pixel inside the area: for area 0,0,100,40 and radius 4, d is
    // 8, right is 99 and bottom is 39, so the top edge runs to x 91 before the top-right arc.
    const auto right = area.getX() + area.getWidth() - 1.0f;
    const auto bottom = area.getY() + area.getHeight() - 1.0f;

    juce::Path path;
    // The outline is traced clockwise from the top edge, starting past the top-left corner when
    // that corner is rounded so that the closing arc meets the start.
    path.startNewSubPath (topLeft ? left + d : left, top);

    if (leftEdgeOnly)
    {
        // With leftEdgeOnly the first subpath is only a start point; drawing resumes at the
        // bottom-left and adds just the bottom-left and top-left corners.
        path.startNewSubPath (left, bottom);
    }
    else
    {
        if (topRight)
        {
            path.lineTo (right - d, top);
            // JUCE measures arc angles clockwise from twelve o'clock, so 0 to pi/2 runs from the
            // top of the corner box round to its right side; each later corner continues a quarter
            // turn further.
            path.addArc (right - d, top, d, d, 0.0f, pi * 0.5f);
        }
        else
        {
            path.lineTo (right, top);
        }

        if (bottomRight)
        {
            path.lineTo (right, bottom - d);
            path.addArc (right - d, bottom - d, d, d, pi * 0.5f, pi);
        }
        else
        {
            path.lineTo (right, bottom);
        }
    }

    if (bottomLeft)
    {
        path.lineTo (left + d, bottom);
        path.addArc (left, bottom - d, d, d, pi, pi * 1.5f);
    }
    else
    {
        path.lineTo (left, bottom);
    }

    if (topLeft)
    {
        path.lineTo (left, top + d);
        path.addArc (left, top, d, d, pi * 1.5f, pi * 2.0f);
    }
    else
    {
        path.lineTo (left, top);
    }

    path.closeSubPath();
    return path;
}

float GraphicsHelper::BezierBlend (float t)
{
    // At t 0, 0.5 and 1 it gives 0, 0.5 and 1, with zero slope at both ends; t outside 0 to 1 is
    // not clamped.
    return t * t * (3.0f - 2.0f * t);
}

float GraphicsHelper::Pulse (float t, float frequency)
{
    // 6.28, not 2 pi: a cycle lasts a little longer than 1 / frequency, and the shape
    // button's pulse is tuned to that.
    return (std::sin (t * (frequency * 6.28f)) + 1.0f) * 0.5f;
}

void GraphicsHelper::RenderUserCursor (juce::Rectangle<int> area,
                                       juce::Colour colour,
                                       juce::DrawableComposite* cursor,
                                       juce::Graphics& g)
{
    if (cursor == nullptr)
    {
        jassertfalse;
        return;
    }

    auto outline = cursor->getOutlineAsPath();
    // Proportions are kept, so in a non-square area the outline is centred with empty margins on
    // two sides.
    outline.scaleToFit ((float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(), true);
    outline.closeSubPath();

    g.setColour (colour);
    g.fillPath (outline);
}
