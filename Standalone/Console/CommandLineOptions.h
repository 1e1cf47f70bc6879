#pragma once

#include "Console/AudioDeviceChoice.h"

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

    bool headless = false;         // --headless: no window even when a display exists
    juce::String audioDevice;      // as given, checked by AudioDeviceChoice; empty: the mode's default (a window plays on its stored choice or "default", headless plays nowhere)
    double deviceSampleRate = 0.0; // 0: the device's own rate
    juce::String testDeviceOutput; // what the "Test" device plays goes here, as a WAV
    juce::String screenshotPath;   // window mode: a PNG of the window once a relay is linked and audible

    /** The device to play on, or "none". */
    juce::String getAudioDevice() const;

    /** getAudioDevice(), taken apart into type and device. */
    AudioDeviceChoice getAudioDeviceChoice() const;

    /** Fills options from argv; false with errorText on a malformed command line. */
    static bool parse (int argc, const char* const* argv, CommandLineOptions& options, juce::String& errorText);

    static juce::String getHelpText();
};
