#include "Components/TextEditorExt.h"

namespace
{
// The immediate change path never runs the tempo input's method; the delayed one follows it,
// so a delay changes when a method runs, never whether.
const juce::String tempoInputName = "Input.BPM";

// Matches how the change handler stamps lastChangeMs, modulo 2^32 so that the difference
// stays right on a machine that has been up for more than 24 days.
int millisecondsSince (int stampMs)
{
    const auto now = (juce::uint32) (juce::int64) juce::Time::getMillisecondCounterHiRes();
    return (int) (now - (juce::uint32) stampMs);
}
} // namespace

TextEditorExt::TextEditorExt()
    : juce::TextEditor ({}, 0)
{
}

TextEditorExt::~TextEditorExt() = default;

//==============================================================================
void TextEditorExt::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), (float) cornerRadius);
}

void TextEditorExt::paintOutline (juce::Graphics& g)
{
    const auto focused = hasKeyboardFocus (true) && ! isReadOnly();
    g.setColour (findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (getLocalBounds().toFloat(), (float) cornerRadius, 2.0f);
}

void TextEditorExt::paintOverChildren (juce::Graphics& g)
{
    paintOutline (g);

    if (hint.isEmpty() || ! isEmpty() || isFocusContainer())
        return;

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.drawFittedText (hint, { 10, 0, getWidth(), getHeight() }, juce::Justification::centredLeft, 1, 0.0f);
}

//==============================================================================
void TextEditorExt::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);
}

void TextEditorExt::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
}

void TextEditorExt::returnPressed()
{
    if (isMultiLine())
    {
        insertTextAtCaret ("\n");
        return;
    }

    if (onEnterCallback == nullptr)
        return;

    // The handler may clear, refocus or even delete this editor, so it runs once the key
    // press is done with, and from a copy that outlives the editor.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<TextEditorExt> (this)]
                                     {
                                         if (editor == nullptr || editor->onEnterCallback == nullptr)
                                             return;

                                         const auto callback = editor->onEnterCallback;
                                         callback(); });
}

void TextEditorExt::escapePressed()
{
    juce::Component::unfocusAllComponents();
}

void TextEditorExt::textEditorTextChanged (juce::TextEditor& editor)
{
    if (editor.getName().equalsIgnoreCase (getName()))
        repaint();
}

void TextEditorExt::setEnableText (bool enabled)
{
    setAlpha (enabled ? 1.0f : 0.5f);
    repaint();
}

//==============================================================================
void TextEditorExt::timerCallback()
{
    if (onChangeDelay <= 0.0f)
    {
        stopTimer();
        return;
    }

    if ((float) millisecondsSince (lastChangeMs) < onChangeDelay)
        return;

    // One run per pause in typing: the next change restarts the timer.
    stopTimer();

    auto text = getText();

    if (text.length() < onChangeMinimumLength || getName() == tempoInputName)
        return;

    if (findMethod == nullptr)
        return;

    if (const auto method = findMethod (onChangeMethodName))
        method (&text);
}

void TextEditorExt::actionListenerCallback (const juce::String&)
{
}
