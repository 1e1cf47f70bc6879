/*
 * Shows a fixed-size notice asking the user to remove this extra instance; the editor only paints
 * text and holds no state.
 */
#include "MultiPluginEditor.h"

MultiPluginEditor::MultiPluginEditor (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (360, 356);
}

MultiPluginEditor::~MultiPluginEditor() = default;

void MultiPluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour::fromString ("#FF221F33"));
    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    // The notice is centred and wrapped onto at most three lines.
    g.drawFittedText ("Please remove this instance of the plugin, only one copy of Quorvia can be open at a time. ",
                      getBounds(),
                      juce::Justification::centred,
                      3,
                      0.0f);
}
