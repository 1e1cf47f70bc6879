#pragma once

#include "Views/ViewComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    An application context for UI tests: event bus, style manager, settings map and the
    component factory built with them in QvRepo, reading the resources embedded in the plug-in or those of a folder. Releases them
    (and the configuration reader) at scope end.
*/
class UiContext
{
public:
    /** Embedded resources when `resourceFolder` is empty. */
    explicit UiContext (const juce::File& resourceFolder = {});
    ~UiContext();

    JUCE_DECLARE_NON_COPYABLE (UiContext)
};

/** A view that only counts its openings. */
class TestView : public ViewComponent
{
public:
    void Initialize() override { ++openings; }
    void BindData() override {}

    int openings = 0;
};

/** Parses a JSON object (the tests' descriptions). */
juce::DynamicObject::Ptr parseObject (const juce::String& json);

/** Renders a component and its children into an image of its size. */
juce::Image render (juce::Component& component);
