/*
 * Stands in for an output device without hardware. open records the rate, the buffer size and at
 * most two output channels, and, given a file, prepares a 32-bit stereo WAV writer. start prepares
 * the callback, then runs a high-priority thread that renders one cleared stereo block per block
 * length and appends it to the file. stop joins the thread before telling the callback it stopped,
 * and close also destroys the writer. The callback pointer is guarded by a mutex shared by stop
 * and the render loop.
 */
#include "Playback/TestAudioDevice.h"

TestAudioDevice::TestAudioDevice (const juce::File& file)
    : juce::AudioIODevice (deviceName, deviceName)
    , juce::Thread ("Test audio device")
    , outputFile (file)
{
}

TestAudioDevice::~TestAudioDevice()
{
    close();
}

juce::String TestAudioDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                                    double newRate, int newBufferSize)
{
    close();

    // Zero or negative requests fall back to 48 kHz and the default 512-sample buffer.
    sampleRate = newRate > 0.0 ? newRate : 48000.0;
    bufferSize = newBufferSize > 0 ? newBufferSize : getDefaultBufferSize();
    activeOutputs = outputChannels;
    // Only bits 0 and 1 are kept, since the device has two outputs.
    activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
    lastError = {};

    if (outputFile != juce::File())
    {
        auto stream = std::make_unique<juce::FileOutputStream> (outputFile);

        // The file is emptied first, so a shorter run does not leave the tail of an earlier one
        // behind.
        if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
        {
            lastError = "cannot write " + outputFile.getFullPathName();
            return lastError;
        }

        juce::WavAudioFormat wav;
        // 32 bits: JUCE's WAV writer stores the floats exactly as they are.
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

        if (writer == nullptr)
        {
            lastError = "cannot write a WAV file at " + juce::String (sampleRate) + " Hz";
            return lastError;
        }

        stream.release(); // now owned by the writer
    }

    opened = true;
    return {};
}

void TestAudioDevice::close()
{
    stop();
    writer.reset();
    opened = false;
}

void TestAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // A second start while the thread runs is ignored, so the callback is neither replaced nor
    // told twice to start.
    if (! opened || newCallback == nullptr || isThreadRunning())
        return;

    // Called before the callback is published, so it is prepared before the thread's first block
    // can reach it.
    newCallback->audioDeviceAboutToStart (this);

    {
        const std::lock_guard<std::mutex> guard (callbackLock);
        callback = newCallback;
    }

    startThread (juce::Thread::Priority::high);
}

void TestAudioDevice::stop()
{
    // -1 waits without limit for run to return, so no block is rendered after the callback hears
    // it stopped.
    stopThread (-1);
    juce::AudioIODeviceCallback* stopped = nullptr;

    {
        const std::lock_guard<std::mutex> guard (callbackLock);
        stopped = std::exchange (callback, nullptr);
    }

    if (stopped != nullptr)
        stopped->audioDeviceStopped();
}

void TestAudioDevice::run()
{
    juce::AudioBuffer<float> block (2, bufferSize);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    // At 48 kHz and 512 samples, a block is due every 10.667 ms.
    const auto blockMs = 1000.0 * bufferSize / sampleRate;

    for (juce::int64 index = 0; ! threadShouldExit(); ++index)
    {
        // Due times follow the nominal rate from the start, so late wake-ups do not add up.
        const auto waitMs = startMs + (double) index * blockMs - juce::Time::getMillisecondCounterHiRes();

        // Waits of a millisecond or less are skipped, and a late thread renders at once, catching
        // up with the schedule.
        if (waitMs > 1.0)
            wait ((int) waitMs);

        if (threadShouldExit())
            break;

        // Cleared on each pass, so a callback that writes nothing leaves silence rather than the
        // previous block.
        block.clear();

        {
            const std::lock_guard<std::mutex> guard (callbackLock);

            if (callback != nullptr)
                callback->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), 2, bufferSize, {});
        }

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (block, 0, bufferSize);
    }

    if (writer != nullptr)
        writer->flush();
}
