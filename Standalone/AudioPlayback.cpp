/*
 * Buffers relayed stereo audio in a ring: fifo holds the read and write positions and storage
 * holds the samples. The reader thread writes into it, and the device callback drains it. The
 * callback first primes until enough samples are queued. It then renders chunks, copying samples
 * unchanged when both rates match and otherwise resampling each channel with its own interpolator.
 * A chunk that runs short plays what is there and falls back to priming. The counters are atomics,
 * so other threads can read them.
 */
#include "AudioPlayback.h"

#include <cmath>

namespace
{
// The largest resampling step playback supports (e.g. 192 kHz relayed to an 8 kHz device).
constexpr double maxSpeedRatio = 24.0;
} // namespace

// Both the FIFO and its storage get at least 1024 slots, whatever smaller capacity is asked for.
AudioPlayback::AudioPlayback (int fifoCapacity)
    : fifo (juce::jmax (1024, fifoCapacity))
    , storage (2, juce::jmax (1024, fifoCapacity))
{
    storage.clear();
}

void AudioPlayback::setSource (double sampleRate, int blockSize) noexcept
{
    // Zero or negative values are ignored, and the previous rate or block size stays.
    if (sampleRate > 0.0)
        sourceRate = sampleRate;

    if (blockSize > 0)
        sourceBlockSize = blockSize;
}

void AudioPlayback::relayAudioRead (const float* left, const float* right, int numSamples)
{
    // Only what fits is written; e.g. 512 samples with 300 free slots writes 300, counting one
    // overrun and 212 dropped samples.
    const auto toWrite = juce::jmin (numSamples, fifo.getFreeSpace());

    if (toWrite < numSamples)
    {
        ++overruns;
        droppedSamples += numSamples - toWrite;
    }

    // The write scope commits its count when it goes out of scope. The free space may wrap, so the
    // copy comes in two pieces, and the second continues in the source arrays where the first
    // ended.
    const auto scope = fifo.write (toWrite);

    if (scope.blockSize1 > 0)
    {
        storage.copyFrom (0, scope.startIndex1, left, scope.blockSize1);
        storage.copyFrom (1, scope.startIndex1, right, scope.blockSize1);
    }

    if (scope.blockSize2 > 0)
    {
        storage.copyFrom (0, scope.startIndex2, left + scope.blockSize1, scope.blockSize2);
        storage.copyFrom (1, scope.startIndex2, right + scope.blockSize1, scope.blockSize2);
    }
}

void AudioPlayback::relayActivity (bool active)
{
    relayActive.store (active, std::memory_order_relaxed);
}

void AudioPlayback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    deviceRate = device->getCurrentSampleRate();
    // Scratch must hold one chunk's source samples at the highest ratio; e.g. a 512-sample chunk
    // needs ceil(512 * 24) + 2 = 12290.
    chunkSize = juce::jmax (64, device->getCurrentBufferSizeSamples());
    // Two lines of source samples, and one to resample the right channel into for a mono device.
    scratch.setSize (3, juce::jmax (samplesNeeded (chunkSize, maxSpeedRatio), chunkSize));
    // A newly started device begins from priming and from fresh interpolator state.
    priming = true;

    for (auto& interpolator : interpolators)
        interpolator.reset();
}

void AudioPlayback::audioDeviceStopped()
{
    deviceRate = 0.0;
}

double AudioPlayback::getSpeedRatio() const noexcept
{
    const auto from = sourceRate.load (std::memory_order_relaxed);
    const auto to = deviceRate.load (std::memory_order_relaxed);

    // An unknown rate or equal rates means no resampling.
    if (from <= 0.0 || to <= 0.0 || from == to)
        return 1.0;

    // E.g. a 48000 Hz source on a 44100 Hz device gives about 1.088 source samples per device
    // sample.
    return juce::jlimit (1.0 / maxSpeedRatio, maxSpeedRatio, from / to);
}

int AudioPlayback::samplesNeeded (int numSamples, double ratio) noexcept
{
    // The interpolator steps over at most ceil(n * ratio) + 1 inputs; one more for rounding.
    return ratio == 1.0 ? numSamples : (int) std::ceil (numSamples * ratio) + 2;
}

void AudioPlayback::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                      int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    // Every output is cleared first, so each early return below leaves silence.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    // chunkSize is zero until audioDeviceAboutToStart has run.
    if (numOutputChannels <= 0 || outputChannelData[0] == nullptr || chunkSize == 0)
        return;

    // Mono devices get the left channel.
    float* const out[2] = { outputChannelData[0], numOutputChannels > 1 ? outputChannelData[1] : nullptr };
    const auto ratio = getSpeedRatio();
    const auto active = relayActive.load (std::memory_order_relaxed);

    if (priming)
    {
        // E.g. 512 device samples at ratio 1, host blocks of 1024 and 48 kHz give 512 + 2048 + 480
        // = 3040 samples, capped at 16384 with the default FIFO.
        const auto rate = sourceRate.load (std::memory_order_relaxed);
        // Never more than half the FIFO, whatever block size a host announces.
        const auto target = juce::jmin (fifo.getTotalSize() / 2,
                                        samplesNeeded (numSamples, ratio) + 2 * sourceBlockSize.load (std::memory_order_relaxed) + (int) (rate / 100.0));

        // An inactive relay flushes what is left at once: the last notes of a take.
        if (fifo.getNumReady() < target && active)
            return;

        // With nothing queued, playback stays silent and keeps priming.
        if (fifo.getNumReady() == 0)
            return;

        priming = false;

        for (auto& interpolator : interpolators)
            interpolator.reset();
    }

    // Chunks of at most chunkSize keep each chunk's source samples within scratch.
    for (int done = 0; done < numSamples;)
    {
        const auto chunk = juce::jmin (chunkSize, numSamples - done);
        const auto needed = samplesNeeded (chunk, ratio);
        const auto ready = fifo.getNumReady();
        float* const chunkOut[2] = { out[0] + done, out[1] != nullptr ? out[1] + done : nullptr };

        // The rest of the block stays cleared silence. Underruns are counted only while the relay
        // is active, since an idle relay is expected to run dry.
        if (ready < needed)
        {
            if (active)
                ++underruns;

            render (chunkOut, chunk, ready, ratio);
            priming = true;
            samplesPlayed += chunk;
            return;
        }

        render (chunkOut, chunk, needed, ratio);
        samplesPlayed += chunk;
        done += chunk;
    }
}

int AudioPlayback::render (float* const* out, int numSamples, int available, double ratio) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // This only peeks, at most scratch's length; nothing leaves the FIFO until finishedRead.
    fifo.prepareToRead (juce::jmin (available, scratch.getNumSamples()), start1, size1, start2, size2);
    const auto peeked = size1 + size2;
    int used = 0;

    if (ratio == 1.0)
    {
        // Equal rates: the samples go out as they came, bit for bit.
        used = juce::jmin (peeked, numSamples);

        for (int channel = 0; channel < 2; ++channel)
        {
            if (out[channel] == nullptr)
                continue;

            // Samples up to the ring's wrap come from the first piece and the rest from the
            // second.
            const auto first = juce::jmin (used, size1);
            juce::FloatVectorOperations::copy (out[channel], storage.getReadPointer (channel, start1), first);
            juce::FloatVectorOperations::copy (out[channel] + first, storage.getReadPointer (channel, start2), used - first);
        }
    }
    else
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            // The ring's two pieces are laid end to end so the interpolator reads one contiguous
            // line.
            auto* line = scratch.getWritePointer (channel);
            juce::FloatVectorOperations::copy (line, storage.getReadPointer (channel, start1), size1);
            juce::FloatVectorOperations::copy (line + size1, storage.getReadPointer (channel, start2), size2);

            // Both interpolators keep the same position, so they consume the same count.
            float* const target = out[channel] != nullptr ? out[channel] : scratch.getWritePointer (2);
            // On a mono device the right channel is resampled into the spare scratch line and
            // thrown away, so its interpolator advances in step with the left one.
            used = juce::jmin (interpolators[(size_t) channel].process (ratio, line, target, numSamples, peeked, 0), peeked);
        }
    }

    // Only the consumed source samples leave the FIFO; what the interpolator did not reach stays
    // for the next chunk.
    fifo.finishedRead (used);
    return used;
}
