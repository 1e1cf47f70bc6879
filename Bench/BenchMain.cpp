#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace
{
/** The benchmarks map the relay's machine-wide shared memory object and serve its pipe:
    run them in a private namespace (scripts/isolate.sh), as the tests do, so that a relay
    the user runs is never touched; at least with a HOME of their own otherwise. */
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

    char home[] = "/tmp/quorvia-bench-XXXXXX";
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

    // A peer that goes away must show up as a failed write, not end the process.
    std::signal (SIGPIPE, SIG_IGN);

    // Never launch an installed standalone program: the latency benchmark starts its own.
    setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // The main thread is the JUCE message thread, as a host's would be.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::RunSpecifiedBenchmarks();
    BenchSupport::releaseInProcessRelay();
    benchmark::Shutdown();
    return 0;
}
