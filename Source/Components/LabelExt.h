#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The text box of an editable framework combo box (ComboBoxExt). It differs from a
    juce::Label only in its inline editor, which takes the combo box's input restrictions.

    The restrictions are applied where the editor is made rather than in showEditor(): JUCE
    opens the editor through the non-virtual Label::showEditor() (on a click, from
    ComboBox::showEditor() and through accessibility), and every one of those paths asks
    createEditorComponent() for it.
*/
class LabelExt : public juce::Label
{
public:
    LabelExt();
    ~LabelExt() override;

protected:
    /** JUCE's editor, limited to 100 characters out of the parent combo box's
        inputRestrictions when those are not empty. */
    juce::TextEditor* createEditorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelExt)
};
