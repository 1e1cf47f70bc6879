#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>

int main (int argc, char** argv)
{
    TestSupport::isolateProcess (argc, argv);

    // A peer that goes away must show up as a failed write, not end the test process.
    std::signal (SIGPIPE, SIG_IGN);

    testing::InitGoogleTest (&argc, argv);

    // The tests' main thread is the JUCE message thread, as a host's would be.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
