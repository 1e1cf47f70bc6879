#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    Walks the resources compiled into the plug-in the way its consumers read them: in table
    order, by the second "_"-separated token of the resource name ("json", "otf", "svg"),
    with the first token as the key ("AvenirBook_otf" is the font "AvenirBook"). A name with
    a further "_" in it has another second token and is never visited.
*/
class EmbeddedResources
{
public:
    using Visitor = std::function<void (const juce::String& key, const char* data, int numBytes)>;

    /** Calls `visit` for every resource whose second token equals `kind`, ignoring case. */
    static void forEach (const juce::String& kind, const Visitor& visit);

private:
    EmbeddedResources() = delete;
};
