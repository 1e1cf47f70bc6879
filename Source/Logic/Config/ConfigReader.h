#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    Reads the developer configuration file: lines of key=value.

    A process-wide singleton, used on the message thread only. Keys and values are kept
    exactly as written (no trimming, no case folding); a line that holds "#" anywhere is
    ignored, a line splits at its first "=", and a later line replaces an earlier value.
*/
class ConfigReader
{
public:
    ConfigReader() = default;
    ~ConfigReader();

    /** The singleton, created on first use. */
    static ConfigReader* getInstance();

    /** Deletes the singleton; the next getInstance() starts from an empty table. */
    static void deleteInstance();

    /** Adds the entries of the file at `path` (a full path name) to the table. */
    void parseFile (const juce::String& path);

    /** The value stored under `key`, or the empty string when the key was never set. */
    void getValue (const juce::String& key, juce::String& value);

    /** Like getValue(), for call sites that want a result. */
    juce::String getValue (const juce::String& key);

private:
    void parseLine (const juce::String& line);

    static std::unique_ptr<ConfigReader> instance;

    juce::HashMap<juce::String, juce::String> values;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfigReader)
};
