/*
 * Manages one take at a time. start() opens a new, uniquely named WAV and hands its recorder to
 * the router, and confirm() announces it. stop() removes an unconfirmed take, or detaches, closes
 * and reports a confirmed one. The recorder and the confirmed flag are used only by these calls.
 * The file, guarded by fileLock, follows the part in use, including splits reported from the
 * reader thread, and also serves as the is-recording flag.
 */
#include "Recording/WindowRecording.h"

#include <utility>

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
    // A second start while a take exists keeps the current one and reports success.
    if (recorder != nullptr)
        return true;

    const auto folder = getFolder();
    const auto name = "Quorvia " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    // A take started within the same second as an existing file gets a different name instead of
    // reusing it.
    const auto destination = folder.getNonexistentChildFile (name, ".wav", false);
    auto newRecorder = std::make_shared<WavRecorder> (destination, WavRecorder::LaterParts::keepExisting);
    juce::String errorText;

    // A folder error means the file is never opened. Either error returns before the router sees
    // the recorder.
    if (const auto created = folder.createDirectory(); created.failed())
        errorText = "cannot create " + folder.getFullPathName() + ": " + created.getErrorMessage();
    else
        newRecorder->open (errorText);

    if (errorText.isNotEmpty())
    {
        output.write (JsonLine ("error").addString ("message", errorText));
        return false;
    }

    // The rate is set before the router holds the recorder, so the first block is written at it.
    // The router then applies any rate it already has.
    newRecorder->setSampleRate (sampleRate);

    // On the reader thread, while the router holds the recorder; stop() takes it away first.
    newRecorder->onSplit ([this] (const WavRecorder::Split& split)
                          {
                              // A failed split keeps the old file, so isRecording() stays true
                              // until stop(). The error line still goes out.
                              if (split.errorText.isEmpty())
                              {
                                  const std::lock_guard<std::mutex> guard (fileLock);
                                  file = split.nextFile;
                              }

                              output.write (split.toJson ("window")); });

    recorder = newRecorder;
    confirmed = false;
    router.setWindowRecorder (std::move (newRecorder));

    // The file is set only after the router has the recorder, so isRecording() turns true once
    // audio can reach it.
    const std::lock_guard<std::mutex> guard (fileLock);
    file = destination;
    return true;
}

void WindowRecording::confirm()
{
    // Confirming twice, or with no take, writes nothing.
    if (recorder == nullptr || confirmed)
        return;

    confirmed = true;
    output.write (JsonLine ("recording").addString ("action", "started").addString ("recording", "window").addString ("file", recorder->getFile().getFullPathName()));
}

std::shared_ptr<WavRecorder> WindowRecording::detach()
{
    // After this the reader thread no longer writes to the recorder.
    router.setWindowRecorder (nullptr);

    {
        const std::lock_guard<std::mutex> guard (fileLock);
        file = juce::File();
    }

    // Clearing the recorder makes later stop() and discard() calls do nothing.
    return std::exchange (recorder, nullptr);
}

void WindowRecording::discard()
{
    // Only an unconfirmed take is removed; a confirmed one ends through stop().
    if (recorder != nullptr && ! confirmed)
        detach()->discard();
}

void WindowRecording::stop (const juce::String& reason)
{
    if (recorder == nullptr)
        return;

    if (! confirmed)
    {
        discard();
        return;
    }

    // The recorder is detached before closing so the reader never writes into a recorder that is
    // being closed.
    const auto finished = detach();
    finished->close();

    auto line = JsonLine ("recording");
    // After a split, the file and sample count reported are those of the last part, not of the
    // whole recording.
    line.addString ("action", finished->hasFailed() ? "failed" : "finished")
        .addString ("recording", "window")
        .addString ("file", finished->getCurrentFile().getFullPathName())
        .addInt ("samples", finished->getCurrentPartSamples());

    if (reason.isNotEmpty())
        line.addString ("reason", reason);

    output.write (line);
}

bool WindowRecording::isRecording() const
{
    // An empty File means no take is running.
    return getFile() != juce::File();
}

juce::File WindowRecording::getFile() const
{
    const std::lock_guard<std::mutex> guard (fileLock);
    return file;
}
