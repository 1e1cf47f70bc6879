#pragma once

#include "Logic/Events/MethodRepo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <map>

class EventManager;
class StyleManager;

/**
    What building views needs of the application beyond the factory itself (which owns the
    icons and the shared parsers): the style sheet and fonts, the UI bus, the lookup of named
    methods, the user settings and the link flag the main view shows.

    The owner of the managers fills it once and gives it to the component factory; creators
    reach it through the factory that calls them, and views through the view manager that
    builds them, so nothing in a build looks a manager up in a global. A part left null is
    one the build goes without, as a partial set-up in a test does.
*/
struct BuildContext
{
    using MethodLookup = MethodRepo::Method (*) (const juce::String&);

    StyleManager* styles = nullptr;
    EventManager* bus = nullptr;
    MethodLookup findMethod = MethodRepo::FindMethod;

    /** The file of remembered button states. */
    juce::ApplicationProperties* userSettings = nullptr;

    /** Remembered setting values: key is juce::String::hashCode64() of a setting's name. */
    std::map<juce::int64, int>* settings = nullptr;

    /** Whether the link to the standalone application is up. */
    const std::atomic<bool>* isLinked = nullptr;
};
