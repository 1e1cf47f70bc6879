#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Scans one bundle with JUCE's VST3 or LV2 hosting and creates instances of the first plug-in it offers. */
class PluginLoader
{
public:
    enum class Format
    {
        vst3,
        lv2
    };

    PluginLoader (juce::File bundleToLoad, Format formatToUse);

    /** LV2 for a path ending in ".lv2", VST3 otherwise. */
    static Format formatForBundle (const juce::File& bundle);

    /** "vst3" or "lv2" as a format; false for any other word. */
    static bool parseFormat (const juce::String& word, Format& format);

    /** Finds the plug-in types in the bundle; must succeed before createInstance. */
    juce::Result scan();

    const juce::File& getBundle() const noexcept { return bundle; }
    Format getFormat() const noexcept { return formatKind; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }

    /** Creates an instance on the calling (message) thread; on failure returns nullptr and fills error. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error);

private:
    juce::Result scanLv2();

    juce::File bundle;
    Format formatKind;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    bool scanned = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLoader)
};
