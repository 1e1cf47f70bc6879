#pragma once

#include "Application/RecordingRequest.h"
#include "Console/CommandConsole.h"
#include "Console/CommandLineOptions.h"
#include "Console/EventOutput.h"
#include "Console/SignalWatcher.h"
#include "Link/StandaloneServer.h"
#include "Link/StandaloneStatus.h"
#include "Playback/AudioPipeline.h"
#include "Recording/WavRecorder.h"

#include "Platform/SharedMemoryAccess.h"
#include "Shared/RelayProtocol.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

/**
    The standalone program's core: owns the shared region, the pipe server, the audio reader,
    playback, the recorders and the console, and ties their events together.

    One thread runs run(): it starts everything, then works through tasks posted by the
    other threads and checks the pipe's health and the region's name every 100 ms (250 ms
    while no relay is linked), until asked to quit. Work that
    must not run on the pipe's own thread (closing and recreating the pipe) is posted here.
    Headless, that thread is the main thread; with a window, it is a thread of its own next
    to JUCE's message thread, and the window reads getStatus() and asks for changes with the
    request functions, which post their work here.
*/
class StandaloneApplication : private StandaloneServer::Listener,
                              private CommandConsole::Listener
{
public:
    enum ExitCode
    {
        exitOk = 0,
        exitFailure = 1,
        exitUsage = 2,
        exitOtherServerRunning = 3
    };

    static constexpr const char* pipeName = RelayProtocol::pipeName;

    StandaloneApplication (const CommandLineOptions& options, EventOutput& output);
    ~StandaloneApplication() override;

    /** Runs until quit, a signal, or a failure to start; returns the exit status. */
    int run();

    /** Any thread. */
    void requestQuit();

    /** Any thread: the next time the core's thread runs its tasks, sets isRelayEnabled. */
    void requestRelayEnabled (bool enabled);

    /** Any thread: asks the relay to start or end recording, and records a take into a new
        file in the user's music folder meanwhile. A start asked for before a relay is linked
        waits for one (see RecordingRequest); ending it first means it never started. */
    void requestRecording (bool shouldRecord);

    /** Any thread: the next time the core's thread runs its tasks, plays on that device
        (reported with a "playback" or an "error" line). */
    void requestAudioDevice (const AudioDeviceChoice& choice);

    /** Any thread. */
    StandaloneStatus getStatus() const;

    /** The highest level of each channel read since the previous call. Any thread. */
    std::array<float, 2> takePeaks();

private:
    int startUp();
    void shutDown();
    void runMainLoop();
    void post (std::function<void()> task);

    void checkPipeHealth();
    void checkRelayLink();
    void checkRegionName();
    void recreatePipe (const juce::String& reason, bool goOfflineMeanwhile);
    void setOnline (bool online);
    void setRelayEnabled (bool enabled);
    void setRecording (bool shouldRecord);
    void linkDropped();
    double getRecordingSampleRate() const;
    bool sendToRelay (const void* data, size_t numBytes, bool reportFailure = true);
    void printStatus();
    void printError (const juce::String& message);

    void pipeMessageReceived (const juce::MemoryBlock& message, double receivedMs) override;
    void pipeReadingEnded (const juce::String& reason) override;
    void consoleCommand (const CommandConsole::Command& command) override;
    void signalReceived (int signalNumber);

    const CommandLineOptions options;
    EventOutput& output;

    // Replaced on the core's thread when the object's name leads elsewhere; the window
    // reads the region under partsLock, every other user runs on the core's thread.
    std::unique_ptr<boost::interprocess::mapped_region> mapping;
    SharedAudioRegion* region = nullptr;
    SharedMemoryAccess::ObjectIdentity regionIdentity;
    std::unique_ptr<WavRecorder> recorder;
    std::unique_ptr<AudioPipeline> audio;
    std::unique_ptr<RecordingRequest> recording; // core thread, but for its state
    std::unique_ptr<StandaloneServer> server;
    std::unique_ptr<CommandConsole> console;
    std::unique_ptr<SignalWatcher> signalWatcher;

    std::mutex taskLock;
    std::condition_variable taskAdded;
    std::deque<std::function<void()>> tasks;
    std::atomic<bool> quitRequested { false };
    std::atomic<int> signalsReceived { 0 };

    // The link comes up on the pipe's thread and is found gone on the core's; the lock keeps
    // a check that found no relay from undoing an announcement that came meanwhile.
    std::mutex linkLock;
    std::atomic<bool> relayConnected { false };
    std::atomic<double> announcedSampleRate { 0.0 };
    std::atomic<juce::int64> announcedBlockSize { 0 };
    std::atomic<RelayState::Transport> transport { RelayState::Transport::idle };
    // Held by the front end's readers and while the parts are taken down.
    mutable std::mutex partsLock;
    bool started = false;

    // Main thread only.
    bool pipeFailureReported = false;
    bool regionFailureReported = false;
    double onlineAgainAtMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneApplication)
};
