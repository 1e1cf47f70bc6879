/*
 * Fans each block the reader takes out to playback, the command-line recorder and the window
 * recorder, in that order, then folds it into per-channel peaks for the meters. Sample-rate
 * announcements reach both recorders and are stored for a window recorder that arrives later.
 */
#include "Recording/RelayAudioRouter.h"

RelayAudioRouter::RelayAudioRouter (RelayAudioReader::Consumer* p, WavRecorder* r)
    : playback (p)
    , commandLineRecorder (r)
{
}

void RelayAudioRouter::setWindowRecorder (std::shared_ptr<WavRecorder> recorder)
{
    const std::lock_guard<std::mutex> guard (windowRecorderLock);

    // An announcement that came while the recording was being opened is not lost.
    if (recorder != nullptr && recordingSampleRate > 0.0)
        recorder->setSampleRate (recordingSampleRate);

    windowRecorder = std::move (recorder);
}

void RelayAudioRouter::setRecordingSampleRate (double sampleRate)
{
    // The lock covers both the stored rate and the recorder, so a window recorder set at the same
    // moment cannot miss the rate. Either setWindowRecorder sees the stored rate, or this call
    // sees the new recorder.
    const std::lock_guard<std::mutex> guard (windowRecorderLock);
    recordingSampleRate = sampleRate;

    if (commandLineRecorder != nullptr)
        commandLineRecorder->setSampleRate (sampleRate);

    if (windowRecorder != nullptr)
        windowRecorder->setSampleRate (sampleRate);
}

std::array<float, 2> RelayAudioRouter::takePeaks() noexcept
{
    // Reading and zeroing each channel in one exchange loses no peak between the read and the
    // reset.
    return { peaks[0].exchange (0.0f), peaks[1].exchange (0.0f) };
}

void RelayAudioRouter::relayAudioRead (const float* left, const float* right, int numSamples)
{
    if (playback != nullptr)
        playback->relayAudioRead (left, right, numSamples);

    if (commandLineRecorder != nullptr)
        commandLineRecorder->relayAudioRead (left, right, numSamples);

    {
        // Holding the lock across the whole write keeps setWindowRecorder from returning while the
        // previous recorder is still being written.
        const std::lock_guard<std::mutex> guard (windowRecorderLock);

        if (windowRecorder != nullptr)
            windowRecorder->relayAudioRead (left, right, numSamples);
    }

    const float* const channels[] = { left, right };

    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (channels[channel], numSamples);
        // The peak is the larger magnitude of the block's extremes: a minimum of -0.8 and a
        // maximum of 0.5 give 0.8.
        const auto peak = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        auto previous = peaks[channel].load();

        // This only ever raises the stored value. A failed exchange reloads previous, so a larger
        // peak stored meanwhile, or a takePeaks() reset to 0, is taken into account before the
        // next try.
        while (peak > previous && ! peaks[channel].compare_exchange_weak (previous, peak))
        {
        }
    }
}

void RelayAudioRouter::relayActivity (bool active)
{
    if (playback != nullptr)
        playback->relayActivity (active);
}

void RelayAudioRouter::relayPeriod (int samples)
{
    if (playback != nullptr)
        playback->relayPeriod (samples);
}
