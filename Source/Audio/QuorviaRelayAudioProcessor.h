#pragma once

#include "Connection/CommandSender.h"
#include "Connection/QvProcessConnection.h"
#include "Connection/RelayLinkSupervisor.h"
#include "Logic/Context/AudioState.h"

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

    What lives where: this class is the audio path (the block callback and its transport
    rules, the position resets it applies), the instance's lifecycle, its log and editors.
    The link's supervision (connection loop, connect passes, launching the standalone
    application, the relay lock, the stale online flag) is RelayLinkSupervisor's, which the
    instance owns; the values both share (flags, format, thread objects) stay members here
    and the supervisor is handed references to them. connect(), connectionLoop() and the
    like are this instance's names for the supervisor's operations.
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

    /** The host's bypass: this instance relays nothing while it lasts, as if the relay were
        switched off for it alone, and the host hears the dry track. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    /** Takes the per-user relay lock unless this instance holds it already. */
    RelayLock::Result takeRelayLock() { return linkSupervisor->takeRelayLock(); }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Removes leftover "*_temp*.settings" files from the settings folder. */
    void initializeSettings();

    /** The connect thread's body: connect passes until the pipe is open or shutdown. */
    void connect() { linkSupervisor->connect(); }

    /** What a connect thread does first: the block callback goes inert and the state is the
        one a new link starts from (resting audio state, positions restarted, neither playing
        nor listening). */
    void beginConnecting() { linkSupervisor->beginConnecting(); }

    /** What a connect thread does last: the block callback is active again. */
    void finishConnecting() { linkSupervisor->finishConnecting(); }

    /** Sends every command the block callback has queued so far before it returns. */
    void flushCommands();

    /** One connect pass; true when the pipe is open at its end. The argument has no effect. */
    bool connectToStandalone (bool) { return linkSupervisor->connectToStandalone(); }

    /** The connection loop thread's body: one cycle every 100 ms until shutdown. */
    void connectionLoop() { linkSupervisor->connectionLoop(); }

    /** Launches the standalone application, at most once per instance. */
    void openStandalone() { linkSupervisor->openStandalone(); }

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
        hands its command to the sender. A bypassed block passes the relay as switched off.
        Only the audio thread writes the relay's playing and listening flags while the
        callback is active (see beginConnecting). */
    void generateMessages (SharedAudioRegion& region, const TransportInputs& in) noexcept;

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
    std::atomic<bool> isConnectionLoopStarted { false };
    std::atomic<bool> isConnectThreadActive { false };
    std::atomic<bool> isConnectFinished { false };

    // The pipe of the current link has failed and the connection loop has not yet begun the
    // next connect pass: blocks pass the track and send nothing meanwhile.
    std::atomic<bool> isLinkLost { false };

    // PositionReset bits requested by other threads and not yet applied by the audio thread.
    std::atomic<std::uint32_t> requestedResets { 0 };

private:
    /** The block callback, bypassed or not; audio thread only. */
    void runBlock (juce::AudioBuffer<float>& buffer, bool isBypassed) noexcept;

    /** Applies the resets requested since the last block; audio thread only. */
    void applyRequestedResets() noexcept;

    /** Stores the coarse clock in lastProcessBlockTime once at least one tick of that clock
        (4 ms) of audio has passed since it last did; audio thread only. */
    void noteBlockTime (int numSamples) noexcept;

    // Whether the host played at its latest position report; written by the audio thread,
    // cleared by prepareToPlay while no block runs.
    std::atomic<bool> isLastReportedHostPlaying { false };

    std::unique_ptr<QvProcessConnection> connection;
    std::unique_ptr<CommandSender> commandSender;
    int samplesSinceBlockTime = 0; // audio thread only
    // Shared with a launch of the standalone application still in flight, which may report
    // its failure after the instance is gone.
    std::shared_ptr<juce::FileLogger> loggerObject;
    std::atomic<juce::FileLogger*> logger { nullptr };
    std::thread connectThread;
    std::thread connectionLoopThread;
    juce::MemoryBlock stateBlock;

    // Holds references to the members above. The destructor stops its threads before it
    // releases anything they use; the supervisor, and with it the relay lock, goes after
    // the destructor's body.
    std::unique_ptr<RelayLinkSupervisor> linkSupervisor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorviaRelayAudioProcessor)
};
