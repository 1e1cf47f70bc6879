#pragma once

#include "Console/JsonLine.h"
#include "Shared/RelayAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

/**
    Writes the relayed audio, both channels, to a 32-bit float WAV file.

    The file is opened (and emptied) up front so that an unusable path is reported at start
    rather than at the first audio. The WAV writer itself is made when the first samples
    arrive, at the sample rate the relay announced by then; the header is rewritten
    periodically so that a killed program still leaves a readable file.

    A file has one rate: when samples arrive after the rate has changed, the file so far is
    finished and the recording goes on in a new part next to it, "<name>-2.wav",
    "<name>-3.wav" and so on, at the new rate.
*/
class WavRecorder : public RelayAudioReader::Consumer
{
public:
    static constexpr double defaultSampleRate = 48000.0;

    enum class LaterParts
    {
        replace,     // "<name>-N.wav" is emptied like the first file: a rerun overwrites a rerun
        keepExisting // the next number whose file does not exist yet
    };

    /** Where the recording goes on when the rate changes. */
    struct Split
    {
        juce::File finishedFile;
        juce::int64 finishedSamples = 0;
        double finishedSampleRate = 0.0;
        juce::File nextFile;
        double nextSampleRate = 0.0;
        juce::String errorText; // not empty: the next part could not be opened, recording ended

        /** The event that tells it: a "recording" line with the action "split", or an
            "error" line. */
        JsonLine toJson (const juce::String& recordingName) const;
    };

    explicit WavRecorder (const juce::File& destination, LaterParts laterParts = LaterParts::replace);
    ~WavRecorder() override;

    /** Opens the destination for writing; false with errorText when it cannot be. */
    bool open (juce::String& errorText);

    /** The rate of the samples from now on. A file already written at another rate is
        finished when the next samples arrive, and they begin a new part. Any thread. */
    void setSampleRate (double newRate) noexcept;

    /** Told on the reader thread whenever a new part begins; set before audio arrives. */
    void onSplit (std::function<void (const Split&)> callback) { splitCallback = std::move (callback); }

    /** Reader thread. */
    void relayAudioRead (const float* left, const float* right, int numSamples) override;

    /** Finishes the file (an empty WAV when nothing was recorded). Call after the reader has
        stopped. */
    void close();

    /** Closes and removes the file, for a recording that never counted.
        Call after the reader has stopped. */
    void discard();

    /** All parts together. */
    juce::int64 getSamplesWritten() const noexcept { return samplesWritten.load(); }

    /** The part being written, or the last one once closed. */
    juce::int64 getCurrentPartSamples() const noexcept { return partSamples.load(); }

    /** The first part. */
    const juce::File& getFile() const noexcept { return file; }

    /** The part being written. Any thread. */
    juce::File getCurrentFile() const;

    /** The file that part number (from 1) of a recording into first has. */
    static juce::File getPartFile (const juce::File& first, int number);
    bool hasFailed() const noexcept { return writeFailed.load(); }

private:
    bool createWriter (double rate);
    void startNextPart (double rate);
    static std::unique_ptr<juce::FileOutputStream> openStream (const juce::File& destination, juce::String& errorText);

    const juce::File file;
    const LaterParts laterParts;
    std::function<void (const Split&)> splitCallback;

    // Reader thread only, once recording runs.
    int partNumber = 1;
    double writerSampleRate = 0.0;

    mutable std::mutex currentFileLock;
    juce::File currentFile;

    std::unique_ptr<juce::FileOutputStream> pendingStream;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::atomic<double> sampleRate { defaultSampleRate };
    std::atomic<juce::int64> samplesWritten { 0 };
    std::atomic<juce::int64> partSamples { 0 };
    juce::int64 samplesSinceFlush = 0;
    std::atomic<bool> writeFailed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavRecorder)
};
