#pragma once

#include "Console/EventOutput.h"
#include "Recording/RelayAudioRouter.h"

#include <memory>
#include <mutex>

/**
    A recording the user starts from the window (a take): a new WAV file named after the
    moment, "Quorvia <date> <time>.wav" in the user's music folder, fed by the router until it
    is stopped. It counts as a take only once the relay has been told to record: until then it
    is announced to nobody and can be taken back without a trace. Start, confirm, discard and
    stop come from the core's own thread; the file in use is readable from any thread.
*/
class WindowRecording
{
public:
    WindowRecording (RelayAudioRouter& router, EventOutput& output);
    ~WindowRecording();

    /** Opens a new file and feeds it, unannounced; false (with an error event) when it cannot
        be written. */
    bool start (double sampleRate);

    /** Announces the file start() opened: the relay records into it. */
    void confirm();

    /** Takes back an unannounced start: the file is removed. */
    void discard();

    /** Finishes the file and says where it is; a reason says why it ended when the user did
        not end it. */
    void stop (const juce::String& reason = {});

    bool isRecording() const;
    juce::File getFile() const;

    /** Where recordings go: the user's music folder. */
    static juce::File getFolder();

private:
    std::shared_ptr<WavRecorder> detach();

    RelayAudioRouter& router;
    EventOutput& output;
    std::shared_ptr<WavRecorder> recorder;
    bool confirmed = false;
    mutable std::mutex fileLock;
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowRecording)
};
