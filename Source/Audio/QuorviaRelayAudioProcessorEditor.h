#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuorviaRelayAudioProcessor;

/**
    The editor of the only instance. Building it maps the shared region, which is what
    lets the relay start; its own painting is a block of diagnostic lines.
*/
class QuorviaRelayAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::ActionListener
{
public:
    explicit QuorviaRelayAudioProcessorEditor (QuorviaRelayAudioProcessor& processor);
    ~QuorviaRelayAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void actionListenerCallback (const juce::String& message) override;

    void paintConnectionStatus (juce::Graphics& g);
    void paintAdditionalInfo (juce::Graphics& g);

    /** The text of the "Connection status: " line. */
    juce::String getConnectionStatus() const;

private:
    void drawLine (juce::Graphics& g, const juce::String& text, int y, int height) const;

    QuorviaRelayAudioProcessor& audioProcessor;
    juce::TextEditor logBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorviaRelayAudioProcessorEditor)
};
