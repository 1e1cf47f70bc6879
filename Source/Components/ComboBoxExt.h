#pragma once

#include "Components/ComboLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LabelExt;

/**
    The framework's drop-down list. It tracks the mouse for the hover outline that its look
    draws, carries the method the view runs on a change of selection, and owns that look:
    the combo factory configures `lookAndFeel` and installs it. The destructor detaches the
    look before the members go, so the look outlives every use of it.

    When nothing is selected the box shows `hint`, if there is one, where JUCE shows its
    text for an empty selection.

    Besides selectable items its menu may hold commands (`makeCommandItem`): entries that run
    something when chosen and are never the selection. They carry negative ids, because JUCE's
    menus only trigger items whose id is not 0 and selectable items use positive ones.
*/
class ComboBoxExt : public juce::ComboBox
{
public:
    ComboBoxExt();
    ~ComboBoxExt() override;

    /** JUCE's box; also draws the hint when JUCE has no text of its own for an empty
        selection. */
    void paint (juce::Graphics& g) override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** The arrow keys step through the selectable items only, skipping commands. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** A menu entry that runs `command` once the menu has closed and leaves the combo box's
        selection as it was. `itemId` must be negative and unique within the combo box. */
    static juce::PopupMenu::Item makeCommandItem (const juce::String& label, int itemId, std::function<void()> command);

    /** True for the ids that `makeCommandItem` takes. */
    static bool isCommandId (int itemId) noexcept { return itemId < 0; }

    /** JUCE replaces the text box here; forgets the old one first, so that `textBox` is
        never left pointing at a deleted label when the new look makes a plain one. */
    void lookAndFeelChanged() override;

    juce::String onChangeMethodName;                                             // run by the view when the selection changes
    std::function<std::function<void (void*)> (const juce::String&)> findMethod; // set by the combo factory
    bool isMouseOver = false;                                                    // the mouse is over the box or its text box
    LabelExt* textBox = nullptr;                                                 // set by ComboLookAndFeel; owned by juce::ComboBox
    juce::String inputRestrictions;                                              // characters allowed in the text box's editor; empty allows all
    ComboLookAndFeel lookAndFeel;                                                // this box's own look
    juce::String hint;                                                           // shown when nothing is selected
    int cornerRadius = 0;                                                        // corner radius of the box; 0 keeps JUCE's 3 px

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxExt)
};
