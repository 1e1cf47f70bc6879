#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What a VST3 module's factory says about itself and its classes (PFactoryInfo and PClassInfo2). */
struct Vst3ClassInfo
{
    juce::String name, category, subCategories, vendor, version, sdkVersion, cid;
    int classFlags = 0;
    int cardinality = 0;
};

struct Vst3FactoryInfo
{
    juce::String vendor, url, email;
    int flags = 0;
    std::vector<Vst3ClassInfo> classes;

    /** The first audio module class, the one JUCE's scan describes; nullptr if none. */
    const Vst3ClassInfo* findAudioModuleClass() const;
};

/** Reads the factory of a bundle's module through its exported GetPluginFactory.

    JUCE keeps the factory to itself, so the module is opened a second time here. Call this after JUCE has
    scanned the bundle: the module is then already loaded and initialised, and the second open only adds a
    reference to it.
*/
class FactoryInfoReader
{
public:
    static std::optional<Vst3FactoryInfo> read (const juce::File& bundle, juce::String& error);

    /** The module inside a bundle: Contents/<arch>-linux/<name>.so. */
    static juce::File findModuleFile (const juce::File& bundle);

private:
    FactoryInfoReader() = delete;
};
