#include "BenchSupport.h"

#include "Support/SubProcess.h"
#include "Support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Enough for the 99th percentile to rest on ten values, in about four seconds.
constexpr int numTransitions = 1000;
constexpr int blockSize = 256;

struct MessageTimes
{
    std::vector<double> latenciesMs;
    std::vector<double> sentMs;
    int received = 0;
};

bool isTransportMessage (const juce::String& text)
{
    return text.startsWith ("play~") || text.startsWith ("stop~");
}

/** The play and stop messages quorvia reported: how long each took from the block that read
    its time to quorvia's receipt, on the monotonic clock both processes share. */
MessageTimes collectTransportMessages (const SubProcess& standalone)
{
    MessageTimes times;

    for (const auto& line : standalone.getLines())
    {
        const auto event = juce::JSON::parse (juce::String (line));

        if (event["event"].toString() != "message")
            continue;

        const auto text = event["text"].toString();

        if (! isTransportMessage (text))
            continue;

        ++times.received;
        const auto sentMs = text.fromFirstOccurrenceOf ("~", false, false).getDoubleValue();
        times.sentMs.push_back (sentMs);
        times.latenciesMs.push_back ((double) event["receivedMs"] - sentMs);
    }

    return times;
}

double percentile (const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;

    // Nearest rank: the smallest value that at least this fraction of the values do not exceed.
    const auto rank = (size_t) std::ceil (fraction * (double) sorted.size());
    return sorted[std::clamp<size_t> (rank, 1, sorted.size()) - 1];
}

struct LatencyResult
{
    juce::String error;
    int received = 0;
    double medianMs = 0.0, p90Ms = 0.0, p99Ms = 0.0, minMs = 0.0, maxMs = 0.0;
    int over1Ms = 0;
};

/** The percentiles of a set of latencies. */
LatencyResult summarise (std::vector<double> latencies)
{
    std::sort (latencies.begin(), latencies.end());

    LatencyResult result;
    result.received = (int) latencies.size();
    result.medianMs = percentile (latencies, 0.5);
    result.p90Ms = percentile (latencies, 0.9);
    result.p99Ms = percentile (latencies, 0.99);
    result.minMs = latencies.empty() ? 0.0 : latencies.front();
    result.maxMs = latencies.empty() ? 0.0 : latencies.back();
    result.over1Ms = (int) std::count_if (latencies.begin(), latencies.end(), [] (double l)
                                          { return l >= 1.0; });
    return result;
}

/** The wait between two transitions: a few blocks, as a user's transport actions are far
    apart compared with a block. */
void pauseBetweenTransitions (juce::Random& random)
{
    std::this_thread::sleep_for (std::chrono::microseconds (2000 + random.nextInt (3000)));
}

/** From the block of a transport transition to the standalone program's receipt of its
    command, over the real pipe: the block callback runs on a thread of its own, as a host's
    audio thread, while the main thread is the message thread. */
LatencyResult measureCommandLatency()
{
    BenchSupport::releaseInProcessRelay();

    SubProcess standalone ({ TestSupport::getStandalone().toStdString(), "--headless", "--relay", "on" });

    if (! standalone.waitForEvent ("ready", 10000).isObject())
        return { "quorvia did not come up" };

    BenchPlayHead playHead { false };
    auto processor = std::make_unique<QuorviaRelayAudioProcessor>();
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (48000.0, blockSize);

    // Opening the editor maps the region and starts the connection loop; the link outlives it.
    std::unique_ptr<juce::AudioProcessorEditor> (processor->createEditor()).reset();

    if (! TestSupport::pumpMessagesUntil ([&]
                                          { return processor->getConnection()->isConnected() && processor->isConnectFinished; },
                                          10000))
        return { "the relay did not link to quorvia" };

    std::atomic<bool> isDone { false };

    std::thread audioThread ([&]
                             {
                                 auto buffer = BenchSupport::makeBlock (blockSize);
                                 juce::MidiBuffer midi;
                                 juce::Random random (1234);
                                 juce::AudioProcessor& callback = *processor;

                                 const auto pause = [&]
                                 { pauseBetweenTransitions (random); };

                                 // The first stopped blocks make the relay start listening, once.
                                 for (int i = 0; i < 20; ++i)
                                 {
                                     callback.processBlock (buffer, midi);
                                     pause();
                                 }

                                 for (int i = 0; i < numTransitions; ++i)
                                 {
                                     playHead.playing = ! playHead.playing;
                                     callback.processBlock (buffer, midi);
                                     pause();
                                 }

                                 isDone = true; });

    TestSupport::pumpMessagesUntil ([&]
                                    { return isDone.load(); },
                                    60000);
    audioThread.join();

    // The last commands may still be on their way.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (collectTransportMessages (standalone).received < numTransitions && juce::Time::getMillisecondCounter() < deadline)
        TestSupport::pumpMessagesFor (20);

    const auto times = collectTransportMessages (standalone);

    processor.reset();
    standalone.writeLine ("quit");
    standalone.waitForExit (5000);

    // To tell a single stall that holds up the queue from scattered delays.
    if (std::getenv ("QUORVIA_BENCH_VERBOSE") != nullptr)
        for (size_t i = 0; i < times.latenciesMs.size(); ++i)
            if (times.latenciesMs[i] > 1.0)
                std::fprintf (stderr, "slow command %zu: sent at +%.3f ms, latency %.3f ms\n",
                              i, times.sentMs[i] - times.sentMs.front(), times.latenciesMs[i]);

    auto result = summarise (times.latenciesMs);
    result.received = times.received;

    if (times.received < numTransitions)
        result.error = "some transitions reached quorvia without a command";

    return result;
}

/** Reads time stamps from a FIFO as a command's reader does, blocked in poll, and hands
    each one's latency to onLatency, until count have come or the FIFO stays quiet for 5 s.
    Only poll, read and the monotonic clock: safe in a forked child. */
template <typename OnLatency>
void readTimeStamps (int readEnd, int count, OnLatency&& onLatency)
{
    pollfd fd { readEnd, POLLIN, 0 };

    for (int received = 0; received < count;)
    {
        if (::poll (&fd, 1, 5000) <= 0 || (fd.revents & POLLIN) == 0)
            return;

        const auto receivedMs = juce::Time::getMillisecondCounterHiRes();
        double sentMs = 0.0;

        // Each stamp is one write smaller than PIPE_BUF: it arrives whole.
        while (::read (readEnd, &sentMs, sizeof (sentMs)) == (ssize_t) sizeof (sentMs))
        {
            onLatency (receivedMs - sentMs);
            ++received;
        }
    }
}

/** The least any command can take over a FIFO: a time stamp written into it, read by a
    thread blocked in poll, as many times and at the same pace as the transitions above.
    Measured the same way, on the same clock, so the p99s compare. The reader is a thread of
    this process, or, as quorvia is for the relay, another process: a wake across processes
    also switches address spaces. */
LatencyResult measureFifoFloor (bool acrossProcesses)
{
    // The bench's /tmp is private, so the name cannot meet anyone else's.
    const auto path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("BenchLatencyFloor").getFullPathName();
    ::unlink (path.toRawUTF8());

    if (::mkfifo (path.toRawUTF8(), 0600) != 0)
        return { "mkfifo failed: " + juce::String (std::strerror (errno)) };

    // Opened without blocking on each end, so neither open waits for the other.
    const int readEnd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writeEnd = readEnd >= 0 ? ::open (path.toRawUTF8(), O_WRONLY | O_CLOEXEC) : -1;
    ::unlink (path.toRawUTF8());

    if (readEnd < 0 || writeEnd < 0)
    {
        if (readEnd >= 0)
            ::close (readEnd);
        return { "cannot open the FIFO: " + juce::String (std::strerror (errno)) };
    }

    std::vector<double> latencies;
    latencies.reserve ((size_t) numTransitions);

    // Across processes, the child sends each latency back over a pipe of its own.
    int results[2] = { -1, -1 };
    pid_t child = -1;
    std::thread reader;

    if (acrossProcesses)
    {
        if (::pipe2 (results, O_CLOEXEC) != 0 || (child = ::fork()) < 0)
            return { "cannot start the reading process: " + juce::String (std::strerror (errno)) };

        if (child == 0)
        {
            ::close (results[0]);
            readTimeStamps (readEnd, numTransitions, [&] (double latency)
                            { [[maybe_unused]] const auto ignored = ::write (results[1], &latency, sizeof (latency)); });
            ::_exit (0);
        }

        ::close (results[1]);
    }
    else
    {
        reader = std::thread ([&]
                              { readTimeStamps (readEnd, numTransitions, [&] (double latency)
                                                { latencies.push_back (latency); }); });
    }

    juce::Random random (1234);

    for (int i = 0; i < numTransitions; ++i)
    {
        const auto sentMs = juce::Time::getMillisecondCounterHiRes();

        if (::write (writeEnd, &sentMs, sizeof (sentMs)) != (ssize_t) sizeof (sentMs))
            break;

        pauseBetweenTransitions (random);
    }

    if (acrossProcesses)
    {
        double latency = 0.0;

        while (::read (results[0], &latency, sizeof (latency)) == (ssize_t) sizeof (latency))
            latencies.push_back (latency);

        ::close (results[0]);
        ::waitpid (child, nullptr, 0);
    }
    else
    {
        reader.join();
    }

    ::close (writeEnd);
    ::close (readEnd);

    auto result = summarise (latencies);

    if (result.received < numTransitions)
        result.error = "some time stamps did not come through the FIFO";

    return result;
}

void reportLatency (benchmark::State& state, const LatencyResult& result)
{
    if (result.error.isNotEmpty())
    {
        state.SkipWithError (result.error.toRawUTF8());
        return;
    }

    for (auto _ : state)
        state.SetIterationTime (result.medianMs / 1000.0);

    state.counters["transitions"] = numTransitions;
    state.counters["received"] = result.received;
    state.counters["median_ms"] = result.medianMs;
    state.counters["p90_ms"] = result.p90Ms;
    state.counters["p99_ms"] = result.p99Ms;
    state.counters["min_ms"] = result.minMs;
    state.counters["max_ms"] = result.maxMs;
    state.counters["over_1ms"] = result.over1Ms;
}

void BM_CommandLatency (benchmark::State& state)
{
    // Measured once per process: a warm-up or repetition asked for on the command line
    // reuses it instead of running thousands more transitions.
    static const auto result = measureCommandLatency();
    reportLatency (state, result);
}

void BM_FifoLatencyFloor (benchmark::State& state)
{
    static const auto result = measureFifoFloor (false);
    reportLatency (state, result);
}

void BM_FifoLatencyFloorAcrossProcesses (benchmark::State& state)
{
    static const auto result = measureFifoFloor (true);
    reportLatency (state, result);
}
} // namespace

// One pass with all the transitions: percentiles of one large sample, not medians of small ones.
BENCHMARK (BM_CommandLatency)->Iterations (1)->Repetitions (1)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FifoLatencyFloor)->Iterations (1)->Repetitions (1)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FifoLatencyFloorAcrossProcesses)->Iterations (1)->Repetitions (1)->UseManualTime()->Unit (benchmark::kMicrosecond);
