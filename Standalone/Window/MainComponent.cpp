/*
 * Builds the window from its child components and keeps them in step with the core by polling.
 * Each timer tick reads a status snapshot and the peaks, pushes them into the panel, meters,
 * switch, button and text lines, and then checks whether the one-off screenshot is due. User
 * actions go the other way, as requests to the core, and show up on a later tick, because the
 * switch and the record button take their on-state from the status. A device pick is also stored
 * in the settings and written as a JSON line to the event output.
 */
#include "Window/MainComponent.h"

#include "Recording/WindowRecording.h"
#include "Window/ProductLook.h"

namespace
{
constexpr int margin = 24;
constexpr int updatesPerSecond = 30;

// A level the screenshot waits for: clearly above silence, whatever the signal's shape.
constexpr float audibleLevel = 0.05f;

juce::String describePlayback (const StandaloneStatus& status)
{
    const auto lost = juce::String (status.samplesLost) + " samples lost";

    if (status.audioDeviceName.isEmpty())
        return "No playback    " + lost;

    return "Output: " + status.audioDeviceName + ", " + juce::String ((int) status.deviceSampleRate) + " Hz    " + juce::String (status.overruns) + " overruns, " + juce::String (status.underruns) + " underruns, " + lost;
}

juce::String describeRecording (const StandaloneStatus& status)
{
    // The checks run in order of precedence: an active recording file, then a pending request,
    // then a note, and only then the default folder.
    if (status.recordingFile != juce::File())
        return "Recording to " + status.recordingFile.getFullPathName();

    if (status.recordingPending)
        return "Recording starts when a relay links";

    if (status.recordingNote.isNotEmpty())
        return status.recordingNote;

    return "Recordings go to " + WindowRecording::getFolder().getFullPathName();
}
} // namespace

MainComponent::MainComponent (StandaloneApplication& c, EventOutput& o, StandaloneSettings& s,
                              const AudioDeviceChoice& device, const juce::File& screenshot)
    : core (c)
    , output (o)
    , settings (s)
    , screenshotFile (screenshot)
    , devicePicker (device)
{
    for (auto* child : std::initializer_list<juce::Component*> { &statePanel, &leftMeter, &rightMeter, &relaySwitch, &recordButton, &playbackLine, &recordingLine, &devicePicker })
        addAndMakeVisible (child);

    devicePicker.onChoice = [this] (const AudioDeviceChoice& choice)
    {
        core.requestAudioDevice (choice);
        settings.setAudioDevice (choice);
        output.write (JsonLine ("deviceChosen").addString ("audioDevice", choice.toString()));
    };

    relaySwitch.onClick = [this]
    { core.requestRelayEnabled (relaySwitch.getToggleState()); };

    // The button never flips itself. Its on-state comes from the status in timerCallback(), and a
    // click asks for the opposite of what is shown, so the click that stops a running recording
    // also cancels a pending one.
    recordButton.setClickingTogglesState (false);
    recordButton.onClick = [this]
    { core.requestRecording (! recordButton.getToggleState()); };

    for (auto* line : { &playbackLine, &recordingLine })
    {
        line->setFont (ProductLook::bookFont (15.0f));
        line->setColour (juce::Label::textColourId, ProductLook::inactive);
        line->setBorderSize ({});
    }

    recordingLine.setMinimumHorizontalScale (0.6f);

    setSize (width, height);
    // One update runs before the timer starts, so the first paint already shows the current state
    // rather than the defaults.
    timerCallback();
    startTimerHz (updatesPerSecond);
}

MainComponent::~MainComponent()
{
    stopTimer();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (ProductLook::background);
    g.setColour (ProductLook::text);
    g.setFont (ProductLook::mediumFont (28.0f));
    g.drawText ("Quorvia", margin, 16, getWidth() - 2 * margin, 36, juce::Justification::centredLeft);
}

juce::Rectangle<int> MainComponent::getMeterBounds (int channel) const
{
    // Meters sit 24 pixels apart starting at y 158, so channel 0 is at 158 and channel 1 at 182,
    // each 16 high. Their width comes from the fixed window width, not the current one.
    return { margin, 158 + channel * 24, width - 2 * margin, 16 };
}

void MainComponent::resized()
{
    statePanel.setBounds (margin, 62, getWidth() - 2 * margin, 84);
    leftMeter.setBounds (getMeterBounds (0));
    rightMeter.setBounds (getMeterBounds (1));
    relaySwitch.setBounds (margin, 218, 200, 32);
    recordButton.setBounds (getWidth() - margin - 170, 218, 170, 32);
    playbackLine.setBounds (margin, 268, getWidth() - 2 * margin, 20);
    recordingLine.setBounds (margin, 292, getWidth() - 2 * margin, 20);
    devicePicker.setBounds (margin, 324, getWidth() - 2 * margin, 28);
}

void MainComponent::timerCallback()
{
    const auto status = core.getStatus();
    const auto peaks = core.takePeaks();

    statePanel.update (status);
    leftMeter.pushPeak (peaks[0]);
    rightMeter.pushPeak (peaks[1]);
    relaySwitch.setToggleState (status.relayEnabled, juce::dontSendNotification);

    // A recording may be asked for before a relay links: it starts when one does.
    const auto recording = status.recordingFile != juce::File();
    recordButton.setToggleState (recording || status.recordingPending, juce::dontSendNotification);
    recordButton.setButtonText (recording ? "Stop recording" : status.recordingPending ? "Cancel recording"
                                                                                       : "Record");

    playbackLine.setText (describePlayback (status), juce::dontSendNotification);
    recordingLine.setText (describeRecording (status), juce::dontSendNotification);

    takeScreenshotIfDue (status);
}

void MainComponent::takeScreenshotIfDue (const StandaloneStatus& status)
{
    // The picture is taken at most once, and only after a relay links and the left meter reaches
    // the audible level, so an idle window is never captured.
    if (screenshotTaken || screenshotFile == juce::File() || ! status.relayConnected || leftMeter.getLevel() < audibleLevel)
        return;

    // The flag is set before writing, so a failed write is reported once rather than on every
    // tick.
    screenshotTaken = true;
    const auto image = createComponentSnapshot (getLocalBounds());
    // The old file is removed first because FileOutputStream writes onto the end of an existing
    // file.
    screenshotFile.deleteFile();
    bool written = false;

    // Closed before it is announced: a reader of the line must find the whole picture.
    {
        juce::FileOutputStream stream (screenshotFile);
        written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    if (written)
        output.write (JsonLine ("screenshot").addString ("file", screenshotFile.getFullPathName()).addInt ("width", image.getWidth()).addInt ("height", image.getHeight()));
    else
        output.write (JsonLine ("error").addString ("message", "cannot write the screenshot " + screenshotFile.getFullPathName()));
}
