#pragma once

#include "PluginLoader.h"

#include <juce_core/juce_core.h>

/** What the command line asked for: `info BUNDLE`, `session BUNDLE [BUNDLE...]` or help. */
class CommandLineOptions
{
public:
    enum class Mode
    {
        help,
        info,
        session
    };

    /** Parses argv; on a bad command line isValid() is false and getError() says why. */
    CommandLineOptions (int argc, char** argv);

    bool isValid() const noexcept { return error.isEmpty(); }
    const juce::String& getError() const noexcept { return error; }

    Mode getMode() const noexcept { return mode; }
    /** The first bundle: the one `info` describes and a plain `create` instantiates. */
    const juce::File& getBundle() const noexcept { return bundles.getReference (0); }
    const juce::Array<juce::File>& getBundles() const noexcept { return bundles; }

    /** The bundle's format: --format when given, else the bundle's extension. */
    PluginLoader::Format getFormat (const juce::File& bundle) const;
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    /** The commands of --script (split at ';') followed by the lines of --script-file. */
    const juce::StringArray& getScriptCommands() const noexcept { return scriptCommands; }

    static juce::String getHelpText();

private:
    Mode mode = Mode::help;
    juce::Array<juce::File> bundles;
    bool hasForcedFormat = false;
    PluginLoader::Format forcedFormat = PluginLoader::Format::vst3;
    double sampleRate = 44100.0;
    int blockSize = 1024;
    juce::StringArray scriptCommands;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandLineOptions)
};
