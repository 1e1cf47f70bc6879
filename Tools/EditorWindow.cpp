#include "EditorWindow.h"

EditorWindow::EditorWindow (const juce::String& title, juce::AudioProcessorEditor* editorToOwn, juce::Point<int> topLeft)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton)
{
    // No window manager runs under Xvfb, so JUCE's own title bar keeps the window usable there.
    setUsingNativeTitleBar (false);
    setResizable (false, false);
    setContentOwned (editorToOwn, true);
    setTopLeftPosition (topLeft);
    setVisible (true);
}

EditorWindow::~EditorWindow()
{
    // The editor goes before the window's peer, which the embedded plug-in view is attached to.
    clearContentComponent();
}

juce::AudioProcessorEditor* EditorWindow::getEditor() const
{
    return dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent());
}

void EditorWindow::closeButtonPressed()
{
    setVisible (false);
}
