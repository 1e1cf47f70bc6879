#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include <sys/mman.h>

namespace
{
/** One processor with the region mapped, shared by the in-process benchmarks: building one
    writes a log and starts a thread, which has nothing to do with the block callback. */
struct InProcessRelay
{
    InProcessRelay()
    {
        processor.getConnection()->createSharedMemory();
        processor.setPlayHead (&playHead);
    }

    ~InProcessRelay()
    {
        // Offline, the processor removes the region it created when it goes.
        if (auto* r = region())
        {
            SharedAudioRegion::setFlag (r->isRelayEnabled, false);
            SharedAudioRegion::setFlag (r->isStandaloneOnline, false);
        }

        processor.setPlayHead (nullptr);
    }

    SharedAudioRegion* region() const { return processor.getConnection()->getRegion(); }

    /** Linked, relay enabled, host playing and the relay already playing: no transition. */
    void makeRelaying (int blockSize)
    {
        processor.prepareToPlay (48000.0, blockSize);
        SharedAudioRegion::setFlag (region()->isRelayEnabled, true);
        SharedAudioRegion::setFlag (region()->isStandaloneOnline, true);
        processor.isConnectFinished = true;
        processor.isRelayPlaying = true;
        processor.isRelayListening = false;
        processor.audioState = AudioState::Relaying;
        playHead.playing = true;
    }

    bool isRelaying() const
    {
        return processor.audioState == AudioState::Relaying && processor.isRelayPlaying && ! processor.isRelayListening;
    }

    /** Linked, relay disabled, host stopped, nothing playing or listening: no transition. */
    void makeIdle (int blockSize)
    {
        processor.prepareToPlay (48000.0, blockSize);
        SharedAudioRegion::setFlag (region()->isRelayEnabled, false);
        SharedAudioRegion::setFlag (region()->isStandaloneOnline, true);
        processor.isConnectFinished = true;
        processor.isRelayPlaying = false;
        processor.isRelayListening = false;
        processor.audioState = AudioState::Idle;
        playHead.playing = false;
    }

    bool isIdle() const
    {
        return processor.audioState == AudioState::Idle && ! processor.isRelayPlaying && ! processor.isRelayListening;
    }

    BenchPlayHead playHead { true };
    QuorviaRelayAudioProcessor processor;
};

std::unique_ptr<InProcessRelay> inProcessRelay;

InProcessRelay& getInProcessRelay()
{
    if (inProcessRelay == nullptr)
        inProcessRelay = std::make_unique<InProcessRelay>();

    return *inProcessRelay;
}

//==============================================================================
/** Times the block callback in the state that prepare() sets up; skips the result when a
    transition happened, since then it was not the state the benchmark is about. */
template <typename Prepare, typename StillInState>
void timeBlockCallback (benchmark::State& state, Prepare&& prepare, StillInState&& isStillInState)
{
    const auto numSamples = (int) state.range (0);
    auto& relay = getInProcessRelay();

    if (relay.region() == nullptr)
    {
        state.SkipWithError ("the shared region could not be mapped");
        return;
    }

    prepare (relay, numSamples);
    auto buffer = BenchSupport::makeBlock (numSamples);
    juce::MidiBuffer midi;

    // Called through the base class, as a host does.
    juce::AudioProcessor& processor = relay.processor;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    if (! isStillInState (relay))
        state.SkipWithError ("a transition happened: the benchmark left the state it measures");
}

void BM_ProcessBlockRelaying (benchmark::State& state)
{
    timeBlockCallback (
        state,
        [] (InProcessRelay& relay, int numSamples)
        { relay.makeRelaying (numSamples); },
        [] (const InProcessRelay& relay)
        { return relay.isRelaying(); });

    state.SetBytesProcessed ((int64_t) state.iterations() * 2 * state.range (0) * (int64_t) sizeof (float));
}

/** What relaying a block cannot do without: copy both channels into the region's two
    48000-sample areas at a moving offset, then clear the block. With askPlayHead it also
    asks the host's play head for the position once, through the base class as a block
    callback must, which no relay can skip since that is how it learns whether the host
    plays. */
template <bool askPlayHead>
void timeRelayFloor (benchmark::State& state)
{
    constexpr int capacity = SharedAudioRegion::channelCapacity;
    const auto numSamples = (int) state.range (0);
    const auto numBytes = (size_t) numSamples * sizeof (float);

    // The areas sit where the region puts them: a page-aligned mapping with the channels at
    // offsets 4 and 192004, so the copies meet the same alignment as the relay's.
    auto* const mapping = ::mmap (nullptr, SharedAudioRegion::totalSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (mapping == MAP_FAILED)
    {
        state.SkipWithError ("the areas could not be mapped");
        return;
    }

    const std::unique_ptr<void, void (*) (void*)> unmap (mapping, [] (void* m)
                                                         { ::munmap (m, SharedAudioRegion::totalSize); });
    auto* const bytes = static_cast<unsigned char*> (mapping);
    auto* leftArea = reinterpret_cast<float*> (bytes + offsetof (SharedAudioRegion, leftSamples));
    auto* rightArea = reinterpret_cast<float*> (bytes + offsetof (SharedAudioRegion, rightSamples));

    auto buffer = BenchSupport::makeBlock (numSamples);
    auto* const* channels = buffer.getArrayOfWritePointers();
    int writePosition = 0;

    benchmark::DoNotOptimize (leftArea);
    benchmark::DoNotOptimize (rightArea);

    // The same kind of play head the relaying benchmark's processor reads; hidden from the
    // optimiser so that the call stays virtual, as it is in a host.
    BenchPlayHead benchPlayHead { true };
    juce::AudioPlayHead* playHead = &benchPlayHead;
    benchmark::DoNotOptimize (playHead);

    for (auto _ : state)
    {
        if constexpr (askPlayHead)
        {
            bool isPlaying = false;

            if (const auto position = playHead->getPosition())
                isPlaying = position->getIsPlaying();

            benchmark::DoNotOptimize (isPlaying);
        }

        const int start = (writePosition + numSamples > capacity) ? 0 : writePosition;
        std::memcpy (leftArea + start, channels[0], numBytes);
        std::memcpy (rightArea + start, channels[1], numBytes);
        writePosition = start + numSamples;

        std::memset (channels[0], 0, numBytes);
        std::memset (channels[1], 0, numBytes);
        benchmark::ClobberMemory();
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * 2 * numSamples * (int64_t) sizeof (float));
}

/** Copy and clear alone. */
void BM_RelayCopyFloor (benchmark::State& state)
{
    timeRelayFloor<false> (state);
}

/** Copy and clear plus the host's play-head call: the fair floor for the relaying callback. */
void BM_RelayFairFloor (benchmark::State& state)
{
    timeRelayFloor<true> (state);
}

void BM_ProcessBlockIdle (benchmark::State& state)
{
    timeBlockCallback (
        state,
        [] (InProcessRelay& relay, int numSamples)
        { relay.makeIdle (numSamples); },
        [] (const InProcessRelay& relay)
        { return relay.isIdle(); });
}

/** The least a block callback can cost: a call that leaves the block alone. */
__attribute__ ((noinline)) void emptyBlockCallback (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    auto* b = &buffer;
    auto* m = &midi;
    benchmark::DoNotOptimize (b);
    benchmark::DoNotOptimize (m);
}

void BM_EmptyCall (benchmark::State& state)
{
    auto buffer = BenchSupport::makeBlock ((int) state.range (0));
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        emptyBlockCallback (buffer, midi);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_ProcessBlockRelaying)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (BM_RelayCopyFloor)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (BM_RelayFairFloor)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (BM_ProcessBlockIdle)->Arg (512);
BENCHMARK (BM_EmptyCall)->Arg (512);

//==============================================================================
namespace BenchSupport
{
void releaseInProcessRelay()
{
    inProcessRelay.reset();
}

juce::AudioBuffer<float> makeBlock (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, (float) (i % 100) * 0.01f - 0.5f);

    return buffer;
}
} // namespace BenchSupport
