#pragma once

#include "Connection/RepeatedLineLimiter.h"
#include "Logic/Context/AudioState.h"
#include "Platform/RelayLock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QvProcessConnection;

/**
    Keeps one plug-in instance's link to the standalone application alive: the connection
    loop, the connect passes, the launch of the standalone application, the per-user relay
    lock and the rule that a stale online flag counts as offline.

    The instance owns it and keeps the values it shares with the audio path and the pipe's
    callbacks (the flags, the format, the thread objects); the supervisor is handed references
    to those, so that it needs nothing else of the instance. It starts no thread by itself:
    the instance starts the connection loop, which runs connectionLoop(); stop() ends both
    threads and must run before anything referenced here is destroyed.
*/
class RelayLinkSupervisor
{
public:
    /** What the supervisor uses of the instance that owns it; every reference outlives it,
        the connection at least until stop() has returned. */
    struct Links
    {
        QvProcessConnection& connection;

        std::atomic<std::int32_t>& audioState;
        std::atomic<bool>& isRelayPlaying;
        std::atomic<bool>& isRelayListening;
        std::atomic<bool>& isStandaloneLaunched;
        std::atomic<int>& connectFailureCount;
        std::atomic<bool>& isShuttingDown;
        const std::atomic<int>& sampleRate;
        const std::atomic<int>& blockSize;
        std::atomic<bool>& isConnectionLoopStarted;
        std::atomic<bool>& isConnectThreadActive;
        std::atomic<bool>& isConnectFinished;
        std::atomic<bool>& isLinkLost;

        std::thread& connectThread;
        std::thread& connectionLoopThread;

        // Shared with a launch still in flight, which may report its failure after the
        // instance is gone.
        const std::shared_ptr<juce::FileLogger>& loggerObject;

        std::function<void (const juce::String&)> writeLog;
        std::function<AudioState()> restingAudioState;
        std::function<void()> requestBothPositionsReset;

        // The clock that times repeated lines, in milliseconds; none means the real one.
        std::function<double()> logClock = {};
    };

    explicit RelayLinkSupervisor (Links links);

    /** Takes the per-user relay lock unless this instance holds it already; says once why
        not. acquired: this instance may link; heldElsewhere: another instance links;
        failed: the lock file cannot be used, so nothing links from this user's folder. */
    RelayLock::Result takeRelayLock();

    /** The connection loop thread's body: one cycle every 100 ms until shutdown. */
    void connectionLoop();

    /** The connect thread's body: connect passes until the pipe is open or shutdown. */
    void connect();

    /** What a connect thread does first: the block callback goes inert and the state is the
        one a new link starts from (resting audio state, positions restarted, neither playing
        nor listening). */
    void beginConnecting();

    /** What a connect thread does last: the block callback is active again. */
    void finishConnecting();

    /** One connect pass; true when the pipe is open at its end. */
    bool connectToStandalone();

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

    /** Asks both threads to stop, wakes them from their sleeps and joins them. */
    void stop();

private:
    void startConnectThread();

    /** Writes a line that every connect pass or attempt writes again: through the limiter,
        so that a standalone application that stays away costs a few lines a day. */
    void logRepeated (const juce::String& line);

    /** Sleeps for the given time, or less when shutdown is requested. True when it is. */
    bool sleepUnlessShuttingDown (int milliseconds);

    Links links;
    RepeatedLineLimiter repeatedLines;

    // What the standalone application was last told, so that only a change is told again.
    std::atomic<int> announcedSampleRate { 0 };
    std::atomic<int> announcedBlockSize { 0 };

    juce::WaitableEvent shutdownSignal { true };
    std::atomic<bool> hasConnectThreadReturned { false };

    // Keeps the relay to one linked instance per user across host processes; held from the
    // first editor that links until this instance is destroyed.
    RelayLock relayLock;
    bool hasReportedRelayLock = false;

    // The connection loop's own: since when the online flag has been set with nobody reading
    // the pipe (0 while that is not so), and whether the log has said it was left behind.
    double onlineWithoutReaderSinceMs = 0.0;
    bool hasReportedStaleOnlineFlag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RelayLinkSupervisor)
};
