#pragma once

#include "Application/StandaloneApplication.h"
#include "Console/CommandLineOptions.h"
#include "Console/EventOutput.h"
#include "Console/StandaloneSettings.h"
#include "Window/ProductLook.h"
#include "Window/StandaloneWindow.h"

#include "Shared/QuorviaVersion.h"

#include <memory>
#include <thread>

/**
    quorvia with a window: JUCE's message loop on the main thread runs the window, and the
    same core as the headless program runs on a thread of its own (its loop, its pipe and its
    console are unchanged). The program ends when the core does: after quit on stdin, a
    signal, the window's close button, or a failure to start, whose exit status it keeps.
*/
class WindowApplication : public juce::JUCEApplication
{
public:
    /** Runs the program with a window; returns its exit status. */
    static int run (int argc, char* argv[], const CommandLineOptions& options);

    const juce::String getApplicationName() override { return "Quorvia"; }
    const juce::String getApplicationVersion() override { return QuorviaVersion::text; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}

private:
    static CommandLineOptions options;

    std::unique_ptr<ProductLook> look;
    std::unique_ptr<StandaloneSettings> settings;
    std::unique_ptr<EventOutput> output;
    std::unique_ptr<StandaloneApplication> core;
    std::unique_ptr<StandaloneWindow> window;
    std::thread coreThread;
};
