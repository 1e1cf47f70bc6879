#pragma once

#include "RelayAudioReader.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>

/**
    Plays the relayed audio on an audio device.

    The reader thread pushes what it takes from the region into a lock-free FIFO; the
    device's callback pulls from it, resampling when the device runs at another rate than
    the relay's host. Before it starts, and after each underrun, playback waits until the
    FIFO holds a little more than one device block plus two host blocks, so that the
    relay's bursts and the device's pulls do not starve each other.

    Overruns (the reader had more than the FIFO could take: samples dropped) and underruns
    (the device found too few samples while the relay was active: silence inserted) are
    counted. The device callback never allocates, locks or waits.
*/
class AudioPlayback : public RelayAudioReader::Consumer,
                      public juce::AudioIODeviceCallback
{
public:
    static constexpr int defaultFifoCapacity = 32768;

    explicit AudioPlayback (int fifoCapacity = defaultFifoCapacity);
    ~AudioPlayback() override = default;

    /** The rate and block size the relay's host announced. Any thread. */
    void setSource (double sampleRate, int blockSize) noexcept;

    /** Reader thread. */
    void relayAudioRead (const float* left, const float* right, int numSamples) override;
    void relayActivity (bool active) override;

    /** Device thread. */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;

    juce::int64 getOverruns() const noexcept { return overruns.load(); }
    juce::int64 getUnderruns() const noexcept { return underruns.load(); }
    juce::int64 getDroppedSamples() const noexcept { return droppedSamples.load(); }
    juce::int64 getSamplesPlayed() const noexcept { return samplesPlayed.load(); }
    int getSamplesQueued() const noexcept { return fifo.getNumReady(); }
    double getDeviceSampleRate() const noexcept { return deviceRate.load(); }
    double getSourceSampleRate() const noexcept { return sourceRate.load(); }

private:
    /** Source samples per device sample. */
    double getSpeedRatio() const noexcept;

    /** Source samples one chunk of numSamples device samples may consume. */
    static int samplesNeeded (int numSamples, double ratio) noexcept;

    /** Fills out[0..numSamples) of both channels from at most `available` source samples,
        padding with silence; returns the source samples consumed. */
    int render (float* const* out, int numSamples, int available, double ratio) noexcept;

    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> storage;

    // Device thread only.
    juce::AudioBuffer<float> scratch;
    std::array<juce::LagrangeInterpolator, 2> interpolators;
    int chunkSize = 0;
    bool priming = true;

    std::atomic<double> sourceRate { 48000.0 };
    std::atomic<int> sourceBlockSize { 1024 };
    std::atomic<double> deviceRate { 0.0 };
    std::atomic<bool> relayActive { false };
    std::atomic<juce::int64> overruns { 0 }, underruns { 0 }, droppedSamples { 0 }, samplesPlayed { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayback)
};
