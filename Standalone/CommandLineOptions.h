#pragma once

#include <juce_core/juce_core.h>

/**
    What the program was asked to do on its command line.
*/
struct CommandLineOptions
{
    bool relayEnabled = true;
    juce::String recordPath; // empty: no recording
    bool quiet = false;
    bool showHelp = false;

    /** Fills options from argv; false with errorText on a malformed command line. */
    static bool parse (int argc, const char* const* argv, CommandLineOptions& options, juce::String& errorText);

    static juce::String getHelpText();
};
