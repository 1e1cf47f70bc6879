#pragma once

#include "Connection/CommandSender.h"
#include "Connection/QvProcessConnection.h"
#include "Logic/Context/AudioState.h"
#include "Platform/RelayLock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <thread>

/**
    One instance of the plug-in on a host's track.

    It stays inert until its editor is opened while it is the only instance; from then on a
    connection loop thread keeps the link to the standalone application alive until the
    instance is destroyed. Values shared between the host's threads, the worker threads and
    the pipe callbacks are atomics; nothing here takes a lock of its own.
*/
class QuorviaRelayAudioProcessor : public juce::AudioProcessor
{
public:
    QuorviaRelayAudioProcessor();
    ~QuorviaRelayAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    /** True when this instance may link: it holds the per-user relay lock or has just taken it. */
    bool takeRelayLock();

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Removes leftover "*_temp*.settings" files from the settings folder. */
    void initializeSettings();

    /** The connect thread's body: connect passes until the pipe is open or shutdown. */
    void connect();

    /** What a connect thread does first: the block callback goes inert and the state is the
        one a new link starts from (resting audio state, positions restarted, neither playing
        nor listening). */
    void beginConnecting();

    /** What a connect thread does last: the block callback is active again. */
    void finishConnecting();

    /** Sends every command the block callback has queued so far before it returns. */
    void flushCommands();

    /** One connect pass; true when the pipe is open at its end. The argument has no effect. */
    bool connectToStandalone (bool unused);

    /** The connection loop thread's body: one cycle every 100 ms until shutdown. */
    void connectionLoop();

    /** Sends "relay_connected~1~<rate>~<block>" with the prepared values and remembers them
        as announced. Called by the connect thread on a new link and by the connection loop
        when the host has prepared other values since; never by the host's threads. */
    void announceFormat();

    /** Launches the standalone application, at most once per instance. */
    void openStandalone();

    /** Whether the region says a standalone application is online. A flag that stays set
        while nobody reads the pipe for staleOnlineFlagMs was left by one that died (a kill,
        a crash) and counts as offline, so that this instance may launch a new one. Called by
        the connection loop only. */
    bool isStandaloneOnline();

    /** Where the standalone application is installed. */
    juce::String getAppPath() const;

    //==============================================================================
    // The block callback's parts; all run on the audio thread.

    /** What a block's transport decision reads, loaded once per block: the region's flags,
        the relay's own state and whether the host plays. */
    struct TransportInputs
    {
        bool isRelayEnabled = false;
        bool isStandaloneOnline = false;
        bool isRelayPlaying = false;
        bool isRelayListening = false;
        bool isHostPlaying = false;
    };

    static bool shouldPlayQv (const TransportInputs& in) noexcept;
    static bool shouldStopQv (const TransportInputs& in) noexcept;
    static bool shouldStartListenQv (const TransportInputs& in) noexcept;
    static bool shouldStopListenQv (const TransportInputs& in) noexcept;

    /** Takes at most one transport transition per block, applies its state changes and
        hands its command to the sender. */
    void generateMessages (SharedAudioRegion& region, bool isHostPlaying) noexcept;

    /** Relaying when the standalone application has enabled the relay, else Idle. */
    AudioState restingAudioState() const noexcept;

    /** What a reset asked for from another thread clears. */
    enum class PositionReset : std::uint32_t
    {
        writePosition = 1, // the 4-byte write position only
        bothPositions = 2  // write and read position, one 8-byte store
    };

    /** Asks the audio thread to reset the region's positions before it stores its next block.
        For the message and connect threads, whose own store could land between a block's read
        of the write position and its store of the new one and be lost. */
    void requestPositionReset (PositionReset reset) noexcept;

    /** Writes a line to this instance's log; dropped once the destructor has released it. */
    void writeLog (const juce::String& line) const;

    QvProcessConnection* getConnection() const noexcept { return connection.get(); }

    //==============================================================================
    // State shared between the host's threads, the worker threads and the pipe callbacks.
    std::atomic<std::int32_t> audioState { AudioState::Idle };
    std::atomic<std::int32_t> previousAudioState { AudioState::Idle };
    std::atomic<bool> isRelayPlaying { false };
    std::atomic<bool> isRelayListening { false };
    std::atomic<double> lastProcessBlockTime { 0.0 };
    std::atomic<bool> isStandaloneLaunched { false };
    std::atomic<int> connectFailureCount { 0 };
    std::atomic<bool> isShuttingDown { false };
    std::atomic<int> sampleRate { 0 };
    std::atomic<int> blockSize { 0 };
    // What the standalone application was last told, so that only a change is told again.
    std::atomic<int> announcedSampleRate { 0 };
    std::atomic<int> announcedBlockSize { 0 };
    std::atomic<bool> isConnectionLoopStarted { false };
    std::atomic<bool> isConnectThreadActive { false };
    std::atomic<bool> isConnectFinished { false };

    // PositionReset bits requested by other threads and not yet applied by the audio thread.
    std::atomic<std::uint32_t> requestedResets { 0 };

private:
    void startConnectThread();

    /** Applies the resets requested since the last block; audio thread only. */
    void applyRequestedResets() noexcept;

    /** Sleeps for the given time, or less when shutdown is requested. True when it is. */
    bool sleepUnlessShuttingDown (int milliseconds);

    /** Stores the coarse clock in lastProcessBlockTime once at least one tick of that clock
        (4 ms) of audio has passed since it last did; audio thread only. */
    void noteBlockTime (int numSamples) noexcept;

    std::unique_ptr<QvProcessConnection> connection;
    std::unique_ptr<CommandSender> commandSender;
    int samplesSinceBlockTime = 0; // audio thread only
    // Shared with a launch of the standalone application still in flight, which may report
    // its failure after the instance is gone.
    std::shared_ptr<juce::FileLogger> loggerObject;
    std::atomic<juce::FileLogger*> logger { nullptr };
    juce::WaitableEvent shutdownSignal { true };
    std::atomic<bool> hasConnectThreadReturned { false };
    std::thread connectThread;
    std::thread connectionLoopThread;
    juce::MemoryBlock stateBlock;

    // Keeps the relay to one linked instance per user across host processes; held from the
    // first editor that links until this instance is destroyed.
    RelayLock relayLock;
    bool hasReportedRelayLock = false;

    // The connection loop's own: since when the online flag has been set with nobody reading
    // the pipe (0 while that is not so), and whether the log has said it was left behind.
    double onlineWithoutReaderSinceMs = 0.0;
    bool hasReportedStaleOnlineFlag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorviaRelayAudioProcessor)
};
