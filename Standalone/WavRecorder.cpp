/*
 * Records stereo float audio to a WAV file in two stages: open() empties the destination and keeps
 * the stream, and the first block of audio, or close(), turns that stream into a WAV writer at the
 * sample rate stored by then. After that, relayAudioRead() appends each block and flushes about
 * once per second of audio. A failure to make the writer or to write a block sets writeFailed,
 * which stays set and makes every later block a no-op.
 */
#include "WavRecorder.h"

namespace
{
constexpr int bitsPerSample = 32; // JUCE's WAV writer stores 32-bit samples as IEEE floats
constexpr int numChannels = 2;
} // namespace

WavRecorder::WavRecorder (const juce::File& destination)
    : file (destination)
{
}

WavRecorder::~WavRecorder()
{
    close();
}

bool WavRecorder::open (juce::String& errorText)
{
    if (file.isDirectory())
    {
        errorText = "cannot record to " + file.getFullPathName() + ": it is a directory";
        return false;
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    // FileOutputStream appends to an existing file; a recording starts empty.
    if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
    {
        errorText = "cannot record to " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return false;
    }

    pendingStream = std::move (stream);
    return true;
}

void WavRecorder::setSampleRate (double newRate) noexcept
{
    sampleRate.store (newRate);
}

bool WavRecorder::createWriter()
{
    // The writer is made once and reused, so the rate read below is fixed for the whole file.
    if (writer != nullptr)
        return true;

    if (pendingStream == nullptr)
        return false;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> newWriter (format.createWriterFor (pendingStream.get(),
                                                                                sampleRate.load(),
                                                                                (unsigned int) numChannels,
                                                                                bitsPerSample,
                                                                                {},
                                                                                0));
    if (newWriter == nullptr)
        return false;

    // The writer owns the stream from here on.
    pendingStream.release();
    writer = std::move (newWriter);
    return true;
}

void WavRecorder::relayAudioRead (const float* left, const float* right, int numSamples)
{
    if (writeFailed || numSamples <= 0)
        return;

    if (! createWriter())
    {
        writeFailed = true;
        return;
    }

    const float* channels[] = { left, right };

    if (! writer->writeFromFloatArrays (channels, numChannels, numSamples))
    {
        writeFailed = true;
        return;
    }

    samplesWritten += numSamples;
    samplesSinceFlush += numSamples;

    // Rewriting the header about once a second keeps the file readable if the program dies.
    if (samplesSinceFlush >= (juce::int64) sampleRate.load())
    {
        // At 48000 Hz with 512-sample blocks, the flush comes after the 94th block (48128
        // samples), and the count restarts at zero rather than carrying the extra 128 over.
        writer->flush();
        samplesSinceFlush = 0;
    }
}

void WavRecorder::close()
{
    // Making the writer here when no audio came still leaves a WAV header in the file; after a
    // failure the stream is only dropped.
    if (! writeFailed)
        createWriter();

    writer.reset();
    pendingStream.reset();
}
