/*
 * Builds the instance's editor and paints its diagnostics. The constructor registers the editor
 * with QvRepo, lets the view manager open and size the current view, falls back to a fixed size,
 * then has the connection create its shared memory. Painting draws fixed-position lines: the
 * version, the connection status, the application path, the audio source, the read and write
 * positions, and a sync indicator.
 */
#include "QuorviaRelayAudioProcessorEditor.h"

#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Factory/ViewManager.h"
#include "Shared/QuorviaVersion.h"

namespace
{
// Used only when no view could be opened, so that the host still gets the diagnostic lines.
constexpr int fallbackWidth = 375;
constexpr int fallbackHeight = 300;
} // namespace

QuorviaRelayAudioProcessorEditor::QuorviaRelayAudioProcessorEditor (QuorviaRelayAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
    , audioProcessor (processor)
{
    QvRepo::Initialize (this);
    QvRepo::isClosing = false;

    // The view manager sizes the editor to the view it opens.
    if (auto* views = QvRepo::viewManager.get())
        views->OpenView (views->GetCurrentView(), 0, 0);

    // A zero width or height means the view manager was absent or gave the editor no size.
    if (getWidth() == 0 || getHeight() == 0)
        setSize (fallbackWidth, fallbackHeight);

    // With no connection, nothing is created, and getConnectionStatus reports Disconnected.
    if (auto* connection = audioProcessor.getConnection())
        connection->createSharedMemory();
}

QuorviaRelayAudioProcessorEditor::~QuorviaRelayAudioProcessorEditor()
{
    // compare_exchange_strong needs an lvalue for the expected value. QvRepo::editor is cleared
    // only while it still points at this editor, so a newer editor registered meanwhile is kept.
    juce::Component* self = this;
    QvRepo::editor.compare_exchange_strong (self, nullptr);
}

void QuorviaRelayAudioProcessorEditor::resized() {}

void QuorviaRelayAudioProcessorEditor::actionListenerCallback (const juce::String& message)
{
    logBox.insertTextAtCaret (message + "\n");
}

juce::String QuorviaRelayAudioProcessorEditor::getConnectionStatus() const
{
    auto* connection = audioProcessor.getConnection();

    // Running needs an open pipe, a mapped region and the relay audio flag. An open pipe with no
    // region counts as Disconnected.
    if (connection != nullptr && connection->isConnected() && connection->getRegion() != nullptr)
        return connection->isRegionFlagSet (&SharedAudioRegion::isRelayAudioActive) ? "Running" : "Connected";

    return "Disconnected";
}

void QuorviaRelayAudioProcessorEditor::drawLine (juce::Graphics& g, const juce::String& text, int y, int height) const
{
    g.drawFittedText (text, 20, y, getWidth(), height, juce::Justification::centredLeft, 1, 0.0f);
}

void QuorviaRelayAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (juce::Colours::white);
    g.setFont (20.0f);

    drawLine (g, juce::String ("Quorvia Relay ") + QuorviaVersion::text, 20, 30);
    paintConnectionStatus (g);
    paintAdditionalInfo (g);
}

void QuorviaRelayAudioProcessorEditor::paintConnectionStatus (juce::Graphics& g)
{
    drawLine (g, "Connection status: " + getConnectionStatus(), 50, 30);
    drawLine (g, "Path: " + audioProcessor.getAppPath(), 90, 20);
}

void QuorviaRelayAudioProcessorEditor::paintAdditionalInfo (juce::Graphics& g)
{
    auto* connection = audioProcessor.getConnection();

    if (connection == nullptr)
        return;

    auto* region = connection->getRegion();
    // Loads one atomic position through a member pointer. A null region shows Offline instead of a
    // number.
    const auto offlineOr = [region] (const std::atomic<std::int32_t> SharedAudioRegion::*position)
    {
        return region != nullptr ? juce::String ((region->*position).load()) : juce::String ("Offline");
    };

    drawLine (g, juce::String ("Audio: ") + (connection->isRegionFlagSet (&SharedAudioRegion::isRelayAudioActive) ? "Relay" : "DAW"), 130, 30);
    drawLine (g, "Read: " + offlineOr (&SharedAudioRegion::readPosition), 190, 30);
    drawLine (g, "Write: " + offlineOr (&SharedAudioRegion::writePosition), 220, 30);

    // On while the last stored block time is under 100 ms old. For example, a stored 5000.0 with
    // the clock at 5150.0 gives 5100 < 5150, so Off.
    const bool isSynced = audioProcessor.lastProcessBlockTime + 100.0 > juce::Time::getMillisecondCounterHiRes();
    // This colour stays set on the context, so the Sync line is drawn last to leave the other
    // lines white.
    g.setColour (isSynced ? juce::Colours::white : juce::Colours::red);
    drawLine (g, juce::String ("Sync: ") + (isSynced ? "On" : "Off"), 160, 30);
}
