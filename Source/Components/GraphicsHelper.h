#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Drawing helpers shared by the view manager, the containers and the shape button. Only
    static functions: nothing here keeps state.
*/
class GraphicsHelper
{
public:
    GraphicsHelper() = delete;

    /** A closed outline of `area` whose corners are each rounded (a quarter circle of
        `radius`) or square. The outline stays one pixel inside the right and bottom edges so
        that a 1-pixel stroke along them lands inside the area. With `leftEdgeOnly` the top
        and right edges are left out. */
    static juce::Path CreateRoundedRectangle (juce::Rectangle<float> area,
                                              int radius,
                                              bool topLeft,
                                              bool topRight,
                                              bool bottomRight,
                                              bool bottomLeft,
                                              bool leftEdgeOnly);

    /** Smoothstep easing: t * t * (3 - 2t). */
    static float BezierBlend (float t);

    /** A sine wave between 0 and 1 that starts at 0.5, `frequency` cycles per unit of t. */
    static float Pulse (float t, float frequency);

    /** Fills the outline of `cursor`, fitted into `area` with its proportions kept. A null
        cursor draws nothing. */
    static void RenderUserCursor (juce::Rectangle<int> area,
                                  juce::Colour colour,
                                  juce::DrawableComposite* cursor,
                                  juce::Graphics& g);
};
