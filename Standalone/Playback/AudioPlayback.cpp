#include "Playback/AudioPlayback.h"

#include <cmath>

namespace
{
// The largest resampling step playback supports (e.g. 192 kHz relayed to an 8 kHz device).
constexpr double maxSpeedRatio = 24.0;
// Samples the interpolators keep; the copy path feeds them too, so that a correction that
// engages later continues from the samples just played.
constexpr int interpolatorHistory = 4;
// The margin beyond one host and one device block that the target delay allows.
constexpr double delayMarginSeconds = 0.002;
// How far the delay may stray before the speed is corrected: half a host block, so that a
// delay at the band's lower edge still covers a device block and the reader's polling, but
// never less than the jitter of threads on a busy machine, nor more than is worth waiting for.
constexpr double minDeadBandSeconds = 0.001, maxDeadBandSeconds = 0.004;
// How much faster than nominal the device's timeline is assumed to run between callbacks:
// far more than any device's clock is off, so the earliest callbacks keep pulling it back,
// and a timeline pulled early by a burst of callbacks recovers within a fraction of a second.
constexpr double timelineLeak = 1.0e-2;

class SystemClock : public AudioPlayback::Clock
{
public:
    double getSeconds() const noexcept override { return juce::Time::getMillisecondCounterHiRes() * 0.001; }
};

const AudioPlayback::Clock& getSystemClock()
{
    static const SystemClock system;
    return system;
}
} // namespace

AudioPlayback::AudioPlayback (int fifoCapacity, const Clock* clockToUse)
    : clock (clockToUse != nullptr ? *clockToUse : getSystemClock())
    , fifo (juce::jmax (1024, fifoCapacity))
    , storage (2, juce::jmax (1024, fifoCapacity))
{
    storage.clear();
}

void AudioPlayback::setSource (double sampleRate, int blockSize) noexcept
{
    if (sampleRate > 0.0)
        sourceRate = sampleRate;

    if (blockSize > 0)
        sourceBlockSize = blockSize;
}

void AudioPlayback::relayPeriod (int samples)
{
    hostPeriod = juce::jmax (0, samples);
}

int AudioPlayback::getHostBlock() const noexcept
{
    // An announced block can be a bound far above the period (an LV2 host's 8192 with 1024
    // periods): blocks arrive a period apart, and a delay sized from the bound would be late
    // by all the difference.
    const auto announced = sourceBlockSize.load (std::memory_order_relaxed);
    const auto period = hostPeriod.load (std::memory_order_relaxed);
    return period > 0 ? juce::jmin (period, announced) : announced;
}

void AudioPlayback::relayAudioRead (const float* left, const float* right, int numSamples)
{
    const auto arrived = clock.getSeconds();
    const auto toWrite = juce::jmin (numSamples, fifo.getFreeSpace());

    if (toWrite < numSamples)
    {
        ++overruns;
        droppedSamples += numSamples - toWrite;
    }

    if (toWrite <= 0)
        return;

    // Published before the samples, so that the device never finds them without their arrival.
    const auto sequence = arrivalSequence.load (std::memory_order_relaxed);
    arrivalSequence.store (sequence + 1);
    arrivalStart.store (samplesWritten);
    arrivalTime.store (arrived);
    arrivalSequence.store (sequence + 2);
    samplesWritten += toWrite;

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
    prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void AudioPlayback::prepare (double deviceSampleRate, int deviceBlockSize)
{
    deviceRate = deviceSampleRate;
    deviceBlock = juce::jmax (1, deviceBlockSize);
    chunkSize = juce::jmax (64, deviceBlockSize);
    // Two lines of source samples, and one to resample the right channel into for a mono device.
    scratch.setSize (3, juce::jmax (samplesNeeded (chunkSize, maxSpeedRatio), chunkSize));
    priming = true;
    timelineNext = -1.0;
    drift.reset (computeDeadBand());
    driftCorrection = 0.0;

    for (auto& interpolator : interpolators)
        interpolator.reset();
}

void AudioPlayback::audioDeviceStopped()
{
    deviceRate = 0.0;
}

double AudioPlayback::getNominalRatio() const noexcept
{
    const auto from = sourceRate.load (std::memory_order_relaxed);
    const auto to = deviceRate.load (std::memory_order_relaxed);

    if (from <= 0.0 || to <= 0.0 || from == to)
        return 1.0;

    return juce::jlimit (1.0 / maxSpeedRatio, maxSpeedRatio, from / to);
}

int AudioPlayback::samplesNeeded (int numSamples, double ratio) noexcept
{
    // The interpolator steps over at most ceil(n * ratio) + 1 inputs; one more for rounding.
    return ratio == 1.0 ? numSamples : (int) std::ceil (numSamples * ratio) + 2;
}

bool AudioPlayback::readNewestArrival (juce::int64& start, double& time) const noexcept
{
    const auto sequence = arrivalSequence.load();

    if (sequence == 0 || (sequence & 1u) != 0)
        return false;

    start = arrivalStart.load();
    time = arrivalTime.load();
    return arrivalSequence.load() == sequence;
}

double AudioPlayback::computeTargetDelay() const noexcept
{
    const auto rate = sourceRate.load (std::memory_order_relaxed);
    const auto device = deviceRate.load (std::memory_order_relaxed);
    return getHostBlock() / rate + deviceBlock / device + delayMarginSeconds;
}

double AudioPlayback::startOfBlock (double now, int numSamples) noexcept
{
    // Callbacks wake late by varying amounts while the device plays on without a gap, so the
    // block starts playing no later than the previous block's end: the earliest callbacks set
    // the timeline. One more than a block late means the device did stop; it starts anew.
    const auto blockSeconds = numSamples / deviceRate.load (std::memory_order_relaxed);
    const auto start = timelineNext >= 0.0 && now - timelineNext < blockSeconds ? juce::jmin (now, timelineNext) : now;
    timelineNext = start + blockSeconds * (1.0 + timelineLeak);
    return start;
}

double AudioPlayback::computeDeadBand() const noexcept
{
    const auto halfHostBlock = 0.5 * getHostBlock() / sourceRate.load (std::memory_order_relaxed);
    return juce::jlimit (minDeadBandSeconds, maxDeadBandSeconds, halfHostBlock);
}

void AudioPlayback::measureDelay (double now, double nominalRatio) noexcept
{
    const auto sequence = arrivalSequence.load();
    juce::int64 start = 0;
    double time = 0.0;

    if (sequence == arrivalSeen || ! readNewestArrival (start, time))
        return;

    arrivalSeen = sequence;
    // The FIFO's next sample starts playing now; later ones follow at the current speed.
    const auto sourcePerSecond = deviceRate.load (std::memory_order_relaxed) * nominalRatio * (1.0 + drift.getCorrection());
    const auto playsAt = now + (double) (start - samplesConsumed) / sourcePerSecond;
    const auto dt = now - lastMeasurement;
    lastMeasurement = now;
    driftCorrection.store (drift.update (playsAt - time - targetDelay.load (std::memory_order_relaxed), dt), std::memory_order_relaxed);
}

int AudioPlayback::samplesBeforeStart (double now, int numSamples, double nominalRatio) const noexcept
{
    juce::int64 start = 0;
    double time = 0.0;

    if (! readNewestArrival (start, time))
        return 0;

    const auto device = deviceRate.load (std::memory_order_relaxed);
    const auto playsAt = now + (double) (start - samplesConsumed) / (device * nominalRatio);
    const auto lead = (time + targetDelay.load (std::memory_order_relaxed) - playsAt) * device;
    return (int) juce::jlimit (0.0, (double) numSamples, std::round (lead));
}

void AudioPlayback::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                      int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    if (numOutputChannels <= 0 || outputChannelData[0] == nullptr || chunkSize == 0)
        return;

    // Mono devices get the left channel.
    float* const out[2] = { outputChannelData[0], numOutputChannels > 1 ? outputChannelData[1] : nullptr };
    const auto nominalRatio = getNominalRatio();
    const auto active = relayActive.load (std::memory_order_relaxed);
    const auto now = startOfBlock (clock.getSeconds(), numSamples);
    targetDelay.store (computeTargetDelay(), std::memory_order_relaxed);
    int done = 0;

    if (priming)
    {
        const auto ready = fifo.getNumReady();

        if (ready == 0)
            return;

        // An inactive relay flushes what is left at once: the last notes of a take.
        if (active)
        {
            done = samplesBeforeStart (now, numSamples, nominalRatio);

            if (done >= numSamples || ready < samplesNeeded (numSamples - done, nominalRatio))
                return;
        }

        priming = false;
        drift.reset (computeDeadBand());
        driftCorrection.store (0.0, std::memory_order_relaxed);
        arrivalSeen = arrivalSequence.load();
        lastMeasurement = now;

        for (auto& interpolator : interpolators)
            interpolator.reset();
    }
    else
    {
        measureDelay (now, nominalRatio);
    }

    const auto correction = drift.getCorrection();
    // Exactly nominal without a correction: equal rates then take the copy path.
    const auto ratio = correction == 0.0 ? nominalRatio
                                         : juce::jlimit (1.0 / maxSpeedRatio, maxSpeedRatio, nominalRatio * (1.0 + correction));
    samplesPlayed += done;

    while (done < numSamples)
    {
        const auto chunk = juce::jmin (chunkSize, numSamples - done);
        const auto needed = samplesNeeded (chunk, ratio);
        const auto ready = fifo.getNumReady();
        float* const chunkOut[2] = { out[0] + done, out[1] != nullptr ? out[1] + done : nullptr };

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
    fifo.prepareToRead (juce::jmin (available, scratch.getNumSamples()), start1, size1, start2, size2);
    const auto peeked = size1 + size2;
    int used = 0;

    if (ratio == 1.0)
    {
        // Equal rates: the samples go out as they came, bit for bit.
        used = juce::jmin (peeked, numSamples);

        for (int channel = 0; channel < 2; ++channel)
        {
            float* const target = out[channel] != nullptr ? out[channel] : scratch.getWritePointer (2);
            const auto first = juce::jmin (used, size1);
            juce::FloatVectorOperations::copy (target, storage.getReadPointer (channel, start1), first);
            juce::FloatVectorOperations::copy (target + first, storage.getReadPointer (channel, start2), used - first);

            const auto history = juce::jmin (used, interpolatorHistory);
            interpolators[(size_t) channel].process (1.0, target + used - history, scratch.getWritePointer (0), history);
        }
    }
    else
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            auto* line = scratch.getWritePointer (channel);
            juce::FloatVectorOperations::copy (line, storage.getReadPointer (channel, start1), size1);
            juce::FloatVectorOperations::copy (line + size1, storage.getReadPointer (channel, start2), size2);

            // Both interpolators keep the same position, so they consume the same count.
            float* const target = out[channel] != nullptr ? out[channel] : scratch.getWritePointer (2);
            used = juce::jmin (interpolators[(size_t) channel].process (ratio, line, target, numSamples, peeked, 0), peeked);
        }
    }

    fifo.finishedRead (used);
    samplesConsumed += used;
    return used;
}
