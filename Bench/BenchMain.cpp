#include "Support/TestSupport.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>

int main (int argc, char** argv)
{
    TestSupport::isolateProcess (argc, argv);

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
