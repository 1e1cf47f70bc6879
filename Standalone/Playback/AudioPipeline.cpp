#include "Playback/AudioPipeline.h"

// Members are built in declaration order. So playback exists before the router takes its address,
// and the router exists before windowRecording and the reader take it.
AudioPipeline::AudioPipeline (SharedAudioRegion& region, WavRecorder* commandLineRecorder, EventOutput& o)
    : output (o)
    , router (&playback, commandLineRecorder)
    , windowRecording (router, output)
    , reader (std::make_unique<RelayAudioReader> (region, &router))
{
}

AudioPipeline::~AudioPipeline()
{
    // The device is closed here before any member is destroyed, so no device callback reaches
    // playback while it goes.
    stop();
}

void AudioPipeline::start (const CommandLineOptions& options)
{
    // Reported with or without a device: the reader's losses matter to a recording too.
    reporter = std::make_unique<PlaybackReporter> (
        playback, [this]
        { return getSamplesLost(); },
        output);
    reader->start();
    reading = true;
    // Kept because changeDevice opens later devices through openDevice with the same rate and test
    // file.
    requestedDeviceRate = options.deviceSampleRate;

    if (options.testDeviceOutput.isNotEmpty())
        testOutputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.testDeviceOutput);

    openDevice (options.getAudioDeviceChoice());
}

void AudioPipeline::changeDevice (const AudioDeviceChoice& choice)
{
    if (audioOutput != nullptr)
        audioOutput->close();

    audioOutput.reset();

    {
        const std::lock_guard<std::mutex> guard (deviceNameLock);
        // Cleared before opening, so a failed open leaves the status showing no device rather than
        // the old one.
        deviceName.clear();
    }

    openDevice (choice);
}

void AudioPipeline::openDevice (const AudioDeviceChoice& choice)
{
    // With no device the reader and the recordings still run; only playback is silent.
    if (choice.isNone())
        return;

    AudioOutput::Settings settings;
    settings.deviceType = choice.type;
    settings.deviceName = choice.device;
    settings.sampleRate = requestedDeviceRate;
    settings.testOutputFile = testOutputFile;

    // playback is the callback of every device opened here.
    auto newOutput = std::make_unique<AudioOutput> (playback);
    juce::String errorText;

    // Without a device the program still serves the relay and records; it only stays silent.
    if (! newOutput->open (settings, errorText))
    {
        output.write (JsonLine ("error").addString ("message", "no playback: cannot open the audio device \"" + choice.toString() + "\": " + errorText));
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (deviceNameLock);
        deviceName = newOutput->getDeviceName();
    }

    output.write (JsonLine ("playback")
                      .addString ("device", newOutput->getDeviceName())
                      .addString ("type", newOutput->getDeviceTypeName())
                      .addNumber ("sampleRate", newOutput->getSampleRate())
                      .addInt ("bufferSize", newOutput->getBufferSize()));

    // Assigned only on success, so after a failure audioOutput stays null and addToStatusLine adds
    // no playback counts.
    audioOutput = std::move (newOutput);
}

void AudioPipeline::switchRegion (SharedAudioRegion& newRegion)
{
    // A fresh reader rather than a reader that changes regions: the old one holds no pointer
    // into the old mapping once it has stopped.
    const std::lock_guard<std::mutex> guard (readerLock);
    reader->stop();
    // Counts add up across readers: 1000 samples read by the old reader and 500 by the new one
    // make getSamplesRead() return 1500.
    samplesReadBefore += reader->getSamplesRead();
    samplesLostBefore += reader->getSamplesLost();
    reader = std::make_unique<RelayAudioReader> (newRegion, &router);
    // The new reader gets the last positive rate and block size that setSource kept.
    reader->setSource (sourceRate, sourceBlockSize);

    // Started only between start() and stop().
    if (reading)
        reader->start();
}

void AudioPipeline::stop()
{
    // The last blocks reach the recording and the device before they close.
    reader->finish();
    reading = false;

    if (audioOutput != nullptr)
        audioOutput->close();

    if (reporter != nullptr)
        reporter->flush();

    windowRecording.stop();
}

void AudioPipeline::check()
{
    if (reporter != nullptr)
        reporter->check();
}

void AudioPipeline::setSource (double sampleRate, juce::int64 blockSize)
{
    // Clamped to 0..65536, so -1 becomes 0 and 100000 becomes 65536. AudioPlayback ignores 0 and
    // keeps its earlier block.
    const auto block = (int) juce::jlimit<juce::int64> (0, 1 << 16, blockSize);
    playback.setSource (sampleRate, block);

    // The lock guards only the reader pointer, which switchRegion may replace; playback is called
    // outside it.
    const std::lock_guard<std::mutex> guard (readerLock);
    reader->setSource (sampleRate, block);

    // Only positive values are remembered, so a zero announcement does not erase what the next
    // region's reader receives.
    if (sampleRate > 0.0)
        sourceRate = sampleRate;

    if (block > 0)
        sourceBlockSize = block;
}

void AudioPipeline::wakeReader()
{
    const std::lock_guard<std::mutex> guard (readerLock);
    reader->wake();
}

juce::int64 AudioPipeline::getSamplesLost() const
{
    const std::lock_guard<std::mutex> guard (readerLock);
    return samplesLostBefore + reader->getSamplesLost();
}

void AudioPipeline::fillStatus (StandaloneStatus& status) const
{
    status.recordingFile = windowRecording.getFile();
    status.overruns = playback.getOverruns();
    status.underruns = playback.getUnderruns();
    status.samplesLost = getSamplesLost();
    status.deviceSampleRate = playback.getDeviceSampleRate();

    const std::lock_guard<std::mutex> guard (deviceNameLock);
    // Copied under the lock, because openDevice and changeDevice write the name on the core thread
    // while other threads read the status.
    status.audioDeviceName = deviceName;
}

void AudioPipeline::addToStatusLine (JsonLine& line) const
{
    // Without an open device the line gets no playback fields.
    if (audioOutput != nullptr)
        line.addInt ("samplesPlayed", playback.getSamplesPlayed())
            .addInt ("samplesQueued", playback.getSamplesQueued())
            .addInt ("overruns", playback.getOverruns())
            .addInt ("underruns", playback.getUnderruns())
            .addNumber ("targetDelayMs", playback.getTargetDelay() * 1000.0)
            .addNumber ("driftPpm", playback.getDriftCorrection() * 1.0e6);
}
