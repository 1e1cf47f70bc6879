#include "Recording/WavRecorder.h"

namespace
{
constexpr int bitsPerSample = 32; // JUCE's WAV writer stores 32-bit samples as IEEE floats
constexpr int numChannels = 2;
} // namespace

WavRecorder::WavRecorder (const juce::File& destination, LaterParts later)
    : file (destination)
    , laterParts (later)
    , currentFile (destination)
{
}

WavRecorder::~WavRecorder()
{
    close();
}

bool WavRecorder::open (juce::String& errorText)
{
    pendingStream = openStream (file, errorText);
    return pendingStream != nullptr;
}

std::unique_ptr<juce::FileOutputStream> WavRecorder::openStream (const juce::File& destination, juce::String& errorText)
{
    if (destination.isDirectory())
    {
        errorText = "cannot record to " + destination.getFullPathName() + ": it is a directory";
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileOutputStream> (destination);

    // FileOutputStream appends to an existing file; a recording starts empty.
    if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
    {
        errorText = "cannot record to " + destination.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    return stream;
}

juce::File WavRecorder::getPartFile (const juce::File& first, int number)
{
    if (number <= 1)
        return first;

    return first.getSiblingFile (first.getFileNameWithoutExtension() + "-" + juce::String (number) + first.getFileExtension());
}

JsonLine WavRecorder::Split::toJson (const juce::String& recordingName) const
{
    if (errorText.isNotEmpty())
        return JsonLine ("error").addString ("message", errorText + " (the " + recordingName + " recording ends with " + finishedFile.getFullPathName() + ")");

    auto line = JsonLine ("recording");
    line.addString ("action", "split")
        .addString ("recording", recordingName)
        .addString ("file", nextFile.getFullPathName())
        .addNumber ("sampleRate", nextSampleRate)
        .addString ("previousFile", finishedFile.getFullPathName())
        .addInt ("previousSamples", finishedSamples)
        .addNumber ("previousSampleRate", finishedSampleRate);
    return line;
}

juce::File WavRecorder::getCurrentFile() const
{
    const std::lock_guard<std::mutex> guard (currentFileLock);
    return currentFile;
}

void WavRecorder::setSampleRate (double newRate) noexcept
{
    sampleRate.store (newRate);
}

bool WavRecorder::createWriter (double rate)
{
    if (writer != nullptr)
        return true;

    if (pendingStream == nullptr)
        return false;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> newWriter (format.createWriterFor (pendingStream.get(),
                                                                                rate,
                                                                                (unsigned int) numChannels,
                                                                                bitsPerSample,
                                                                                {},
                                                                                0));
    if (newWriter == nullptr)
        return false;

    // The writer owns the stream from here on.
    pendingStream.release();
    writer = std::move (newWriter);
    writerSampleRate = rate;
    return true;
}

void WavRecorder::startNextPart (double rate)
{
    Split split;
    split.finishedFile = getCurrentFile();
    split.finishedSamples = partSamples;
    split.finishedSampleRate = writerSampleRate;
    split.nextSampleRate = rate;

    // Finishes the file: the writer rewrites the header with the final length.
    writer.reset();
    partSamples = 0;
    samplesSinceFlush = 0;

    do
        split.nextFile = getPartFile (file, ++partNumber);
    while (laterParts == LaterParts::keepExisting && split.nextFile.exists());

    pendingStream = openStream (split.nextFile, split.errorText);

    if (pendingStream != nullptr)
    {
        const std::lock_guard<std::mutex> guard (currentFileLock);
        currentFile = split.nextFile;
    }
    else
    {
        writeFailed = true;
    }

    if (splitCallback != nullptr)
        splitCallback (split);
}

void WavRecorder::relayAudioRead (const float* left, const float* right, int numSamples)
{
    if (writeFailed || numSamples <= 0)
        return;

    // Samples at a new rate never join a file of the old one.
    const auto rate = sampleRate.load();

    if (writer != nullptr && rate != writerSampleRate)
        startNextPart (rate);

    if (writeFailed)
        return;

    if (! createWriter (rate))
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
    partSamples += numSamples;
    samplesSinceFlush += numSamples;

    // Rewriting the header about once a second keeps the file readable if the program dies.
    if (samplesSinceFlush >= (juce::int64) sampleRate.load())
    {
        writer->flush();
        samplesSinceFlush = 0;
    }
}

void WavRecorder::close()
{
    if (! writeFailed)
        createWriter (sampleRate.load());

    writer.reset();
    pendingStream.reset();
}

void WavRecorder::discard()
{
    writer.reset();
    pendingStream.reset();

    // A discarded recording was dropped before it had a reason to split; should it have,
    // only the first part and the one in use are surely its own (later parts skip files
    // that existed).
    file.deleteFile();
    getCurrentFile().deleteFile();
}
