#include "Application/StandaloneApplication.h"

#include <boost/interprocess/mapped_region.hpp>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace
{
// While a relay is linked, or the pipe is offline for a moment so that a relay links again,
// the checks run often; with nothing linked, a slower pace keeps the idle program's wakes few
// (the pipe's reader and the tasks wake the loop at once when something happens).
constexpr int healthCheckIntervalMs = 100;
constexpr int idleHealthCheckIntervalMs = 250;

// Long enough for a relay, which looks at the online flag every 100 ms, to notice that the
// pipe it holds has gone and to drop it.
constexpr double offlineAfterRecreateMs = 300.0;

// Messages are short commands; anything longer is shown cut, with its real size.
constexpr size_t maxShownMessageBytes = 65536;
} // namespace

StandaloneApplication::StandaloneApplication (const CommandLineOptions& o, EventOutput& out)
    : options (o)
    , output (out)
{
}

StandaloneApplication::~StandaloneApplication()
{
    shutDown();
}

//==============================================================================
int StandaloneApplication::run()
{
    if (const auto result = startUp(); result != exitOk)
    {
        shutDown();
        return result;
    }

    runMainLoop();
    shutDown();
    output.write (JsonLine ("exit"));
    return exitOk;
}

void StandaloneApplication::requestQuit()
{
    {
        const std::lock_guard<std::mutex> guard (taskLock);
        quitRequested = true;
    }

    taskAdded.notify_all();
}

void StandaloneApplication::post (std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> guard (taskLock);
        tasks.push_back (std::move (task));
    }

    taskAdded.notify_all();
}

int StandaloneApplication::startUp()
{
    signalWatcher = std::make_unique<SignalWatcher> ([this] (int signalNumber)
                                                     { signalReceived (signalNumber); });
    signalWatcher->start();

    juce::String errorText;
    server = std::make_unique<StandaloneServer> (pipeName, static_cast<StandaloneServer::Listener&> (*this));

    // Before touching the region: a second instance must leave the first one's flags alone.
    switch (server->prepare (errorText))
    {
        case StandaloneServer::PrepareResult::ready:
            break;
        case StandaloneServer::PrepareResult::otherServerRunning:
            EventOutput::printError (errorText);
            return exitOtherServerRunning;
        case StandaloneServer::PrepareResult::untrustedEndpoint:
            EventOutput::printError (errorText);
            return exitFailure;
    }

    mapping = SharedMemoryAccess::openOrCreate (errorText, &regionIdentity);

    if (mapping == nullptr)
    {
        EventOutput::printError ("cannot open the shared memory object " + juce::String (SharedAudioRegion::name) + ": " + errorText);
        return exitFailure;
    }

    region = SharedMemoryAccess::getRegion (*mapping);

    if (options.recordPath.isNotEmpty())
    {
        recorder = std::make_unique<WavRecorder> (juce::File::getCurrentWorkingDirectory().getChildFile (options.recordPath));

        if (! recorder->open (errorText))
        {
            EventOutput::printError (errorText);
            return exitFailure;
        }

        recorder->onSplit ([this] (const WavRecorder::Split& split)
                           { output.write (split.toJson ("record")); });
    }

    // Before the pipe exists: the first relay's announcement already goes to playback.
    audio = std::make_unique<AudioPipeline> (*region, recorder.get(), output);
    recording = std::make_unique<RecordingRequest> (*audio, output, [this] (const char* text, bool reportFailure)
                                                    { return sendToRelay (text, std::strlen (text), reportFailure); });

    if (! server->create (errorText))
    {
        EventOutput::printError (errorText);
        return exitFailure;
    }

    setRelayEnabled (options.relayEnabled);
    setOnline (true);

    audio->start (options);

    console = std::make_unique<CommandConsole> (STDIN_FILENO, static_cast<CommandConsole::Listener&> (*this));
    console->start();

    auto ready = JsonLine ("ready");
    ready.addInt ("pid", (juce::int64)::getpid())
        .addString ("pipe", pipeName)
        .addBool ("relayEnabled", options.relayEnabled);

    if (recorder != nullptr)
        ready.addString ("record", recorder->getFile().getFullPathName());
    else
        ready.addNull ("record");

    output.write (ready);

    const std::lock_guard<std::mutex> guard (partsLock);
    started = true;
    return exitOk;
}

void StandaloneApplication::shutDown()
{
    // Input first, so nothing new arrives while the rest is taken down.
    if (console != nullptr)
        console->stop();

    // A recording still waiting for a relay never started. One under way ends with the link,
    // which goes down with the pipe; its take gets the last blocks when the audio stops.
    if (recording != nullptr && recording->getState() == RecordingRequest::State::pending)
        recording->end ("quorvia quit before a relay linked");

    // Relays drop the pipe when the flag clears; the region itself stays, a relay may
    // still have it mapped. The flag is cleared even if the pipe has already failed: once
    // the region is mapped, no other server is alive that could own it.
    if (region != nullptr)
        setOnline (false);

    if (server != nullptr)
        server->stop();

    if (audio != nullptr)
        audio->stop();

    if (recorder != nullptr)
    {
        recorder->close();

        if (recorder->hasFailed())
            EventOutput::printError ("writing " + recorder->getCurrentFile().getFullPathName() + " failed");
    }

    if (signalWatcher != nullptr)
        signalWatcher->stop();

    const std::lock_guard<std::mutex> guard (partsLock);
    started = false;
    console.reset();
    server.reset();
    recording.reset();
    audio.reset();
    recorder.reset();
    signalWatcher.reset();
    region = nullptr;
    mapping.reset();
}

void StandaloneApplication::runMainLoop()
{
    auto nextHealthCheck = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        std::deque<std::function<void()>> due;

        {
            std::unique_lock<std::mutex> guard (taskLock);

            const auto waitMs = juce::jmax (0.0, nextHealthCheck - juce::Time::getMillisecondCounterHiRes());
            taskAdded.wait_for (guard, std::chrono::duration<double, std::milli> (waitMs),
                                [this]
                                { return quitRequested.load() || ! tasks.empty(); });

            if (quitRequested)
                return;

            due.swap (tasks);
        }

        for (auto& task : due)
            task();

        if (juce::Time::getMillisecondCounterHiRes() >= nextHealthCheck)
        {
            checkPipeHealth();
            checkRegionName();
            const auto busy = relayConnected.load() || onlineAgainAtMs > 0.0 || ! server->isServing();
            nextHealthCheck = juce::Time::getMillisecondCounterHiRes() + (busy ? healthCheckIntervalMs : idleHealthCheckIntervalMs);
        }
    }
}

//==============================================================================
void StandaloneApplication::checkPipeHealth()
{
    if (! server->isServing())
    {
        // The reader stops for good on a malformed frame or a read error, and asks for a new
        // pipe at once (pipeReadingEnded); this catches a pipe that an earlier attempt could
        // not recreate.
        recreatePipe ("the pipe's reader stopped (malformed frame or read error)", true);
        return;
    }

    audio->check();
    checkRelayLink();

    if (onlineAgainAtMs > 0.0 && juce::Time::getMillisecondCounterHiRes() >= onlineAgainAtMs)
    {
        onlineAgainAtMs = 0.0;
        setOnline (true);
    }

    // A relay that closes the pipe without saying goodbye may leave bytes in the FIFO it
    // read (JUCE's client writes one when it closes); they would greet the next relay. With
    // no reader, whatever waits there is such a leftover. Checking every time rather than on
    // a relay's departure also covers relays that came and went between two checks.
    if (! server->hasRelayReader())
        if (const auto discarded = server->discardUnreadOutput(); discarded > 0)
            output.write (JsonLine ("pipe").addString ("action", "discarded").addInt ("bytes", (juce::int64) discarded));
}

void StandaloneApplication::checkRelayLink()
{
    bool dropped = false;

    {
        // A relay holds the pipe's client end open for as long as its link lasts, so one that
        // went without a goodbye (it dropped the link, or its host died) leaves no reader.
        const std::lock_guard<std::mutex> guard (linkLock);

        if (relayConnected && ! server->hasRelayReader())
        {
            relayConnected = false;
            transport = RelayState::Transport::idle;
            dropped = true;
        }
    }

    if (dropped)
    {
        output.write (JsonLine ("relay").addBool ("connected", false).addString ("reason", "the relay stopped reading the pipe"));
        linkDropped();
    }
    else if (relayConnected)
    {
        // A start whose send failed on a link that is up (a full pipe) goes out once it can.
        recording->relayAvailable (getRecordingSampleRate());
    }
}

void StandaloneApplication::linkDropped()
{
    recording->linkDropped ("the link to the relay dropped");
}

double StandaloneApplication::getRecordingSampleRate() const
{
    return RelayState::usableSampleRate (announcedSampleRate, WavRecorder::defaultSampleRate);
}

void StandaloneApplication::checkRegionName()
{
    // A relay that goes away while this program's online flag is clear removes the object by
    // name (as it must when no standalone application runs). This mapping would then live on
    // unseen, and every later relay would create and link to a new object nobody reads.
    const auto state = SharedMemoryAccess::checkName (regionIdentity);

    if (state == SharedMemoryAccess::NameState::sameObject)
        return;

    juce::String errorText;
    SharedMemoryAccess::ObjectIdentity newIdentity;
    auto newMapping = SharedMemoryAccess::openOrCreate (errorText, &newIdentity);

    if (newMapping == nullptr)
    {
        // Tried again on each check, said once.
        if (! regionFailureReported)
            printError ("cannot map the shared memory object " + juce::String (SharedAudioRegion::name) + " again: " + errorText);

        regionFailureReported = true;
        return;
    }

    regionFailureReported = false;
    auto* newRegion = SharedMemoryAccess::getRegion (*newMapping);

    // This program's own flags carry over.
    SharedAudioRegion::setFlag (newRegion->isRelayEnabled, SharedAudioRegion::isSet (region->isRelayEnabled));
    SharedAudioRegion::setFlag (newRegion->isStandaloneOnline, SharedAudioRegion::isSet (region->isStandaloneOnline));

    // A relay may still map the old object. Seeing it online, it never removes the name on its
    // way out, which would cut off a relay linked to the new object; not enabled, it relays
    // nothing into an object nobody reads and lets its track through.
    SharedAudioRegion::setFlag (region->isStandaloneOnline, true);
    SharedAudioRegion::setFlag (region->isRelayEnabled, false);

    audio->switchRegion (*newRegion);

    std::unique_ptr<boost::interprocess::mapped_region> oldMapping;

    {
        const std::lock_guard<std::mutex> guard (partsLock);
        oldMapping = std::exchange (mapping, std::move (newMapping));
        region = newRegion;
        regionIdentity = newIdentity;
    }

    output.write (JsonLine ("region")
                      .addString ("action", "remapped")
                      .addString ("reason", state == SharedMemoryAccess::NameState::removed ? "the shared memory object was removed"
                                                                                            : "another object took the shared memory object's name"));
}

void StandaloneApplication::recreatePipe (const juce::String& reason, bool goOfflineMeanwhile)
{
    if (goOfflineMeanwhile)
        setOnline (false);

    {
        const std::lock_guard<std::mutex> guard (linkLock);
        relayConnected = false;
        transport = RelayState::Transport::idle;
    }

    // A relay must link again to the new pipe, and links without the recording.
    linkDropped();

    juce::String errorText;

    if (! server->recreate (errorText))
    {
        // Keep trying on each health check, but say so only once.
        setOnline (false);
        onlineAgainAtMs = 0.0;

        if (! pipeFailureReported)
            printError (errorText);

        pipeFailureReported = true;
        return;
    }

    pipeFailureReported = false;

    if (goOfflineMeanwhile)
        onlineAgainAtMs = juce::Time::getMillisecondCounterHiRes() + offlineAfterRecreateMs;
    else if (onlineAgainAtMs == 0.0)
        setOnline (true);

    output.write (JsonLine ("pipe").addString ("action", "recreated").addString ("reason", reason));
}

void StandaloneApplication::setOnline (bool online)
{
    SharedAudioRegion::setFlag (region->isStandaloneOnline, online);
}

void StandaloneApplication::setRelayEnabled (bool enabled)
{
    SharedAudioRegion::setFlag (region->isRelayEnabled, enabled);
}

void StandaloneApplication::requestAudioDevice (const AudioDeviceChoice& choice)
{
    post ([this, choice]
          {
              if (audio != nullptr)
                  audio->changeDevice (choice); });
}

void StandaloneApplication::requestRelayEnabled (bool enabled)
{
    post ([this, enabled]
          {
              setRelayEnabled (enabled);
              output.write (JsonLine ("relayEnabled").addBool ("enabled", enabled)); });
}

void StandaloneApplication::requestRecording (bool shouldRecord)
{
    post ([this, shouldRecord]
          { setRecording (shouldRecord); });
}

void StandaloneApplication::setRecording (bool shouldRecord)
{
    if (shouldRecord)
        recording->start (RecordingRequest::Asker::window, relayConnected, getRecordingSampleRate());
    else
        recording->end ("ended before a relay linked");
}

StandaloneStatus StandaloneApplication::getStatus() const
{
    StandaloneStatus status;
    const std::lock_guard<std::mutex> partsGuard (partsLock);

    if (! started)
        return status;

    status.serving = SharedAudioRegion::isSet (region->isStandaloneOnline);
    status.relayConnected = relayConnected;
    status.announcedSampleRate = announcedSampleRate;
    status.announcedBlockSize = announcedBlockSize;
    status.transport = transport;
    status.relayRecording = SharedAudioRegion::isSet (region->isRecording);
    status.relayEnabled = SharedAudioRegion::isSet (region->isRelayEnabled);
    status.relayAudioActive = SharedAudioRegion::isSet (region->isRelayAudioActive);
    status.recordingPending = recording->getState() == RecordingRequest::State::pending;
    status.recordingNote = recording->getNote();
    audio->fillStatus (status);
    return status;
}

std::array<float, 2> StandaloneApplication::takePeaks()
{
    const std::lock_guard<std::mutex> guard (partsLock);
    return started ? audio->takePeaks() : std::array<float, 2> {};
}

bool StandaloneApplication::sendToRelay (const void* data, size_t numBytes, bool reportFailure)
{
    const auto ok = server->sendBytes (data, numBytes);

    // A relay answers a recording request with audio: an idle reader looks at once.
    if (ok && audio != nullptr)
        audio->wakeReader();

    if (ok || reportFailure)
        output.write (JsonLine ("sent").addBytes ("text", data, juce::jmin (numBytes, maxShownMessageBytes)).addBool ("ok", ok));

    return ok;
}

void StandaloneApplication::printStatus()
{
    auto line = JsonLine ("status");
    line.addBool ("isRelayAudioActive", SharedAudioRegion::isSet (region->isRelayAudioActive))
        .addBool ("isRelayEnabled", SharedAudioRegion::isSet (region->isRelayEnabled))
        .addBool ("isStandaloneOnline", SharedAudioRegion::isSet (region->isStandaloneOnline))
        .addBool ("isRelayPresent", SharedAudioRegion::isSet (region->isRelayPresent))
        .addBool ("isRecording", SharedAudioRegion::isSet (region->isRecording))
        .addInt ("writePosition", region->writePosition.load (std::memory_order_relaxed))
        .addInt ("readPosition", region->readPosition.load (std::memory_order_relaxed))
        .addBool ("relayConnected", relayConnected.load())
        .addInt ("samplesRead", audio != nullptr ? audio->getSamplesRead() : 0);

    switch (recording->getState())
    {
        case RecordingRequest::State::idle:
            line.addString ("recording", "idle");
            break;
        case RecordingRequest::State::pending:
            line.addString ("recording", "pending");
            break;
        case RecordingRequest::State::running:
            line.addString ("recording", "running");
            break;
    }

    if (const auto rate = announcedSampleRate.load(); relayConnected && rate > 0.0)
        line.addNumber ("sampleRate", rate).addInt ("blockSize", announcedBlockSize.load());

    if (recorder != nullptr)
        line.addInt ("samplesRecorded", recorder->getSamplesWritten());

    audio->addToStatusLine (line);

    output.write (line);
}

void StandaloneApplication::printError (const juce::String& message)
{
    output.write (JsonLine ("error").addString ("message", message));
}

//==============================================================================
void StandaloneApplication::pipeReadingEnded (const juce::String& reason)
{
    // A relay that is still attached cannot be heard any more: it is made to reconnect, to a
    // fresh pipe, as soon as the core's thread gets to it rather than at its next check.
    post ([this, reason]
          {
              if (server != nullptr && ! server->isServing())
                  recreatePipe ("the pipe's reader stopped: " + reason, true); });
}

void StandaloneApplication::pipeMessageReceived (const juce::MemoryBlock& message, double receivedMs)
{
    const auto* data = message.getData();
    const auto size = data != nullptr ? message.getSize() : 0;

    if (! options.quiet)
    {
        auto line = JsonLine ("message");
        line.addBytes ("text", data, juce::jmin (size, maxShownMessageBytes)).addNumber ("receivedMs", receivedMs);

        if (size != message.getSize() || size > maxShownMessageBytes)
            line.addBool ("truncated", true).addInt ("bytes", (juce::int64) message.getSize());

        output.write (line);
    }

    // Audio usually follows a message ("play", "start_listen", an announcement): an idle
    // reader looks at once instead of at its next slow poll.
    audio->wakeReader();

    const auto parsed = RelayMessageCodec::parse (data, size);

    switch (parsed.kind)
    {
        case RelayMessageCodec::Kind::relayConnected:
        {
            // A linked relay announces again when its host prepares another rate or block
            // size; everything follows the latest announcement.
            const auto previousRate = announcedSampleRate.exchange (parsed.sampleRate);
            const auto previousBlock = announcedBlockSize.exchange (parsed.blockSize);
            bool wasConnected = false;

            {
                const std::lock_guard<std::mutex> guard (linkLock);
                wasConnected = relayConnected.exchange (true);
            }

            // A linked relay announces only what changed; the same values again come from a
            // new link whose predecessor went between two checks, and took its recording along.
            const auto relinked = wasConnected && previousRate == parsed.sampleRate && previousBlock == parsed.blockSize;

            audio->setRecordingSampleRate (RelayState::usableSampleRate (parsed.sampleRate, WavRecorder::defaultSampleRate));
            audio->setSource (RelayState::usableSampleRate (parsed.sampleRate, 0.0), parsed.blockSize);

            auto line = JsonLine ("relay");
            line.addBool ("connected", true)
                .addNumber ("sampleRate", parsed.sampleRate)
                .addInt ("blockSize", parsed.blockSize);

            if (wasConnected && (previousRate != parsed.sampleRate || previousBlock != parsed.blockSize))
                line.addBool ("changed", true)
                    .addNumber ("previousSampleRate", previousRate)
                    .addInt ("previousBlockSize", previousBlock);

            output.write (line);

            post ([this, relinked]
                  {
                      if (relinked)
                          linkDropped();

                      recording->relayAvailable (getRecordingSampleRate()); });
            break;
        }

        case RelayMessageCodec::Kind::relayDisconnected:
        {
            {
                const std::lock_guard<std::mutex> guard (linkLock);
                relayConnected = false;
                transport = RelayState::Transport::idle;
            }

            output.write (JsonLine ("relay").addBool ("connected", false));

            // Not from this thread: closing the pipe waits for this very thread to end.
            post ([this]
                  { recreatePipe ("the relay left", false); });
            break;
        }

        default:
            if (const auto next = RelayState::afterCommand (parsed.kind))
                transport = *next;
            break;
    }
}

void StandaloneApplication::consoleCommand (const CommandConsole::Command& command)
{
    using Type = CommandConsole::Command::Type;

    switch (command.type)
    {
        case Type::enable:
        case Type::disable:
            requestRelayEnabled (command.type == Type::enable);
            break;

        case Type::recordStart:
            post ([this]
                  { recording->start (RecordingRequest::Asker::console, relayConnected, getRecordingSampleRate()); });
            break;

        case Type::recordEnd:
            // Without a recording of quorvia's own, the relay may still record on a start sent
            // with "send": it is told to end all the same.
            post ([this]
                  {
                      if (! recording->end ("ended before a relay linked"))
                          sendToRelay (RelayProtocol::recordEnd, std::strlen (RelayProtocol::recordEnd)); });
            break;

        case Type::send:
            if (command.argument.empty())
                printError ("send needs some text");
            else
                sendToRelay (command.argument.data(), command.argument.size());
            break;

        case Type::status:
            // The region belongs to the core's thread, which may map it again at any time.
            post ([this]
                  { printStatus(); });
            break;

        case Type::quit:
            requestQuit();
            break;

        case Type::tooLong:
            printError ("line longer than " + juce::String ((juce::int64) CommandConsole::maxLineLength) + " bytes ignored");
            break;

        case Type::unknown:
        {
            auto line = JsonLine ("error");
            line.addString ("message", "unknown command")
                .addBytes ("command", command.argument.data(), command.argument.size());
            output.write (line);
            break;
        }

        case Type::empty:
            break;
    }
}

void StandaloneApplication::signalReceived (int signalNumber)
{
    if (++signalsReceived > 1)
    {
        // A second signal while finishing: the user insists, so leave without cleaning up.
        static constexpr char text[] = "quorvia: second signal, exiting at once\n";
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, sizeof (text) - 1);
        std::_Exit (128 + signalNumber);
    }

    requestQuit();
}
