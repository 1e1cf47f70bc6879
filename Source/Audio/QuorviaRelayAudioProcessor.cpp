#include "QuorviaRelayAudioProcessor.h"

#include "Audio/LogLine.h"
#include "Audio/MultiPluginEditor.h"
#include "Audio/QuorviaRelayAudioProcessorEditor.h"
#include "Logic/Context/QvRepo.h"
#include "Platform/PlatformClock.h"
#include "Platform/PlatformFolders.h"
#include "Platform/StandaloneLauncher.h"
#include "Shared/RegionWriter.h"

#include <cstring>
#include <limits>
#include <optional>

namespace
{
constexpr size_t stateSize = 100;
} // namespace

//==============================================================================
QuorviaRelayAudioProcessor::QuorviaRelayAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    ++QvRepo::pluginCount;

    QuorviaRelayAudioProcessor* noProcessor = nullptr;
    QvRepo::processor.compare_exchange_strong (noProcessor, this);

    loggerObject = PlatformFolders::createDateStampedLogger ("QuorviaRelay/logs", "quorvia-", ".txt", "Relay Tests");
    logger = loggerObject.get();
    juce::Logger::setCurrentLogger (loggerObject.get());

    connection = std::make_unique<QvProcessConnection>();
    connection->owner = this;

    commandSender = std::make_unique<CommandSender> ([this] (const char* text, size_t numBytes)
                                                     { return connection->sendBytes (text, numBytes); },
                                                     [this] (const juce::String& line)
                                                     { writeLog (line); });

    linkSupervisor = std::make_unique<RelayLinkSupervisor> (RelayLinkSupervisor::Links {
        *connection,
        audioState,
        isRelayPlaying,
        isRelayListening,
        isStandaloneLaunched,
        connectFailureCount,
        isShuttingDown,
        sampleRate,
        blockSize,
        isConnectionLoopStarted,
        isConnectThreadActive,
        isConnectFinished,
        isLinkLost,
        connectThread,
        connectionLoopThread,
        loggerObject,
        [this] (const juce::String& line)
        { writeLog (line); },
        [this]
        { return restingAudioState(); },
        [this]
        { requestPositionReset (PositionReset::bothPositions); } });

    initializeSettings();

    stateBlock.setSize (stateSize, true);
}

QuorviaRelayAudioProcessor::~QuorviaRelayAudioProcessor()
{
    if (--QvRepo::pluginCount == 0)
        QvRepo::Cleanup();

    QvRepo::forgetProcessor (this);

    // Commands of the last blocks go out before the relay says goodbye.
    flushCommands();

    if (auto* region = connection->getRegion())
    {
        SharedAudioRegion::setFlag (region->isRelayPresent, false);
        // No block of this instance will write audio again.
        SharedAudioRegion::setFlag (region->isRelayAudioActive, false);
        audioState = AudioState::Idle;
        // Directly: the host calls no block callback while it destroys the instance.
        region->resetWritePosition();
        SharedAudioRegion::setFlag (region->isRecording, false);
        connection->sendMessage (RelayMessageCodec::linkDown());
        writeLog ("Relay shutting down..");
    }

    // Only release JUCE's current logger when it is ours: another instance's logger
    // may be the current one, and it stays valid.
    if (juce::Logger::getCurrentLogger() == loggerObject.get())
        juce::Logger::setCurrentLogger (nullptr);

    logger = nullptr;

    // Before anything the threads use is released.
    linkSupervisor->stop();

    commandSender.reset();
    loggerObject.reset();
    stateBlock.reset();
    connection.reset();
}

//==============================================================================
const juce::String QuorviaRelayAudioProcessor::getName() const
{
    return "Quorvia";
}
bool QuorviaRelayAudioProcessor::acceptsMidi() const
{
    // The relay reads no MIDI. JUCE's LV2 build has one event input for MIDI and the host's
    // time position alike, and a host that sees MIDI on it treats it as a MIDI port, which an
    // audio track leaves without a buffer: no position would ever arrive. So LV2 declares none.
    return wrapperType != wrapperType_LV2;
}
bool QuorviaRelayAudioProcessor::producesMidi() const
{
    return false;
}
bool QuorviaRelayAudioProcessor::isMidiEffect() const
{
    return false;
}

double QuorviaRelayAudioProcessor::getTailLengthSeconds() const
{
    // The relay never ends on its own. Only infinity becomes VST3's infinite tail: JUCE's wrapper
    // multiplies any finite value by the rate, and the largest double overflows to "no tail".
    return std::numeric_limits<double>::infinity();
}

int QuorviaRelayAudioProcessor::getNumPrograms()
{
    return 1;
}
int QuorviaRelayAudioProcessor::getCurrentProgram()
{
    return 0;
}
void QuorviaRelayAudioProcessor::setCurrentProgram (int) {}
const juce::String QuorviaRelayAudioProcessor::getProgramName (int)
{
    // VST3 hosts and validators expect every program of the list to have a name.
    return "Default";
}
void QuorviaRelayAudioProcessor::changeProgramName (int, const juce::String&) {}

bool QuorviaRelayAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void QuorviaRelayAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // Truncated toward zero; a rate outside int's range would make the conversion undefined.
    constexpr double largest = (double) std::numeric_limits<int>::max();
    sampleRate = (newSampleRate > -largest && newSampleRate < largest) ? (int) newSampleRate : 0;
    blockSize = samplesPerBlock;

    // A host that reports the transport only when it changes reports it afresh once it rolls
    // after a new prepare; until then it stands still.
    isLastReportedHostPlaying.store (false, std::memory_order_relaxed);
}

void QuorviaRelayAudioProcessor::releaseResources()
{
    // The host calls no block until it prepares again: no audio is being written.
    if (auto* region = connection->getRegion())
        SharedAudioRegion::setFlag (region->isRelayAudioActive, false);
}

//==============================================================================
// The block callback's parts that need nothing of the instance; kept local to this file so
// that they are inlined into the callback.
namespace
{
/** Silences every channel of the block. */
void muteOutput (juce::AudioBuffer<float>& buffer) noexcept
{
    // A block marked clear is silent already; otherwise each channel is zeroed directly,
    // which is what applyGain with a gain of 0 does through two more calls.
    if (buffer.hasBeenCleared())
        return;

    const auto numBytes = (size_t) buffer.getNumSamples() * sizeof (float);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        std::memset (buffer.getWritePointer (channel), 0, numBytes);
}
} // namespace

void QuorviaRelayAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    runBlock (buffer, false);
}

void QuorviaRelayAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The buffer holds the input, which is what a bypassed plug-in hands back (two channels
    // in, two out: JUCE's default would clear nothing either).
    runBlock (buffer, true);
}

void QuorviaRelayAudioProcessor::runBlock (juce::AudioBuffer<float>& buffer, bool isBypassed) noexcept
{
    noteBlockTime (buffer.getNumSamples());

    // First, on every block: a reset asked for by another thread lands between two blocks,
    // never between a block's read of the write position and its store.
    if (requestedResets.load (std::memory_order_relaxed) != 0)
        applyRequestedResets();

    // Mapped once and kept until the instance goes, so one load serves the whole block.
    auto* region = connection->getRegion();

    // Read on every block, inert and bypassed ones included: a host may report the transport
    // only in the block where it changes (JUCE's LV2 wrapper reports no position in a block
    // without a time:Position event), and that report must not be lost. A block without one
    // keeps the last report; a VST3 host reports a position in every block, "not playing"
    // included.
    auto* playHead = getPlayHead();

    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            isLastReportedHostPlaying.store (position->getIsPlaying(), std::memory_order_relaxed);

    // A block that relays nothing says so, also while the relay is inert: the flag tells the
    // standalone application and the editor whether the track's audio is arriving now.
    // Acquire: the state a connect thread reset before it finished is the state seen here.
    // A link whose pipe has failed relays nothing either: nobody would hear the track.
    if (isNonRealtime() || ! isConnectFinished.load (std::memory_order_acquire) || playHead == nullptr || isLinkLost.load (std::memory_order_acquire))
    {
        RegionWriter::markInactive (region);
        return;
    }

    if (region == nullptr)
        return;

    // One snapshot of the standalone application's flags serves the whole block.
    const bool isRelayEnabled = SharedAudioRegion::isSet (region->isRelayEnabled);
    const bool isStandaloneOnline = SharedAudioRegion::isSet (region->isStandaloneOnline);

    TransportInputs in;
    in.isRelayEnabled = isRelayEnabled && ! isBypassed;
    in.isStandaloneOnline = isStandaloneOnline;
    in.isRelayPlaying = isRelayPlaying.load (std::memory_order_relaxed);
    in.isRelayListening = isRelayListening.load (std::memory_order_relaxed);
    in.isHostPlaying = isLastReportedHostPlaying.load (std::memory_order_relaxed);
    generateMessages (*region, in);

    // Acquire: a recording switched on by the pipe's thread is seen with what it set before.
    auto state = audioState.load (std::memory_order_acquire);
    bool relays = false;

    if (state == AudioState::Recording)
    {
        // A recording the standalone application asked for runs whatever the switch says,
        // until it ends it or the link drops.
        relays = true;
    }
    else
    {
        // Otherwise the track goes where someone hears it: to the standalone application
        // while it is online with the relay on, else to the host. Derived afresh on every
        // block, so no path through the transitions can leave the track with neither.
        relays = isRelayEnabled && isStandaloneOnline;
        const std::int32_t wanted = relays ? AudioState::Relaying : AudioState::Idle;

        // A recording started meanwhile on the message thread is kept: the exchange fails.
        if (state != wanted)
            audioState.compare_exchange_strong (state, wanted, std::memory_order_acq_rel);
    }

    if (relays && ! isBypassed)
    {
        RegionWriter::write (*region, buffer);
        muteOutput (buffer);
    }
    else
    {
        RegionWriter::markInactive (region);
    }
}

void QuorviaRelayAudioProcessor::noteBlockTime (int numSamples) noexcept
{
    // Only tells the editor whether blocks keep arriving (within 100 ms), so the coarse
    // clock will do; and since it moves in ticks of 4 ms, reading it for every small block
    // would cost the most expensive call of the callback for nothing: it is read once 4 ms
    // of audio have passed (every block from 192 samples at 48 kHz, every third of 64).
    samplesSinceBlockTime += numSamples;

    if ((juce::int64) samplesSinceBlockTime * 250 < (juce::int64) sampleRate.load (std::memory_order_relaxed))
        return;

    samplesSinceBlockTime = 0;
    lastProcessBlockTime.store (PlatformClock::getCoarseMillisecondCounter(), std::memory_order_relaxed);
}

void QuorviaRelayAudioProcessor::requestPositionReset (PositionReset reset) noexcept
{
    // Applied when the host's next block starts, not here: with no block running nothing is
    // stored, so the positions only have to read 0 before the next block is stored. Proving
    // here that no block is in flight would cost the audio thread a fence on every block.
    requestedResets.fetch_or ((std::uint32_t) reset, std::memory_order_release);
}

void QuorviaRelayAudioProcessor::applyRequestedResets() noexcept
{
    const auto resets = requestedResets.exchange (0, std::memory_order_acquire);
    auto* region = connection->getRegion();

    if (region == nullptr)
        return;

    // Clearing both positions covers a write-position reset asked for in the same gap.
    if ((resets & (std::uint32_t) PositionReset::bothPositions) != 0)
        region->resetPositions();
    else if ((resets & (std::uint32_t) PositionReset::writePosition) != 0)
        region->resetWritePosition();
}

//==============================================================================
bool QuorviaRelayAudioProcessor::shouldPlayQv (const TransportInputs& in) noexcept
{
    return in.isRelayEnabled && in.isStandaloneOnline && ! in.isRelayPlaying && in.isHostPlaying;
}

bool QuorviaRelayAudioProcessor::shouldStopQv (const TransportInputs& in) noexcept
{
    // A relay switched off while the host plays closes the "play" it sent at once: the
    // standalone application hears the stop and the track is the host's again.
    return in.isStandaloneOnline && in.isRelayPlaying && (! in.isHostPlaying || ! in.isRelayEnabled);
}

bool QuorviaRelayAudioProcessor::shouldStartListenQv (const TransportInputs& in) noexcept
{
    return in.isStandaloneOnline && in.isRelayEnabled && ! in.isRelayListening && ! in.isHostPlaying && ! in.isRelayPlaying;
}

bool QuorviaRelayAudioProcessor::shouldStopListenQv (const TransportInputs& in) noexcept
{
    // Whether the host plays does not matter: listening that began before the host started
    // is closed as soon as the relay is switched off.
    return in.isStandaloneOnline && ! in.isRelayEnabled && in.isRelayListening && ! in.isRelayPlaying;
}

void QuorviaRelayAudioProcessor::generateMessages (SharedAudioRegion& region, const TransportInputs& in) noexcept
{
    // The transport only: where the track goes is decided by the block from the flags and a
    // recording, so a transition never ends a recording nor leaves the track with nobody.
    using Command = CommandSender::Command;
    std::optional<Command> command;

    if (shouldPlayQv (in))
    {
        command = Command::play;
        isRelayPlaying = true;
    }
    else if (shouldStopQv (in))
    {
        command = Command::stop;
        isRelayPlaying = false;
    }
    else if (shouldStartListenQv (in))
    {
        command = Command::startListen;
        isRelayListening = true;
    }
    else if (shouldStopListenQv (in))
    {
        command = Command::stopListen;
        isRelayListening = false;
    }

    if (! command.has_value())
        return;

    region.resetPositions();
    commandSender->post (*command, juce::Time::getMillisecondCounterHiRes());
}

bool QuorviaRelayAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* QuorviaRelayAudioProcessor::createEditor()
{
    // The instance that links keeps its editor when other instances come along: the notice
    // is for the extra ones.
    if (QvRepo::pluginCount > 1 && ! isConnectionLoopStarted)
        return new MultiPluginEditor (*this);

    const auto lock = takeRelayLock();

    if (lock == RelayLock::Result::heldElsewhere)
        return new MultiPluginEditor (*this);

    writeLog ("Creating editor...");
    auto* editor = new QuorviaRelayAudioProcessorEditor (*this);

    // A lock file that cannot be used is no other instance: the notice would send the user
    // the wrong way. The editor shows "Disconnected", the log says why, and the next editor
    // tries again once the user has put the folder right.
    if (lock == RelayLock::Result::failed)
        return editor;

    if (! isConnectionLoopStarted)
    {
        writeLog ("trying to launch connectionLoop thread start...");
        QvRepo::processor = this;
        connectionLoopThread = std::thread ([this]
                                            { connectionLoop(); });
        isConnectionLoopStarted = true;
    }

    return editor;
}

void QuorviaRelayAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData = stateBlock;
}

void QuorviaRelayAudioProcessor::setStateInformation (const void*, int) {}

//==============================================================================
void QuorviaRelayAudioProcessor::initializeSettings()
{
    const auto folder = PlatformFolders::getSettingsFolder();

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.settings"))
        if (file.getFileName().contains ("_temp"))
            file.deleteFile();
}

AudioState QuorviaRelayAudioProcessor::restingAudioState() const noexcept
{
    return connection->isRegionFlagSet (&SharedAudioRegion::isRelayEnabled) ? AudioState::Relaying
                                                                            : AudioState::Idle;
}

void QuorviaRelayAudioProcessor::writeLog (const juce::String& line) const
{
    // Every line of the instance, its threads and its connection passes here.
    if (auto* l = logger.load())
        l->logMessage (LogLine::toSingleLine (line));
}

void QuorviaRelayAudioProcessor::flushCommands()
{
    commandSender->flush();
}

juce::String QuorviaRelayAudioProcessor::getAppPath() const
{
    return StandaloneLauncher::getAppPath();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorviaRelayAudioProcessor();
}
