#include "CommandLineOptions.h"
#include "EventOutput.h"
#include "SignalWatcher.h"
#include "StandaloneApplication.h"

#include <csignal>
#include <cstdio>

int main (int argc, char* argv[])
{
    // Before any thread exists, so that every thread inherits the blocked signals and only
    // the signal watcher ever receives them.
    if (! SignalWatcher::blockTerminationSignals())
    {
        EventOutput::printError ("cannot block the termination signals");
        return StandaloneApplication::exitFailure;
    }

    // A reader of stdout or of the pipe that goes away must not kill the program.
    std::signal (SIGPIPE, SIG_IGN);

    CommandLineOptions options;
    juce::String errorText;

    if (! CommandLineOptions::parse (argc, argv, options, errorText))
    {
        EventOutput::printError (errorText);
        return StandaloneApplication::exitUsage;
    }

    if (options.showHelp)
    {
        std::fputs (CommandLineOptions::getHelpText().toRawUTF8(), stdout);
        return StandaloneApplication::exitOk;
    }

    EventOutput output (stdout);
    StandaloneApplication application (options, output);
    return application.run();
}
