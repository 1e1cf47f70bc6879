#include "PluginLoader.h"

PluginLoader::PluginLoader (juce::File bundleToLoad)
    : bundle (std::move (bundleToLoad))
{
}

juce::Result PluginLoader::scan()
{
    if (! bundle.exists())
        return juce::Result::fail ("bundle not found: " + bundle.getFullPathName());

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        return juce::Result::fail ("no VST3 plug-in found in " + bundle.getFullPathName());

    description = *types.getFirst();
    scanned = true;
    return juce::Result::ok();
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::createInstance (double sampleRate, int blockSize, juce::String& error)
{
    if (! scanned)
    {
        error = "the bundle has not been scanned";
        return {};
    }

    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "createInstanceFromDescription failed";

    return instance;
}
