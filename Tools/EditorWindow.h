#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A plain visible window that owns one plug-in editor; deleting the window deletes the editor. */
class EditorWindow : public juce::DocumentWindow
{
public:
    EditorWindow (const juce::String& title, juce::AudioProcessorEditor* editorToOwn, juce::Point<int> topLeft);
    ~EditorWindow() override;

    juce::AudioProcessorEditor* getEditor() const;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWindow)
};
