#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Scans one .vst3 bundle with JUCE's VST3 format and creates instances of the first class it offers. */
class PluginLoader
{
public:
    explicit PluginLoader (juce::File bundleToLoad);

    /** Finds the plug-in types in the bundle; must succeed before createInstance. */
    juce::Result scan();

    const juce::File& getBundle() const noexcept { return bundle; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }

    /** Creates an instance on the calling (message) thread; on failure returns nullptr and fills error. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error);

private:
    juce::File bundle;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    bool scanned = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLoader)
};
