#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A panel that groups the components of a view and draws a rounded frame, an optional top
    band and a tint over them. The factory and the view manager set its look through the
    public members before it is first painted; a container in a button group has only its
    outer corners rounded.
*/
class ContainerComponent : public juce::Component
{
public:
    ContainerComponent();
    ~ContainerComponent() override;

    /** The child or grandchild whose component name ("Type.Name") has `name` after the
        first dot, ignoring case; null (and a debug line) when there is none. Each child is
        tested before its own children, and the search goes no deeper. */
    juce::Component* findComponentByName (const juce::String& name) const;

    /** Frame, band and tint, in that order, over the children. */
    void paintOverChildren (juce::Graphics& g) override;

    juce::String groupName;        // the button group the container belongs to
    juce::Colour backgroundColour; // tint drawn over the children, usually translucent
    juce::Colour outlineColour;    // frame
    float cornerRadius = 0.0f;     // for frame, band and tint; used as whole pixels
    juce::Colour headerColour;     // the top band
    bool showHeader = false;       // draw the top band
    float headerOpacity = 1.0f;    // alpha of the top band
    int headerHeight = 0;          // height of the top band in pixels
    bool roundLeftCorners = true;  // cleared when not first in a group
    bool roundRightCorners = true; // cleared when not last in a group

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContainerComponent)
};
