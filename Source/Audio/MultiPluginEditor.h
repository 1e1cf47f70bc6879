#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The editor of an instance opened while another instance exists: only one instance per
    host links to the standalone application, so this one asks the user to remove itself.
    It builds nothing and touches no link.
*/
class MultiPluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit MultiPluginEditor (juce::AudioProcessor& processor);
    ~MultiPluginEditor() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiPluginEditor)
};
