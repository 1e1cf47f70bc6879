/*
 * Runs at most one user-started WAV recording at a time. start creates the folder and a uniquely
 * named file, hands the recorder to the router and logs a started event; stop detaches the
 * recorder from the router before closing it, then logs how it ended. The current file path is
 * shared with other threads under fileLock, and an empty path means not recording. The split
 * callback moves that path to each later part.
 */
#include "WindowRecording.h"

WindowRecording::WindowRecording (RelayAudioRouter& r, EventOutput& o)
    : router (r)
    , output (o)
{
}

WindowRecording::~WindowRecording()
{
    stop();
}

juce::File WindowRecording::getFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

bool WindowRecording::start (double sampleRate)
{
    // A second start while recording keeps the current file and reports success.
    if (recorder != nullptr)
        return true;

    const auto folder = getFolder();
    const auto name = "Quorvia " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    // getNonexistentChildFile alters the name when a file of that name exists, for example after
    // two starts in the same second.
    const auto destination = folder.getNonexistentChildFile (name, ".wav", false);
    auto newRecorder = std::make_shared<WavRecorder> (destination, WavRecorder::LaterParts::keepExisting);
    juce::String errorText;

    if (const auto created = folder.createDirectory(); created.failed())
        errorText = "cannot create " + folder.getFullPathName() + ": " + created.getErrorMessage();
    else
        newRecorder->open (errorText);

    // Either failure returns before the recorder reaches the router, so recorder stays null and
    // nothing is written.
    if (errorText.isNotEmpty())
    {
        output.write (JsonLine ("error").addString ("message", errorText));
        return false;
    }

    newRecorder->setSampleRate (sampleRate);

    // On the reader thread, while the router holds the recorder; stop() takes it away first.
    newRecorder->onSplit ([this] (const WavRecorder::Split& split)
                          {
                              if (split.errorText.isEmpty())
                              {
                                  const std::lock_guard<std::mutex> guard (fileLock);
                                  file = split.nextFile;
                              }

                              output.write (split.toJson ("window")); });

    recorder = newRecorder;
    router.setWindowRecorder (std::move (newRecorder));

    {
        const std::lock_guard<std::mutex> guard (fileLock);
        file = destination;
    }

    output.write (JsonLine ("recording").addString ("action", "started").addString ("file", destination.getFullPathName()));
    return true;
}

void WindowRecording::stop()
{
    if (recorder == nullptr)
        return;

    // After this the reader thread no longer writes to the recorder.
    router.setWindowRecorder (nullptr);
    recorder->close();

    auto line = JsonLine ("recording");
    line.addString ("action", recorder->hasFailed() ? "failed" : "finished")
        .addString ("file", recorder->getCurrentFile().getFullPathName())
        .addInt ("samples", recorder->getCurrentPartSamples());
    output.write (line);

    recorder.reset();

    const std::lock_guard<std::mutex> guard (fileLock);
    file = juce::File();
}

bool WindowRecording::isRecording() const
{
    return getFile() != juce::File();
}

juce::File WindowRecording::getFile() const
{
    const std::lock_guard<std::mutex> guard (fileLock);
    return file;
}
