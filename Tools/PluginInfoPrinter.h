#pragma once

#include "JsonObject.h"
#include "PluginLoader.h"

/** Describes a scanned bundle as one JSON object: JUCE's description, an instance's buses, layouts, programs,
    state and parameters, and what the module's factory says about its classes.
*/
class PluginInfoPrinter
{
public:
    /** Creates a temporary instance on the calling (message) thread; false if it could not be created, with
        "ok":false and "error" in the result.
    */
    static bool describe (PluginLoader& loader, double sampleRate, int blockSize, JsonObject& result);

    static JsonObject describeBus (const juce::AudioProcessor::Bus& bus);

private:
    PluginInfoPrinter() = delete;
};
