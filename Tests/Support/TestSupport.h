#pragma once

#include "Shared/SharedAudioRegion.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

/** Paths of the built programs and small helpers shared by the tests. */
namespace TestSupport
{
juce::File getBundle();       // the built Quorvia.vst3
juce::File getLv2Bundle();    // the built Quorvia.lv2; none in the builds that make no LV2 bundle
juce::String getStandalone(); // the built quorvia
juce::String getRelayHost();  // the built relay-host

/** What relay-host's environment needs besides the test's own: in the AddressSanitizer build,
    which runs a plain relay-host, the sanitizer's runtime to preload for the sanitized bundle. */
std::vector<std::string> getRelayHostEnvironment();

/** Dispatches the JUCE messages of the calling (message) thread until the predicate holds
    or the time-out passes; returns the predicate's last value. */
bool pumpMessagesUntil (const std::function<bool()>& predicate, int timeoutMs);

/** Dispatches messages for the given time. */
void pumpMessagesFor (int milliseconds);

/** The log files the plug-in has written, newest last. */
juce::Array<juce::File> getLogFiles();

/** The text of all log files. */
juce::String readAllLogs();

/** Counts lines of all log files that contain the given text. */
int countLogLines (const juce::String& containing);

/** Counts log lines that are exactly the given text. */
int countExactLogLines (const juce::String& text);

/** The tests and benchmarks use the relay's machine-wide names and write logs and settings
    under HOME: re-runs the process in a private namespace (scripts/isolate.sh) unless it
    already is in one, and gives it at least a HOME of its own where namespaces are missing. */
void isolateProcess (int argc, char** argv);

/** Leaves what a standalone application killed earlier leaves behind: both FIFOs of the pipe,
    and the region with its online flag set; alsoSet may set more of the region. Returns why it
    could not, or an empty string. */
juce::String leaveDeadStandalonesObjects (const std::function<void (SharedAudioRegion&)>& alsoSet = {});

/** True when the tests run in a private mount namespace as root (see scripts/isolate.sh). */
bool isIsolatedRoot();

/** A command that runs arguments as the given user and group id, with no other groups
    (setpriv); root only. */
std::vector<std::string> asUser (uid_t uid, std::vector<std::string> arguments);
} // namespace TestSupport
