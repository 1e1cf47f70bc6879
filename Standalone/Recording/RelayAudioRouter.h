#pragma once

#include "Shared/RelayAudioReader.h"
#include "Recording/WavRecorder.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

/**
    Hands the audio the reader takes from the region to everyone who wants it: playback, the
    recording asked for on the command line, a recording started from the window, and the
    level meters.

    The recording from the window comes and goes while the reader runs, so it sits behind a
    lock; the reader thread is no real-time thread (it writes files already), and the lock is
    only ever held for one block or one pointer swap.
*/
class RelayAudioRouter : public RelayAudioReader::Consumer
{
public:
    RelayAudioRouter (RelayAudioReader::Consumer* playback, WavRecorder* commandLineRecorder);

    /** Starts or ends (with null) the recording from the window. Any thread; once it returns,
        the reader no longer touches the previous recorder. */
    void setWindowRecorder (std::shared_ptr<WavRecorder> recorder);

    /** The rate the recordings take from now on; a recording started later gets it too.
        Any thread. */
    void setRecordingSampleRate (double sampleRate);

    /** The highest absolute sample of each channel since the previous call. Any thread. */
    std::array<float, 2> takePeaks() noexcept;

    void relayAudioRead (const float* left, const float* right, int numSamples) override;
    void relayActivity (bool active) override;
    void relayPeriod (int samples) override;

private:
    RelayAudioReader::Consumer* const playback;
    WavRecorder* const commandLineRecorder;

    std::mutex windowRecorderLock;
    std::shared_ptr<WavRecorder> windowRecorder;
    double recordingSampleRate = 0.0; // 0: nothing announced yet

    std::array<std::atomic<float>, 2> peaks {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RelayAudioRouter)
};
