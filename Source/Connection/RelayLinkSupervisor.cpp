#include "RelayLinkSupervisor.h"

#include "Audio/LogLine.h"
#include "Connection/QvProcessConnection.h"
#include "Platform/LaunchThreads.h"
#include "Platform/StandaloneLauncher.h"
#include "Shared/SharedAudioRegion.h"

#include <pthread.h>

#include <type_traits>
#include <utility>

namespace
{
constexpr int connectionLoopPeriodMs = 100;
constexpr int pipeAttemptsPerPass = 200;
constexpr int pauseAfterFailedAttemptMs = 200;
constexpr int pauseBetweenPassesMs = 350;

// A live standalone application opens its pipe before it sets its online flag and recreates
// the pipe within a few hundred milliseconds; a flag without a reader for longer was left by
// one that died.
constexpr double staleOnlineFlagMs = 2000.0;

/** The calling thread's native handle as a pointer value, e.g. "0x7f3a2c1fe640". */
juce::String currentThreadId()
{
    const auto handle = pthread_self();

    if constexpr (std::is_pointer_v<decltype (handle)>)
        return "0x" + juce::String::toHexString ((juce::pointer_sized_int) reinterpret_cast<std::uintptr_t> (handle));
    else
        return "0x" + juce::String::toHexString ((juce::pointer_sized_int) handle);
}
} // namespace

//==============================================================================
RelayLinkSupervisor::RelayLinkSupervisor (Links linksToUse)
    : links (std::move (linksToUse))
    , repeatedLines (links.logClock)
{
}

void RelayLinkSupervisor::logRepeated (const juce::String& line)
{
    if (const auto written = repeatedLines.filter (line))
        links.writeLog (*written);
}

RelayLock::Result RelayLinkSupervisor::takeRelayLock()
{
    juce::String failure;
    const auto result = relayLock.tryAcquire (failure);

    if (result == RelayLock::Result::acquired)
        return result;

    // Said once per instance, however often the host opens the editor.
    if (! hasReportedRelayLock)
    {
        hasReportedRelayLock = true;

        if (result == RelayLock::Result::heldElsewhere)
            links.writeLog ("Another host holds the relay, this instance does not link (" + failure + ")");
        else
            links.writeLog ("ERROR cannot take the relay lock, this instance does not link: " + failure);
    }

    return result;
}

bool RelayLinkSupervisor::sleepUnlessShuttingDown (int milliseconds)
{
    shutdownSignal.wait ((double) milliseconds);
    return links.isShuttingDown;
}

void RelayLinkSupervisor::stop()
{
    links.isShuttingDown = true;
    shutdownSignal.signal();

    // The loop thread is the only one that starts connect threads, so it is joined first:
    // once it has ended, the connect thread can no longer be replaced while it is joined.
    if (links.isConnectionLoopStarted)
    {
        if (links.connectionLoopThread.joinable())
            links.connectionLoopThread.join();

        links.isConnectionLoopStarted = false;
    }

    if (links.connectThread.joinable())
        links.connectThread.join();

    links.isConnectThreadActive = false;
}

//==============================================================================
void RelayLinkSupervisor::startConnectThread()
{
    if (links.connectThread.joinable())
        links.connectThread.join();

    hasConnectThreadReturned = false;
    links.isConnectThreadActive = true;
    links.connectThread = std::thread ([this]
                                       { connect(); });
}

void RelayLinkSupervisor::connectionLoop()
{
    auto& connection = links.connection;
    links.writeLog ("Connection loop has started, ID : " + currentThreadId());

    while (! links.isShuttingDown)
    {
        const bool isOnline = isStandaloneOnline();
        const bool hasRegion = connection.getRegion() != nullptr;

        if (hasRegion && ! connection.isConnected() && ! isOnline && ! links.isStandaloneLaunched)
        {
            openStandalone();

            if (! links.isConnectThreadActive)
                startConnectThread();
        }
        else if (! connection.isConnected() && ! links.isConnectThreadActive && ! connection.isLinkReported())
        {
            // Not before the message thread has handled the loss of the last link: its
            // reset to Idle would otherwise land on the state the new link starts with.
            startConnectThread();
        }

        // A connect thread returns once it has opened the pipe; if the pipe dropped again
        // before this cycle saw it open, the thread is reaped here all the same, or no new
        // connect thread would ever start.
        if (links.isConnectThreadActive && (connection.isConnected() || hasConnectThreadReturned))
        {
            links.connectThread.join();
            links.isConnectThreadActive = false;
        }

        if (connection.isConnected() && hasRegion)
        {
            // A host may prepare again at any time, with another rate or block size; the
            // standalone application resamples and records at the announced values. While a
            // connect thread runs, the announcement of the new link is still to come.
            if (! links.isConnectThreadActive && (links.sampleRate != announcedSampleRate || links.blockSize != announcedBlockSize))
            {
                links.writeLog ("Relay format changed: " + juce::String (links.sampleRate.load()) + "~" + juce::String (links.blockSize.load()));
                announceFormat();
            }

            if (! connection.isRegionFlagSet (&SharedAudioRegion::isStandaloneOnline))
            {
                links.writeLog ("Host offline, but connection thinks we still online. Manually disconnecting...");
                connection.dropLink();
            }
            else if (! connection.isPeerReading())
            {
                // The standalone application died without clearing its online flag (a kill,
                // a crash): its FIFO never reports that, so the link is dropped here.
                links.writeLog ("ERROR standalone application stopped reading the pipe without going offline. Disconnecting...");
                connection.dropLink();
            }
        }
        else if (connection.isLinkReported() && ! connection.isConnected())
        {
            // The pipe closed without a loss report of its own (a write that broke off
            // mid-frame); it is reported here so the relay goes back to Idle before it
            // links again.
            connection.dropLink();
        }

        sleepUnlessShuttingDown (connectionLoopPeriodMs);
    }
}

void RelayLinkSupervisor::connect()
{
    links.writeLog ("connection thread starting");
    beginConnecting();

    if (! links.isShuttingDown)
    {
        while (! connectToStandalone())
        {
            if (sleepUnlessShuttingDown (pauseBetweenPassesMs))
            {
                links.writeLog ("connection thread interuppted manually");
                break;
            }
        }
    }

    links.writeLog ("connection thread ending...");
    finishConnecting();
}

void RelayLinkSupervisor::beginConnecting()
{
    // First, so that no block relays on the state of the link that is gone while the rest
    // is reset.
    links.isConnectFinished = false;

    links.audioState = links.restingAudioState();

    if (links.connection.getRegion() != nullptr)
        links.requestBothPositionsReset();

    // The next standalone application knows nothing of the transport yet: a host that is
    // still playing must announce play to it again, or it only ever hears the stop.
    links.isRelayListening = false;
    links.isRelayPlaying = false;

    // The loss is known now; the new link's blocks start afresh once this pass is done.
    links.isLinkLost = false;
}

void RelayLinkSupervisor::finishConnecting()
{
    links.isConnectFinished = true;
    hasConnectThreadReturned = true;
}

bool RelayLinkSupervisor::connectToStandalone()
{
    auto& connection = links.connection;
    logRepeated ("connection thread running, ID : " + currentThreadId());

    if (connection.isConnected())
        return true;

    if (! connection.isRegionFlagSet (&SharedAudioRegion::isStandaloneOnline))
        return false;

    logRepeated ("Trying to connect to standalone...");

    juce::String lastFailure;

    for (int attempt = 0; attempt < pipeAttemptsPerPass && ! links.isShuttingDown; ++attempt)
    {
        juce::String failure;

        if (connection.connectToStandalonePipe (failure))
        {
            links.isStandaloneLaunched = true;
            announceFormat();
            links.writeLog ("Relay connected to the standalone!");
            return true;
        }

        // Say why once, not on each of the 200 attempts.
        if (failure != lastFailure)
        {
            logRepeated ("ERROR cannot use the pipe " + juce::String (QvProcessConnection::pipeName) + ": " + failure);
            lastFailure = failure;
        }

        logRepeated ("Timeout connecting to standalone, continuing...");

        if (sleepUnlessShuttingDown (pauseAfterFailedAttemptMs))
            break;
    }

    const int failuresBefore = links.connectFailureCount++;
    links.writeLog ("ERROR relay failed to connect to the standalone! Tryinhg again " + juce::String (2 - failuresBefore) + "times");
    jassertfalse;
    return false;
}

void RelayLinkSupervisor::announceFormat()
{
    // What is remembered is exactly what is sent: a prepare that lands after the values
    // were read differs from it, so the next loop cycle tells that one too.
    const int rate = links.sampleRate.load();
    const int block = links.blockSize.load();
    announcedSampleRate = rate;
    announcedBlockSize = block;
    links.connection.sendMessage (RelayMessageCodec::linkUp (rate, block));
}

void RelayLinkSupervisor::openStandalone()
{
    const auto path = StandaloneLauncher::getAppPath();

    if (isStandaloneOnline())
        return;

    if (path.isNotEmpty() && ! links.isStandaloneLaunched)
    {
        links.writeLog ("standalone Path: " + path);
        links.isStandaloneLaunched = true;

        // On a thread of its own: checking and starting the program touch the file system,
        // which can be slow on a busy machine, and neither the connect passes nor the
        // instance's destruction wait for it.
        LaunchThreads::getInstance().start ([path, log = links.loggerObject]
                                            {
                                                const auto launched = StandaloneLauncher::launch (path);
                                                if (launched.failed() && log != nullptr)
                                                    log->logMessage (LogLine::toSingleLine ("ERROR could not start the standalone application at " + path + ": " + launched.getErrorMessage())); });
    }
}

bool RelayLinkSupervisor::isStandaloneOnline()
{
    auto& connection = links.connection;

    if (! connection.isRegionFlagSet (&SharedAudioRegion::isStandaloneOnline))
    {
        onlineWithoutReaderSinceMs = 0.0;
        return false;
    }

    if (connection.isConnected() || connection.isPeerReading())
    {
        onlineWithoutReaderSinceMs = 0.0;
        return true;
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (onlineWithoutReaderSinceMs == 0.0)
        onlineWithoutReaderSinceMs = now;

    if (now - onlineWithoutReaderSinceMs < staleOnlineFlagMs)
        return true;

    if (! hasReportedStaleOnlineFlag)
    {
        hasReportedStaleOnlineFlag = true;
        links.writeLog ("The standalone application's online flag is set but nobody has read the pipe for " + juce::String ((int) staleOnlineFlagMs) + " ms: it was left by one that stopped, so it counts as offline");
    }

    return false;
}
