#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace
{
// Without a window manager JUCE's window properties raise X errors that would end the process.
int ignoreXError (Display*, XErrorEvent* event)
{
    std::cerr << "X error ignored (request " << (int) event->request_code << ")" << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    TestSupport::isolateProcess (argc, argv);

    // A peer that goes away must show up as a failed write, not end the test process.
    std::signal (SIGPIPE, SIG_IGN);

    testing::InitGoogleTest (&argc, argv);

    // Tests that put windows on a display run in a child process given one (see GalleryTests).
    if (std::getenv ("DISPLAY") != nullptr)
    {
        XInitThreads();
        XSetErrorHandler (ignoreXError);
    }

    // The tests' main thread is the JUCE message thread, as a host's would be.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
