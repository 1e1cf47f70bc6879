#pragma once

#include "EventOutput.h"
#include "RelayAudioRouter.h"

#include <memory>
#include <mutex>

/**
    A recording the user starts from the window: a new WAV file named after the moment,
    "Quorvia <date> <time>.wav" in the user's music folder, fed by the router until it is
    stopped. Start and stop come from the core's own thread; the file in use is readable
    from any thread.
*/
class WindowRecording
{
public:
    WindowRecording (RelayAudioRouter& router, EventOutput& output);
    ~WindowRecording();

    /** Opens a new file; false (with an error event) when it cannot be written. */
    bool start (double sampleRate);

    /** Finishes the file and says where it is. */
    void stop();

    bool isRecording() const;
    juce::File getFile() const;

    /** Where recordings go: the user's music folder. */
    static juce::File getFolder();

private:
    RelayAudioRouter& router;
    EventOutput& output;
    std::shared_ptr<WavRecorder> recorder;
    mutable std::mutex fileLock;
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowRecording)
};
