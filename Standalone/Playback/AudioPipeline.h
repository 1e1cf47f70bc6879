#pragma once

#include "Console/CommandLineOptions.h"
#include "Console/EventOutput.h"
#include "Shared/RelayAudioReader.h"
#include "Link/StandaloneStatus.h"
#include "Playback/AudioOutput.h"
#include "Playback/AudioPlayback.h"
#include "Playback/PlaybackReporter.h"
#include "Recording/RelayAudioRouter.h"
#include "Recording/WindowRecording.h"

#include <array>
#include <memory>
#include <mutex>

/**
    Everything the relayed audio goes through in quorvia: the reader that follows the region,
    the router, playback on the audio device with its reports, the recording from the command
    line (owned by the core, handed in) and the one from the window.

    start(), stop(), check() and the recording calls belong to the core's thread; the
    getters are safe from any thread while the pipeline exists.
*/
class AudioPipeline
{
public:
    AudioPipeline (SharedAudioRegion& region, WavRecorder* commandLineRecorder, EventOutput& output);
    ~AudioPipeline();

    /** Starts reading, and playing on the device the options name (a device that cannot be
        opened is reported; the rest runs on). */
    void start (const CommandLineOptions& options);

    /** Plays on another device from now on: the current one is closed first; a device that
        cannot be opened is reported and leaves playback silent. Core thread. */
    void changeDevice (const AudioDeviceChoice& choice);

    /** Stops reading and playing and finishes the window's recording. */
    void stop();

    /** Reports on playback; call regularly. */
    void check();

    /** Follows another region from now on: the reader of the old one is stopped before
        this returns, so the old mapping may be released afterwards. Core thread. */
    void switchRegion (SharedAudioRegion& newRegion);

    /** The relay's announced rate and block size. Any thread. */
    void setSource (double sampleRate, juce::int64 blockSize);

    /** The rate both recordings take from now on; a recording already written at another
        rate goes on in a new file. Any thread. */
    void setRecordingSampleRate (double sampleRate) { router.setRecordingSampleRate (sampleRate); }

    bool startWindowRecording (double sampleRate) { return windowRecording.start (sampleRate); }
    void confirmWindowRecording() { windowRecording.confirm(); }
    void discardWindowRecording() { windowRecording.discard(); }
    void stopWindowRecording (const juce::String& reason = {}) { windowRecording.stop (reason); }
    bool isWindowRecording() const { return windowRecording.isRecording(); }

    std::array<float, 2> takePeaks() noexcept { return router.takePeaks(); }
    /** Core thread, like switchRegion(). */
    juce::int64 getSamplesRead() const noexcept { return samplesReadBefore + reader->getSamplesRead(); }
    /** Makes the reader poll now rather than at its next idle poll. Any thread. */
    void wakeReader();

    /** Samples the relay stored that the readers skipped. Any thread. */
    juce::int64 getSamplesLost() const;

    /** Fills the playback and recording parts of the window's status. */
    void fillStatus (StandaloneStatus& status) const;

    /** Adds playback's counts to a status line, when there is playback. */
    void addToStatusLine (JsonLine& line) const;

private:
    void openDevice (const AudioDeviceChoice& choice);

    EventOutput& output;
    AudioPlayback playback;
    RelayAudioRouter router;
    WindowRecording windowRecording;
    std::unique_ptr<RelayAudioReader> reader;
    juce::int64 samplesReadBefore = 0; // by the readers of earlier regions

    // Other threads reach the reader (announcements, the window's status) while the core's
    // thread may replace it.
    mutable std::mutex readerLock;
    juce::int64 samplesLostBefore = 0;
    double sourceRate = 0.0; // as announced, for the next region's reader
    int sourceBlockSize = 0;
    bool reading = false;
    std::unique_ptr<AudioOutput> audioOutput;
    double requestedDeviceRate = 0.0;
    juce::File testOutputFile;
    std::unique_ptr<PlaybackReporter> reporter;

    mutable std::mutex deviceNameLock;
    juce::String deviceName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPipeline)
};
