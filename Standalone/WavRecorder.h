#pragma once

#include "RelayAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/**
    Writes the relayed audio, both channels, to a 32-bit float WAV file.

    The file is opened (and emptied) up front so that an unusable path is reported at start
    rather than at the first audio. The WAV writer itself is made when the first samples
    arrive, at the sample rate the relay announced by then; the header is rewritten
    periodically so that a killed program still leaves a readable file.
*/
class WavRecorder : public RelayAudioReader::Consumer
{
public:
    static constexpr double defaultSampleRate = 48000.0;

    explicit WavRecorder (const juce::File& destination);
    ~WavRecorder() override;

    /** Opens the destination for writing; false with errorText when it cannot be. */
    bool open (juce::String& errorText);

    /** The rate for the file if no samples have been written yet; later calls do not change
        a file already being written. Any thread. */
    void setSampleRate (double newRate) noexcept;

    /** Reader thread. */
    void relayAudioRead (const float* left, const float* right, int numSamples) override;

    /** Finishes the file (an empty WAV when nothing was recorded). Call after the reader has
        stopped. */
    void close();

    juce::int64 getSamplesWritten() const noexcept { return samplesWritten.load(); }
    const juce::File& getFile() const noexcept { return file; }
    bool hasFailed() const noexcept { return writeFailed.load(); }

private:
    bool createWriter();

    const juce::File file;
    std::unique_ptr<juce::FileOutputStream> pendingStream;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::atomic<double> sampleRate { defaultSampleRate };
    std::atomic<juce::int64> samplesWritten { 0 };
    juce::int64 samplesSinceFlush = 0;
    std::atomic<bool> writeFailed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavRecorder)
};
