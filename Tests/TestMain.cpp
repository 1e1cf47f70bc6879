#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace
{
/** The tests use the relay's machine-wide names and write logs and settings under HOME:
    run them in a private namespace (scripts/isolate.sh) unless they already are, and at
    least with a HOME of their own when namespaces are not available. */
void isolateIfNeeded (int argc, char** argv)
{
    if (std::getenv ("QUORVIA_ISOLATED") != nullptr)
        return;

    if (std::system (QUORVIA_TEST_ISOLATE_SCRIPT " --check >/dev/null 2>&1") == 0)
    {
        std::vector<char*> arguments { const_cast<char*> (QUORVIA_TEST_ISOLATE_SCRIPT) };
        arguments.insert (arguments.end(), argv, argv + argc);
        arguments.push_back (nullptr);
        execv (arguments[0], arguments.data());
    }

    char home[] = "/tmp/quorvia-tests-XXXXXX";
    if (mkdtemp (home) != nullptr)
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_STATE_HOME");
        unsetenv ("XDG_CONFIG_HOME");
    }
}
} // namespace

int main (int argc, char** argv)
{
    isolateIfNeeded (argc, argv);

    // A peer that goes away must show up as a failed write, not end the test process.
    std::signal (SIGPIPE, SIG_IGN);

    testing::InitGoogleTest (&argc, argv);

    // The tests' main thread is the JUCE message thread, as a host's would be.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
