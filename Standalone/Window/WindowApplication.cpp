/*
 * run keeps the options in a static and installs a factory, so that JUCE's main can build the
 * application. initialise creates the look, settings, event output, core and window in that order,
 * then starts the core's loop on its own thread. shutdown asks the core to quit, joins that thread
 * and destroys everything in reverse order. Whatever the core returns becomes the exit status.
 */
#include "Window/WindowApplication.h"

CommandLineOptions WindowApplication::options;

int WindowApplication::run (int argc, char* argv[], const CommandLineOptions& givenOptions)
{
    // JUCE creates the application object itself, without arguments.
    options = givenOptions;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return std::make_unique<WindowApplication>().release(); };

    // main drives initialise, the message loop and shutdown, and returns the status set with
    // setApplicationReturnValue.
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}

void WindowApplication::initialise (const juce::String&)
{
    look = std::make_unique<ProductLook>();
    juce::LookAndFeel::setDefaultLookAndFeel (look.get());

    // The device picked in the window last time, unless the command line names one.
    settings = std::make_unique<StandaloneSettings>();

    // A stored device is used only when the command line leaves audioDevice empty; if nothing is
    // stored, it stays empty.
    if (options.audioDevice.isEmpty())
        if (const auto stored = settings->getAudioDevice())
            options.audioDevice = stored->toString();

    output = std::make_unique<EventOutput> (stdout);
    core = std::make_unique<StandaloneApplication> (options, *output);
    window = std::make_unique<StandaloneWindow> (*core, *output, *settings, options.getAudioDeviceChoice(), options.screenshotPath.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (options.screenshotPath) : juce::File());

    coreThread = std::thread ([this]
                              {
                                  const auto result = core->run();

                                  // The core ends on its own thread, so its result is posted to
                                  // the message thread, which sets it as the exit status and quits
                                  // the loop, provided an application instance still exists.
                                  juce::MessageManager::callAsync ([result]
                                                                   {
                                                                       if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                                       {
                                                                           app->setApplicationReturnValue (result);
                                                                           app->quit();
                                                                       }
                                                                   }); });
}

void WindowApplication::shutdown()
{
    if (core != nullptr)
        core->requestQuit();

    // Joining before core.reset() keeps the thread from running on a destroyed core.
    if (coreThread.joinable())
        coreThread.join();

    window.reset();
    core.reset();
    output.reset();
    settings.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    look.reset();
}

void WindowApplication::systemRequestedQuit()
{
    core->requestQuit();
}
