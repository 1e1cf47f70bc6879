#include "Application/StandaloneApplication.h"
#include "Console/CommandLineOptions.h"
#include "Console/EventOutput.h"
#include "Console/SignalWatcher.h"
#include "Window/WindowApplication.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{
bool hasDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
#else
    return true;
#endif
}
} // namespace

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

    if (! options.headless && ! hasDisplay())
    {
        std::fputs ("quorvia: no display (DISPLAY is not set), running headless\n", stderr);
        options.headless = true;
    }

    if (! options.headless)
        return WindowApplication::run (argc, argv, options);

    if (options.screenshotPath.isNotEmpty())
        std::fputs ("quorvia: --screenshot needs the window, ignored when headless\n", stderr);

    EventOutput output (stdout);
    StandaloneApplication application (options, output);
    return application.run();
}
