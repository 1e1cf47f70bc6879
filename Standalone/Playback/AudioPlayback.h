#pragma once

#include "Shared/RelayAudioReader.h"
#include "Playback/DriftController.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>

/**
    Plays the relayed audio on an audio device.

    The reader thread pushes what it takes from the region into a lock-free FIFO; the
    device's callback pulls from it, resampling when the device runs at another rate than
    the relay's host.

    Playback holds the delay from a block's arrival to its playing near the target delay:
    one host block plus one device block plus 2 ms, enough for the relay's bursts and the
    reader's polling. Before it starts, and after each underrun, it waits until the newest
    arrival would play exactly that late, padding the first block with silence to the
    sample. Each arrival then measures its delay against the device's timeline, and a
    DriftController nudges the resampling speed (at most 1000 ppm) to keep it there, so two
    clocks that run apart neither underrun nor pile up latency. While the delay stays within
    the controller's dead band the speed stays exactly nominal, so equal rates are copied bit
    for bit.

    Overruns (the reader had more than the FIFO could take: samples dropped) and underruns
    (the device found too few samples while the relay was active: silence inserted) are
    counted. The device callback never allocates, locks or waits.
*/
class AudioPlayback : public RelayAudioReader::Consumer,
                      public juce::AudioIODeviceCallback
{
public:
    static constexpr int defaultFifoCapacity = 32768;

    /** Where the arrival and playing times come from (seconds, monotonic). */
    struct Clock
    {
        virtual ~Clock() = default;
        virtual double getSeconds() const noexcept = 0;
    };

    /** Without a clock, the system's high-resolution one is used. */
    explicit AudioPlayback (int fifoCapacity = defaultFifoCapacity, const Clock* clock = nullptr);
    ~AudioPlayback() override = default;

    /** The rate and block size the relay's host announced; the block may be only the largest
        the host will use. Any thread. */
    void setSource (double sampleRate, int blockSize) noexcept;

    /** Reader thread. */
    void relayAudioRead (const float* left, const float* right, int numSamples) override;
    void relayActivity (bool active) override;
    /** The host's period, which the delay is sized from when it is shorter than the announced
        block (0: unknown). */
    void relayPeriod (int samples) override;

    /** Device thread. */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    /** What audioDeviceAboutToStart does with the device's rate and block size. */
    void prepare (double deviceSampleRate, int deviceBlockSize);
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
    /** The delay playback holds, in seconds; 0 before a device started. */
    double getTargetDelay() const noexcept { return targetDelay.load(); }
    /** The speed correction now applied (a fraction: 1e-4 is 100 ppm faster). */
    double getDriftCorrection() const noexcept { return driftCorrection.load(); }

private:
    /** Source samples per device sample at the nominal rates. */
    double getNominalRatio() const noexcept;

    /** The newest arrival's first sample and time; false while there is none or it is being
        replaced. */
    bool readNewestArrival (juce::int64& start, double& time) const noexcept;

    /** One host block plus one device block plus a small margin, in seconds. */
    double computeTargetDelay() const noexcept;
    /** Samples per host block: the period seen, or the announced block without one. */
    int getHostBlock() const noexcept;

    /** Device thread: when the block this callback renders starts playing, given the clock's
        time now. */
    double startOfBlock (double now, int numSamples) noexcept;

    /** How far the delay may stray from the target before the speed is corrected (seconds). */
    double computeDeadBand() const noexcept;

    /** Device thread: feeds the controller the delay of the newest arrival, if one came since
        the last call; `now` is when the next FIFO sample starts playing. */
    void measureDelay (double now, double nominalRatio) noexcept;

    /** Device thread, while priming: device samples of silence before the FIFO's head so that
        the newest arrival plays at the target delay; numSamples or more means not yet. */
    int samplesBeforeStart (double now, int numSamples, double nominalRatio) const noexcept;

    /** Source samples one chunk of numSamples device samples may consume. */
    static int samplesNeeded (int numSamples, double ratio) noexcept;

    /** Fills out[0..numSamples) of both channels from at most `available` source samples,
        padding with silence; returns the source samples consumed. */
    int render (float* const* out, int numSamples, int available, double ratio) noexcept;

    const Clock& clock;
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> storage;

    // Device thread only.
    juce::AudioBuffer<float> scratch;
    std::array<juce::LagrangeInterpolator, 2> interpolators;
    int chunkSize = 0;
    int deviceBlock = 1;
    bool priming = true;
    DriftController drift;
    juce::int64 samplesConsumed = 0;
    juce::uint32 arrivalSeen = 0;
    double lastMeasurement = 0.0;
    double timelineNext = -1.0;

    // Reader thread only.
    juce::int64 samplesWritten = 0;

    // The newest arrival: its first sample's index in the FIFO's stream and when it came.
    // Written under an odd sequence number; a reader that sees it change skips the pair.
    std::atomic<juce::uint32> arrivalSequence { 0 };
    std::atomic<juce::int64> arrivalStart { 0 };
    std::atomic<double> arrivalTime { 0.0 };

    std::atomic<double> targetDelay { 0.0 }, driftCorrection { 0.0 };

    std::atomic<double> sourceRate { 48000.0 };
    std::atomic<int> sourceBlockSize { 1024 }, hostPeriod { 0 };
    std::atomic<double> deviceRate { 0.0 };
    std::atomic<bool> relayActive { false };
    std::atomic<juce::int64> overruns { 0 }, underruns { 0 }, droppedSamples { 0 }, samplesPlayed { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayback)
};
