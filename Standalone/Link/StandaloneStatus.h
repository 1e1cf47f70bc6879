#pragma once

#include "Link/RelayState.h"

#include <juce_core/juce_core.h>

/** A snapshot of what the window shows, taken from the core on any thread. */
struct StandaloneStatus
{
    bool serving = false; // the pipe is up and relays may connect
    bool relayConnected = false;
    double announcedSampleRate = 0.0;
    juce::int64 announcedBlockSize = 0;
    RelayState::Transport transport = RelayState::Transport::idle;
    bool relayRecording = false; // the relay's isRecording flag
    bool relayEnabled = false;
    bool relayAudioActive = false;

    juce::String audioDeviceName; // empty: no playback
    double deviceSampleRate = 0.0;
    juce::int64 overruns = 0, underruns = 0;
    juce::int64 samplesLost = 0; // stored by the relay, skipped by the reader

    juce::File recordingFile;      // the take started from the window, if any
    bool recordingPending = false; // a recording was asked for, the relay not told yet
    juce::String recordingNote;    // why the last recording did not start or ended on its own
};
