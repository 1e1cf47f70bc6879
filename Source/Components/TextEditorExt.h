#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The framework's text input: a single- or multi-line editor that paints its own rounded
    background and outline, shows a hint while empty, drops the focus on Escape, runs its
    "OnEnter" handler on Return and can be dimmed.

    Colours come from the editor's colour ids (backgroundColourId, outlineColourId,
    focusedOutlineColourId). The input factory sets the public members and installs the
    change handler, which either runs the "OnChange" method at once or, with a delay, records
    the time and starts this editor's timer; timerCallback() then runs the method once the
    text has rested for the delay. Message thread only.
*/
class TextEditorExt : public juce::TextEditor,
                      public juce::TextEditor::Listener,
                      public juce::Timer,
                      public juce::ActionListener
{
public:
    TextEditorExt();
    ~TextEditorExt() override;

    void paint (juce::Graphics& g) override;

    /** The 2-pixel outline along the edge, in the focused colour while this editor (or one
        of its children) has the focus and is writable. */
    void paintOutline (juce::Graphics& g);

    /** Outline, then the hint while the editor is empty (focused or not). */
    void paintOverChildren (juce::Graphics& g) override;

    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

    /** Repaints when `editor` is this editor (by name), so the hint follows the text. */
    void textEditorTextChanged (juce::TextEditor& editor) override;

    /** Dims the editor to half alpha (or restores it); it still takes input. */
    void setEnableText (bool enabled);

    /** The delayed "OnChange": once `onChangeDelay` ms have passed since the last change, runs
        the method if the text has at least `onChangeMinimumLength` characters, and stops. */
    void timerCallback() override;

    void actionListenerCallback (const juce::String& message) override;

    /** Finds a named UI method; set by the input factory, so that the widget knows no method
        registry of its own. Without it the delayed "OnChange" runs nothing. */
    std::function<std::function<void (void*)> (const juce::String&)> findMethod;

    std::function<void()> onEnterCallback; // runs the "OnEnter" method; set by the input factory
    float onChangeDelay = 0.0f;            // ms the text must rest before "OnChange" runs; 0 runs it at once
    int onChangeMinimumLength = 0;         // shorter texts do not run the delayed "OnChange"
    int lastChangeMs = 0;                  // millisecond counter at the last change
    juce::String onChangeMethodName;
    bool clearInputOnEnter = false;
    juce::String hint;
    int cornerRadius = 0;

protected:
    /** A single-line editor runs `onEnterCallback`, after the key press has been handled; a
        multi-line one starts a new line. Listeners and onReturnKey are not told. */
    void returnPressed() override;

    /** Takes the keyboard focus away from every component; listeners are not told. */
    void escapePressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextEditorExt)
};
