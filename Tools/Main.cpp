/*
 * Entry point of relay-host. It parses the command line and scans every bundle, then either prints
 * one JSON description of the first bundle or runs a command session. In a session a CommandReader
 * feeds commands while the JUCE message loop runs on the main thread, and the reader's callback
 * stops that loop. Answers, events and errors all go to stdout as JSON lines through one
 * StdoutChannel. Usage errors and help are handled before JUCE is initialised.
 */
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CommandLineOptions.h"
#include "CommandReader.h"
#include "HostSession.h"
#include "PluginInfoPrinter.h"
#include "PluginLoader.h"
#include "ShutdownWatchdog.h"
#include "StdoutChannel.h"
#include "X11Support.h"

#include <csignal>
#include <iostream>

namespace
{
int runInfo (const CommandLineOptions& options, PluginLoader& loader, StdoutChannel& output)
{
    JsonObject json;
    const auto described = PluginInfoPrinter::describe (loader, options.getSampleRate(), options.getBlockSize(), json);
    output.writeLine (json.toString());
    // The JSON is printed even when the instance could not be created; only the exit code becomes
    // 1.
    return described ? 0 : 1;
}

int runSession (const CommandLineOptions& options, juce::OwnedArray<PluginLoader>& loaders, StdoutChannel& output)
{
    // Events are written as soon as the session reports them, ahead of the answer they belong to.
    HostSession session (loaders, options.getSampleRate(), options.getBlockSize(),
                         [&output] (const JsonObject& event)
                         { output.writeLine (event.toString()); });
    ShutdownWatchdog watchdog;
    CommandReader reader (options.getScriptCommands(), session, output, watchdog,
                          []
                          { juce::MessageManager::getInstance()->stopDispatchLoop(); });

    reader.start();
    juce::MessageManager::getInstance()->runDispatchLoop();
    reader.stop();

    // Armed before shutdown, so a plug-in that hangs while closing ends the process with the
    // watchdog's exit code instead of keeping it alive.
    watchdog.arm (CommandReader::shutdownTimeoutMs);
    session.shutdown();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Before anything opens an X connection: see X11Support.
    X11Support::initialiseThreadsAndErrorHandler();
    // With SIGPIPE ignored, a write to a closed stdout fails with an error instead of killing the
    // process.
    std::signal (SIGPIPE, SIG_IGN);

    const CommandLineOptions options (argc, argv);

    if (! options.isValid())
    {
        std::cerr << "relay-host: " << options.getError() << "\n\n"
                  << CommandLineOptions::getHelpText() << std::endl;
        // Exit code 2 marks a usage error; no JSON is written.
        return 2;
    }

    if (options.getMode() == CommandLineOptions::Mode::help)
    {
        std::cout << CommandLineOptions::getHelpText() << std::flush;
        return 0;
    }

    StdoutChannel output;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::OwnedArray<PluginLoader> loaders;

    for (const auto& bundle : options.getBundles())
    {
        // loaders owns each loader before it is scanned; the first failed scan prints one error
        // line and exits with code 1.
        auto* loader = loaders.add (std::make_unique<PluginLoader> (bundle, options.getFormat (bundle)));
        const auto scanned = loader->scan();

        if (scanned.failed())
        {
            JsonObject error;

            // In a session the error also has "cmd":"load", which gives it the
            // {"cmd":...,"ok":...} shape of the session's answers.
            if (options.getMode() == CommandLineOptions::Mode::session)
                error.setString ("cmd", "load");

            error.setBool ("ok", false).setString ("error", scanned.getErrorMessage());
            output.writeLine (error.toString());
            return 1;
        }
    }

    if (options.getMode() == CommandLineOptions::Mode::info)
        return runInfo (options, *loaders.getFirst(), output);

    return runSession (options, loaders, output);
}
